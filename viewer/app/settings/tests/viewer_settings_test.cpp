// Settings, the site book and stored credentials through a temporary config folder: no password
// stands in the file in clear text, older plain values still work and are sealed or hashed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLineEdit>
#include <fstream>
#include <sstream>

#include "viewer/app/settings/credential_store.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/app/sites/operator_login_dialog.h"
#include "viewer/app/sites/site_book.h"
#include "viewer/app/tests/viewer_test_support.h"

namespace dvr::viewer {
namespace {

// The whole file as text, searched for passwords that must not stand in it.
std::string FileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// TempConfig points the settings at a fresh folder, so the first checks see the defaults.
TEST(ViewerSettings, DefaultsAndStartupValues) {
  test::TempConfig config;
  ViewerSettings s;
  EXPECT_EQ(s.Path(), config.SettingsFile());
  EXPECT_TRUE(s.AutoPlay());
  EXPECT_EQ(s.Display(), "DIRECTDRAW");
  EXPECT_TRUE(s.DirectDrawSupport());
  EXPECT_EQ(s.RecordDisk(), 'C');
  EXPECT_EQ(s.PathRoot(), "E:\\");
  {
    // Written after construction: LoadStartupSettings rereads the file, and later getters see its
    // values.
    std::ofstream out(config.SettingsFile());
    out << "[PLAY]\ncheckcif=1\nAUTOPLAY=FALSE\n[SRC]\nip3=10.1.2.3\nid3=7\nip36=nope\n[IP5]\nip=10.9.9.9\ndevice=4\nswitch=2\n"
           "[RECORD]\nDISK=f\n";
  }
  const StartupSettings st = s.LoadStartupSettings();
  EXPECT_EQ(st.checkCif, 1);
  EXPECT_EQ(st.paneSources[3].host, "10.1.2.3");
  EXPECT_EQ(st.paneSources[3].channel, 7);
  EXPECT_EQ(st.deviceRecords[5].host, "10.9.9.9");
  EXPECT_EQ(st.deviceRecords[5].device, 4);
  EXPECT_EQ(st.deviceRecords[5].switchCount, 2);
  EXPECT_FALSE(s.AutoPlay());
  // DISK=f was written in lower case and reads back as upper-case F.
  EXPECT_EQ(s.RecordDisk(), 'F');
  ASSERT_TRUE(s.SetDefaultSite("10.0.0.1", 9100));
  EXPECT_EQ(s.DefaultPort(), 9100);
  // An empty host with port 0 clears the default site.
  ASSERT_TRUE(s.SetDefaultSite("", 0));
  EXPECT_EQ(s.DefaultHost(), "");
  EXPECT_EQ(s.DefaultPort(), 0);
}

// The key file must be created with mode 0600, and sealing must round-trip through it.
TEST(CredentialStore, SealsWithAPrivateKeyFile) {
  test::TempConfig config;
  auto store = CredentialStore::Open(config.Config());
  ASSERT_TRUE(store);
  struct stat st {};
  ASSERT_EQ(::stat((config.Config() / CredentialStore::kKeyFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string sealed = store->Protect("s3cret-密码");
  EXPECT_TRUE(CredentialStore::IsProtected(sealed));
  EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
  EXPECT_NE(sealed, store->Protect("s3cret-密码"));  // a fresh nonce each time
  EXPECT_EQ(store->Reveal(sealed), "s3cret-密码");
  EXPECT_EQ(store->Reveal("plain-old"), "plain-old");  // an older version's plain value
  EXPECT_EQ(store->Reveal("sealed:"), "");              // the prefix alone: no password

  // The same key next time; a damaged value or a foreign key opens nothing.
  auto again = CredentialStore::Open(config.Config());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Reveal(sealed), "s3cret-密码");
  std::string damaged = sealed;
  // Swaps one base64 character near the end, changing a byte of the box, so the MAC check fails.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(store->Reveal(damaged));
  // Characters outside base64 fail the decode step.
  EXPECT_FALSE(store->Reveal("sealed:!!notbase64"));
  test::TempConfig other;
  // A second TempConfig gets its own random key, which cannot open a box sealed with the first.
  EXPECT_FALSE(CredentialStore::Open(other.Config())->Reveal(sealed));

  // A key file others can read is refused.
  ::chmod((config.Config() / CredentialStore::kKeyFileName).c_str(), 0644);
  std::string why;
  EXPECT_FALSE(CredentialStore::Open(config.Config(), &why));
  EXPECT_NE(why.find("private key"), std::string::npos);
}

// Hashing needs no key file or config folder.
TEST(CredentialStore, OperatorPasswordHash) {
  const std::string hash = HashOperatorPassword("op-pass");
  ASSERT_TRUE(IsOperatorPasswordHash(hash));
  EXPECT_EQ(hash.find("op-pass"), std::string::npos);
  EXPECT_NE(hash, HashOperatorPassword("op-pass"));  // salted
  EXPECT_TRUE(CheckOperatorPassword(hash, "op-pass").ok);
  // One missing character fails verification.
  EXPECT_FALSE(CheckOperatorPassword(hash, "op-pas").ok);
  EXPECT_FALSE(CheckOperatorPassword(hash, "op-pass").rehash);
  // A plain stored value matches as text and asks for a rehash.
  const OperatorCheck plain = CheckOperatorPassword("old", "old");
  EXPECT_TRUE(plain.ok);
  EXPECT_TRUE(plain.rehash);
  // The plain comparison is case-sensitive.
  EXPECT_FALSE(CheckOperatorPassword("old", "olD").ok);
}

// Three sites are saved, reread through a second SiteBook, then the first one is deleted and the
// book read again.
TEST(SiteBook, SaveAndDeleteKeepNoPasswordInClear) {
  test::TempConfig config;
  ViewerSettings settings;
  auto store = CredentialStore::Open(config.Config());
  ASSERT_TRUE(store);
  SiteBook book(settings, &*store);
  book.Load();
  EXPECT_EQ(book.Count(), 0);
  ASSERT_TRUE(book.Save({"Shop", "10.0.0.7", "admin", "pw-shop-1", 9000, 9001, 9002}));
  ASSERT_TRUE(book.Save({"Depot", "10.0.0.8", "guard", "pw-depot-2", 9100, 9101, 9102}));
  ASSERT_TRUE(book.Save({"Gate", "10.0.0.9", "guard", "pw-gate-3", 9200, 9201, 9202}));
  std::string text = FileText(config.SettingsFile());
  // Each password may appear in the file only in sealed form.
  for (const char* secret : {"pw-shop-1", "pw-depot-2", "pw-gate-3"}) EXPECT_EQ(text.find(secret), std::string::npos);

  SiteBook reread(settings, &*store);
  reread.Load();
  ASSERT_EQ(reread.Count(), 3);
  EXPECT_EQ(reread.Sites()[1].password, "pw-depot-2");
  EXPECT_EQ(reread.Sites()[1].port1, 9100);

  // Deleting entry 0 moves every later site down one place.
  ASSERT_TRUE(reread.Delete(0));
  SiteBook after(settings, &*store);
  after.Load();
  ASSERT_EQ(after.Count(), 2);
  EXPECT_EQ(after.Sites()[0].name, "Depot");
  EXPECT_EQ(after.Sites()[1].password, "pw-gate-3");
  EXPECT_EQ(settings.Ini().GetInt("LOCATION", "num", -1), 2);
  // The old last entry stays in the file, but num says it is not in the book.
  EXPECT_EQ(settings.Ini().GetString("LOCATION", "pos2", ""), "Gate");
  text = FileText(config.SettingsFile());
  EXPECT_EQ(text.find("pw-gate-3"), std::string::npos);
}

// A book written by an older version, with a plain ps0 and no ports.
TEST(SiteBook, OlderPlainPasswordIsSealedAtTheNextSave) {
  test::TempConfig config;
  {
    std::ofstream out(config.SettingsFile());
    out << "[LOCATION]\nnum=1\npos0=Old\nip0=10.0.0.1\nuser0=admin\nps0=plain-pw\n";
  }
  ViewerSettings settings;
  auto store = CredentialStore::Open(config.Config());
  SiteBook book(settings, &*store);
  book.Load();
  ASSERT_EQ(book.Count(), 1);
  EXPECT_EQ(book.Sites()[0].password, "plain-pw");
  // A missing port reads as 9000.
  EXPECT_EQ(book.Sites()[0].port1, 9000);
  ASSERT_TRUE(book.Save({"New", "10.0.0.2", "u", "p2", 9000, 9001, 9002}));
  // Saving another site leaves the old password no longer in clear text, yet it still reads back
  // below.
  EXPECT_EQ(FileText(config.SettingsFile()).find("plain-pw"), std::string::npos);
  SiteBook again(settings, &*store);
  again.Load();
  EXPECT_EQ(again.Sites()[0].password, "plain-pw");
}

// The book is filled directly through the INI and the store is null, so nothing is sealed here.
TEST(SiteBook, FullBookRefusesTheNextSite) {
  test::TempConfig config;
  ViewerSettings settings;
  SiteBook book(settings, nullptr);
  for (int i = 0; i < SiteBook::kCapacity; ++i) {
    settings.Ini().SetString("LOCATION", "pos" + std::to_string(i), "s" + std::to_string(i));
    settings.Ini().SetString("LOCATION", "ip" + std::to_string(i), "10.0.0." + std::to_string(i));
  }
  settings.Ini().SetInt("LOCATION", "num", SiteBook::kCapacity);
  book.Load();
  // A full book holds 128 sites, and a further Save returns false.
  EXPECT_EQ(book.Count(), 128);
  EXPECT_FALSE(book.Save({"one-more", "h", "", "", 9000, 9001, 9002}));
}

TEST(OperatorLogin, AcceptsTheStoredUserAndRehashesAnOldPlainPassword) {
  test::App();
  test::TempConfig config;
  ViewerSettings settings;
  // The operator password is stored in plain form, as an older version left it.
  settings.SetOperator("boss", "plainpw");
  std::vector<QString> warnings;
  OperatorLoginDialog dialog(settings, [&](const QString&, const QString& m) { warnings.push_back(m); });
  auto* user = dialog.findChild<QLineEdit*>("user");
  auto* password = dialog.findChild<QLineEdit*>("password");
  ASSERT_TRUE(user && password);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  user->setText("boss");
  password->setText("wrong");
  // A wrong password warns once and leaves the stored plain value untouched.
  EXPECT_FALSE(dialog.TryLogin());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], QString::fromUtf8("用户名或密码错误!"));
  EXPECT_EQ(settings.OperatorPasswordField(), "plainpw");
  password->setText("plainpw");
  // The right password accepts the dialog and replaces the plain value with a hash that verifies.
  EXPECT_TRUE(dialog.TryLogin());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(IsOperatorPasswordHash(settings.OperatorPasswordField()));
  EXPECT_TRUE(CheckOperatorPassword(settings.OperatorPasswordField(), "plainpw").ok);
}

}  // namespace
}  // namespace dvr::viewer
