/*
 * Loads the [LOCATION] entries of the settings file into an in-memory list and writes the whole
 * list back after every change. Load reads num entries, capped at kCapacity, unseals protected
 * passwords through the credential store and skips entries without an address. Save and Delete
 * change the list first. They then rewrite every entry by its position from 0, together with num,
 * into a document read fresh from the file. Entries are renumbered by position on each write, so
 * an index taken before a Delete may point at another site after it.
 */
#include "viewer/app/sites/site_book.h"

namespace dvr::viewer {

void SiteBook::Load() {
  sites_.clear();
  const platform::IniFile& ini = settings_.Ini();
  // A num above 128 is cut to 128; zero or a negative num reads no entries.
  const int num = std::min(ini.GetInt("LOCATION", "num", 0), kCapacity);
  for (int i = 0; i < num; ++i) {
    const std::string n = std::to_string(i);
    SiteRecord s;
    s.name = ini.GetString("LOCATION", "pos" + n, "", 64);
    s.ip = ini.GetString("LOCATION", "ip" + n, "", 64);
    s.user = ini.GetString("LOCATION", "user" + n, "", 32);
    // Sealed values are longer than the plain field; they are read whole.
    const std::string stored = ini.GetString("LOCATION", "ps" + n, "");
    if (CredentialStore::IsProtected(stored)) {
      // A sealed value that cannot be revealed, or no store at all, gives an empty password
      // instead of failing the load.
      s.password = store_ ? store_->Reveal(stored).value_or("") : "";
    } else {
      s.password = platform::CutUtf8(stored, 31);
    }
    s.port1 = ini.GetInt("LOCATION", "port1" + n, 9000);
    s.port2 = ini.GetInt("LOCATION", "port2" + n, 9001);
    s.port3 = ini.GetInt("LOCATION", "port3" + n, 9002);
    // An entry without an address is no site (a damaged or hand-edited file): it is left out.
    if (s.ip.empty()) continue;
    sites_.push_back(std::move(s));
  }
}

int SiteBook::FindByName(const std::string& name) const {
  for (size_t i = 0; i < sites_.size(); ++i)
    if (sites_[i].name == name) return static_cast<int>(i);
  return -1;
}

const SiteRecord* SiteBook::Find(const std::string& name) const {
  const int i = FindByName(name);
  return i < 0 ? nullptr : &sites_[static_cast<size_t>(i)];
}

void SiteBook::WriteEntry(platform::IniDocument& doc, int index, const SiteRecord& site) const {
  const std::string n = std::to_string(index);
  doc.Set("LOCATION", "pos" + n, site.name);
  doc.Set("LOCATION", "ip" + n, site.ip);
  doc.Set("LOCATION", "user" + n, site.user);
  // An empty password, or no store, is written as an empty value, so without a store no password
  // ever reaches the file.
  doc.Set("LOCATION", "ps" + n, store_ && !site.password.empty() ? store_->Protect(site.password) : "");
  doc.Set("LOCATION", "port1" + n, std::to_string(site.port1));
  doc.Set("LOCATION", "port2" + n, std::to_string(site.port2));
  doc.Set("LOCATION", "port3" + n, std::to_string(site.port3));
}

bool SiteBook::Save(const SiteRecord& site) {
  // A full book changes neither the list nor the file.
  if (Count() >= kCapacity) return false;
  sites_.push_back(site);
  // Every entry is written, so plain passwords of older versions are sealed now too.
  platform::IniDocument doc = settings_.Ini().Read();
  for (int i = 0; i < Count(); ++i) WriteEntry(doc, i, sites_[static_cast<size_t>(i)]);
  doc.Set("LOCATION", "num", std::to_string(Count()));
  return settings_.Ini().Write(doc);
}

bool SiteBook::Delete(int index) {
  if (index < 0 || index >= Count()) return false;
  sites_.erase(sites_.begin() + index);
  platform::IniDocument doc = settings_.Ini().Read();
  for (int i = 0; i < Count(); ++i) WriteEntry(doc, i, sites_[static_cast<size_t>(i)]);
  doc.Set("LOCATION", "num", std::to_string(Count()));
  return settings_.Ini().Write(doc);
}

}  // namespace dvr::viewer
