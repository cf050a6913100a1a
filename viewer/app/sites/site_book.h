// The site book: up to 128 saved recorders, kept in [LOCATION] of the settings file. Passwords go
// to the file sealed (CredentialStore); a plain one left by an older version is read as it is and
// sealed when the book is next written.
#pragma once

#include <string>
#include <vector>

#include "viewer/app/settings/credential_store.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/protocol/control_events.h"

namespace dvr::viewer {

class SiteBook {
 public:
  static constexpr int kCapacity = 128;

  // `store` may be null only when no password is ever saved (then passwords are written empty).
  SiteBook(ViewerSettings& settings, const CredentialStore* store) : settings_(settings), store_(store) {}

  void SetCredentialStore(const CredentialStore* store) { store_ = store; }
  // Reads num and every entry below it.
  void Load();
  const std::vector<SiteRecord>& Sites() const { return sites_; }
  int Count() const { return static_cast<int>(sites_.size()); }
  int FindByName(const std::string& name) const;  // -1 when absent
  const SiteRecord* Find(const std::string& name) const;

  // Appends a site and writes its keys and num. False when the book is full or the file failed.
  bool Save(const SiteRecord& site);
  // Removes a site; later sites move up and every entry and num are written again (old keys past
  // the new count stay in the file). False when the index is out of range or the file failed.
  bool Delete(int index);

 private:
  void WriteEntry(platform::IniDocument& doc, int index, const SiteRecord& site) const;

  ViewerSettings& settings_;
  const CredentialStore* store_;
  std::vector<SiteRecord> sites_;
};

}  // namespace dvr::viewer
