// Passwords the viewer keeps in its settings file never stand there in clear text.
// Recorder passwords (the site book, the Connect dialog's last password) must be readable again,
// so they are sealed with a per-user secret key (libsodium secretbox) kept in a file of mode 0600
// in the config folder; the stored text is "sealed:" followed by base64 of nonce and box. The
// operator's own password only needs checking, so it is kept as a salted one-way hash.
// A stored value in neither form was written by an older version and is taken as plain text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvr::viewer {

class CredentialStore {
 public:
  static constexpr const char* kKeyFileName = "zuvevave.key";
  static constexpr std::string_view kSealedPrefix = "sealed:";

  // Loads the key file of `configDir`, creating it (mode 0600) when missing. Nothing when the
  // file cannot be made or is not a key of this user (then `why` says so).
  static std::optional<CredentialStore> Open(const std::filesystem::path& configDir, std::string* why = nullptr);

  std::string Protect(std::string_view plain) const;
  // The password a stored value stands for: sealed values are opened, other values are older
  // plain ones and come back as they are; the prefix alone is no password (an empty one).
  // Nothing when a sealed value does not open (another user's key, or a damaged value).
  std::optional<std::string> Reveal(std::string_view stored) const;

  static bool IsProtected(std::string_view stored) { return stored.substr(0, kSealedPrefix.size()) == kSealedPrefix; }

 private:
  explicit CredentialStore(std::vector<unsigned char> key) : key_(std::move(key)) {}
  std::vector<unsigned char> key_;
};

// The operator password as stored in [USER] psw: an Argon2id hash string with its own salt.
std::string HashOperatorPassword(std::string_view password);
bool IsOperatorPasswordHash(std::string_view stored);

struct OperatorCheck {
  bool ok = false;
  bool rehash = false;  // the stored value was plain text: store HashOperatorPassword(typed)
};
// Compares a typed password with the stored value (hash, or an older plain value as text).
OperatorCheck CheckOperatorPassword(std::string_view stored, std::string_view typed);

}  // namespace dvr::viewer
