// The Connect and settings dialogs on the offscreen platform: what they send, what they store
// (never a password in clear text) and what they refuse.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/app/settings/credential_store.h"
#include "viewer/app/settings/settings_dialog.h"
#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/sites/connect_dialog.h"
#include "viewer/app/sites/site_book.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/main_window.h"

namespace dvr::viewer {
namespace {

// Reads the whole file into one string, so a test can check that a password never appears in it as
// typed.
std::string FileText(const std::filesystem::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

// Each test gets the application object, a temporary config folder and settings whose display
// starts as GDI, which the last test relies on when it expects the "gdi" choice checked and no
// switch on an unchanged Apply; messages_ collects the text of every warning raised.
class ViewerDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    settings_.SetDisplay("GDI");
  }
  test::TempConfig config_;
  ViewerSettings settings_;
  std::vector<QString> messages_;
};

TEST_F(ViewerDialogsTest, ConnectLogsInSavesTheSiteAndSealsThePassword) {
  sim::SimulatorOptions so;
  so.users = {{"guard", "gate-pass"}};
  so.cameras = 2;
  sim::RecorderSimulator recorder(so);
  ASSERT_EQ(recorder.Start(), SocketStatus::Ok);
  settings_.SetAutoPlay(false);
  MainWindowOptions o;
  o.notify = [this](const QString&, const QString& m) { messages_.push_back(m); };
  MainWindow w(settings_, o);

  // Fills every field the Connect dialog reads; the port box is ticked so the typed control port
  // is the one used.
  auto fill = [&](ConnectDialog& d, const char* name) {
    d.findChild<QComboBox*>("address")->setEditText("127.0.0.1");
    d.findChild<QLineEdit*>("user")->setText("guard");
    d.findChild<QLineEdit*>("password")->setText("gate-pass");
    d.findChild<QCheckBox*>("portBox")->setChecked(true);
    d.findChild<QLineEdit*>("port")->setText(QString::number(recorder.ControlPort()));
    d.findChild<QLineEdit*>("siteName")->setText(name);
    d.findChild<QCheckBox*>("remember")->setChecked(true);
  };
  auto warn = [this](const QString&, const QString& m) { messages_.push_back(m); };
  {
    ConnectDialog d(settings_, w.Credentials(), w.Sites(), [&](const ConnectRequest& r, auto done) { w.ConnectFromDialog(r, done); },
                    warn);
    fill(d, "Yard");
    // The stream port is filled in from the control port plus one, as soon as the control port is
    // typed.
    EXPECT_EQ(d.findChild<QLineEdit*>("streamPort")->text().toInt(), recorder.ControlPort() + 1);
    EXPECT_EQ(d.findChild<QLineEdit*>("password")->echoMode(), QLineEdit::Password);
    // TryConnect only sends the request; the dialog is accepted later, when the window's answer
    // comes back, hence the wait.
    ASSERT_TRUE(d.TryConnect());
    ASSERT_TRUE(test::WaitUntil([&] { return d.result() == QDialog::Accepted; }, 10000));
  }
  // The site's tree item gets one child per recorder camera, here 2.
  ASSERT_TRUE(test::WaitUntil([&] { return w.Tree()->topLevelItemCount() == 1 && w.Tree()->topLevelItem(0)->childCount() == 2; }, 5000));
  EXPECT_EQ(w.Tree()->topLevelItem(0)->text(0), "Yard(127.0.0.1)");
  ASSERT_EQ(w.Sites().Count(), 1);
  EXPECT_EQ(w.Sites().Sites()[0].password, "gate-pass");
  EXPECT_EQ(settings_.RecentAddresses()[0], "127.0.0.1");
  // The remembered password is kept in protected form in the settings, and the settings file never
  // holds the clear text.
  EXPECT_TRUE(CredentialStore::IsProtected(settings_.NetworkPasswordField()));
  EXPECT_EQ(FileText(config_.SettingsFile()).find("gate-pass"), std::string::npos);
  EXPECT_EQ(recorder.LoginsAccepted(), 1);

  // The same name again is refused before anything is sent.
  ConnectDialog again(settings_, w.Credentials(), w.Sites(),
                      [&](const ConnectRequest& r, auto done) { w.ConnectFromDialog(r, done); }, warn);
  fill(again, "Yard");
  // The duplicate name is refused on the spot, and the recorder's first connection still has just
  // the one control message it had.
  EXPECT_FALSE(again.TryConnect());
  EXPECT_EQ(messages_.back(), QString::fromUtf8(text::kSiteExists));
  EXPECT_FALSE(again.findChild<QCheckBox*>("remember")->isChecked());
  EXPECT_EQ(recorder.ControlMessages(0), 1);
  again.reject();

  // A recorder that is not there: string 10, the dialog stays.
  ConnectDialog nowhere(settings_, w.Credentials(), w.Sites(),
                        [&](const ConnectRequest& r, auto done) { w.ConnectFromDialog(r, done); }, warn);
  fill(nowhere, "Nowhere");
  // With the recorder stopped and port 1 typed, the request goes out (TryConnect is true) but
  // fails on the network, so the failure arrives later through the warn hook.
  recorder.Stop();
  nowhere.findChild<QLineEdit*>("port")->setText("1");
  // Marks the messages seen so far, so the wait below only counts the new one.
  const size_t told = messages_.size();
  EXPECT_TRUE(nowhere.TryConnect());
  // One attempt at a time: Connect stays greyed until the attempt's answer reaches the window.
  EXPECT_FALSE(nowhere.findChild<QPushButton*>("connect")->isEnabled());
  ASSERT_TRUE(test::WaitUntil([&] { return messages_.size() > told; }, 10000));
  EXPECT_EQ(messages_.back(), QString::fromUtf8(text::kConnectFailed));
  EXPECT_NE(nowhere.result(), QDialog::Accepted);
  EXPECT_TRUE(nowhere.findChild<QPushButton*>("connect")->isEnabled());
}

TEST_F(ViewerDialogsTest, ConnectRefusesAnEmptyAddressAndPortsOutOfRange) {
  SiteBook book(settings_, nullptr);
  std::vector<ConnectRequest> sent;
  // The send hook records the request and answers success at once, so nothing here touches the
  // network.
  ConnectDialog d(settings_, nullptr, book, [&](const ConnectRequest& r, auto done) { sent.push_back(r), done(QString()); },
                  [this](const QString&, const QString& m) { messages_.push_back(m); });
  d.findChild<QCheckBox*>("portBox")->setChecked(true);
  const struct {
    const char *address, *port;
  } refused[] = {{"", "9000"}, {"10.0.0.1", "0"}, {"10.0.0.1", "65534"}, {"10.0.0.1", "x"}};
  for (const auto& c : refused) {
    d.findChild<QComboBox*>("address")->setEditText(c.address);
    d.findChild<QLineEdit*>("port")->setText(c.port);
    EXPECT_FALSE(d.TryConnect()) << c.address << ":" << c.port;
    EXPECT_EQ(messages_.back(), QString::fromUtf8(text::kConnectFailed));
  }
  // No refused case reached the send hook.
  EXPECT_TRUE(sent.empty());
  // A good one goes out with the ports that follow the control port.
  d.findChild<QComboBox*>("address")->setEditText("10.0.0.1");
  d.findChild<QLineEdit*>("port")->setText("9100");
  ASSERT_TRUE(d.TryConnect());
  ASSERT_EQ(sent.size(), 1u);
  // Control port 9100 gives 9101 for streams and 9102 for the third port.
  EXPECT_EQ(sent[0].site.port2, 9101);
  EXPECT_EQ(sent[0].site.port3, 9102);
}

TEST_F(ViewerDialogsTest, DriveSizes) {
  // Sizes are in units of 2^30 bytes, cut to two decimals rather than rounded: 80000000000 / 2^30
  // is 74.5058, shown as 74.50.
  EXPECT_EQ(FormatDriveSize(80000000000ull), "74.50 G");
  // 2^31 - 1 bytes is 1.99999 units; rounding would give 2.00.
  EXPECT_EQ(FormatDriveSize(2147483647ull), "1.99 G");  // never a three-digit fraction
  // 4 * 2^30 - 1 bytes is 3.99999 units, again cut to 3.99.
  EXPECT_EQ(FormatDriveSize((uint64_t(1) << 30) * 3 + 1073741823ull), "3.99 G");
  EXPECT_EQ(FormatDriveSize(0), "0.00 G");
}

TEST_F(ViewerDialogsTest, OperatorCredentialsAreCheckedThenHashed) {
  int saved = 0;
  SettingsDialog::Hooks hooks;
  hooks.warn = [this](const QString&, const QString& m) { messages_.push_back(m); };
  hooks.operatorCredentialsSaved = [&] { ++saved; };
  SettingsDialog d(settings_, hooks);
  auto set = [&](const char* user, const char* pw, const char* confirm) {
    d.findChild<QLineEdit*>("operatorUser")->setText(user);
    d.findChild<QLineEdit*>("operatorPassword")->setText(pw);
    d.findChild<QLineEdit*>("operatorConfirm")->setText(confirm);
    return d.SaveOperatorCredentials();
  };
  // The order of checks shows here: an empty user comes first, and an empty password with a
  // confirm that differs is reported as differing, not as empty.
  struct Case {
    const char *user, *pw, *confirm, *message;
  } refused[] = {
      {"", "a", "a", text::kUserNameEmpty},
      {"boss", "", "", text::kPasswordEmpty},
      {"boss", "a", "b", text::kPasswordsDiffer},
      {"boss", "", "b", text::kPasswordsDiffer},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(set(c.user, c.pw, c.confirm));
    EXPECT_EQ(messages_.back(), QString::fromUtf8(c.message)) << c.user << "/" << c.pw << "/" << c.confirm;
  }
  // The saved hook runs only for credentials that pass every check.
  EXPECT_EQ(saved, 0);
  ASSERT_TRUE(set("boss", "s3cret", "s3cret"));
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(settings_.OperatorUser(), "boss");
  // Only a hash is stored: CheckOperatorPassword accepts the password against the stored field,
  // yet the file does not hold it.
  EXPECT_TRUE(CheckOperatorPassword(settings_.OperatorPasswordField(), "s3cret").ok);
  EXPECT_EQ(FileText(config_.SettingsFile()).find("s3cret"), std::string::npos);
  EXPECT_EQ(d.findChild<QLineEdit*>("operatorPassword")->echoMode(), QLineEdit::Password);
}

TEST_F(ViewerDialogsTest, OkWritesTheChoicesAndSwitchesTheDisplayOnlyWhenItChanged) {
  // Creating the data/E folder enables drive E; drive D has no folder, so its choice stays
  // disabled.
  std::filesystem::create_directories(config_.Root() / "data" / "E");
  std::vector<std::string> switched;
  SettingsDialog::Hooks hooks;
  hooks.displayModeChanged = [&](const std::string& m) { switched.push_back(m); };
  {
    SettingsDialog d(settings_, hooks);
    EXPECT_TRUE(d.findChild<QRadioButton*>("gdi")->isChecked());
    EXPECT_FALSE(d.findChild<QRadioButton*>("driveD")->isEnabled());  // no folder for D:
    auto* e = d.findChild<QRadioButton*>("driveE");
    ASSERT_TRUE(e->isEnabled());
    EXPECT_FALSE(d.findChild<QLineEdit*>("totalE")->text().isEmpty());
    e->click();
    // Choosing drive E fills the folder field with that drive's recording path.
    EXPECT_EQ(d.findChild<QLineEdit*>("folder")->text(), "E:\\DVR\\ksv_video");
    d.findChild<QCheckBox*>("autoPlay")->setChecked(false);
    // Apply writes the drive and auto-play choices, but the display hook fires only when the
    // display mode differs from the stored one.
    d.Apply();  // GDI stays GDI: nothing to switch
  }
  EXPECT_TRUE(switched.empty());
  EXPECT_EQ(settings_.RecordDisk(), 'E');
  EXPECT_FALSE(settings_.AutoPlay());
  {
    SettingsDialog d(settings_, hooks);
    d.findChild<QRadioButton*>("direct3d")->setChecked(true);
    // The CIF check is written to the settings on click, before any Apply.
    d.findChild<QCheckBox*>("checkCif")->click();  // written at once
    EXPECT_EQ(settings_.CheckCif(), 1);
    d.Apply();
  }
  ASSERT_EQ(switched.size(), 1u);
  // The direct3d choice is stored and reported as the display mode "DIRECTDRAW".
  EXPECT_EQ(switched[0], "DIRECTDRAW");
  EXPECT_EQ(settings_.Display(), "DIRECTDRAW");
}

}  // namespace
}  // namespace dvr::viewer
