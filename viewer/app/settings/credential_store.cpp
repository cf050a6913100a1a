/*
 * Seals recorder passwords with a per-user secretbox key and hashes the operator password with
 * Argon2. Open loads the key file from the config folder after checking that it is a regular file
 * owned by this user, with no group or other access and exactly the key's size; if opening fails,
 * it creates the file through a temporary file and link. Protect and Reveal then use that key, and
 * values without the sealed prefix pass through Reveal unchanged. The operator password helpers
 * need no key, only a started libsodium.
 */
#include "viewer/app/settings/credential_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/unique_fd.h"

namespace dvr::viewer {
namespace {

// libsodium is initialised on the first call only; every later call returns that first result.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// End of file counts as failure, so a file shorter than n bytes gives false.
bool ReadAll(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::write(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

std::optional<CredentialStore> CredentialStore::Open(const std::filesystem::path& configDir, std::string* why) {
  auto fail = [&](std::string text) -> std::optional<CredentialStore> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  if (!SodiumReady()) return fail("libsodium does not start");
  std::error_code ec;
  std::filesystem::create_directories(configDir, ec);
  const std::filesystem::path file = configDir / kKeyFileName;
  std::vector<unsigned char> key(crypto_secretbox_KEYBYTES);

  // O_NOFOLLOW refuses a symbolic link as the key file; any failure to open goes on to the create
  // path below.
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() >= 0) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size != static_cast<off_t>(key.size()))
      return fail(file.string() + " is not a private key file of this user");
    if (!ReadAll(fd.get(), key.data(), key.size())) return fail("cannot read " + file.string());
    return CredentialStore(std::move(key));
  }
  // A new key goes to a temporary file first so another process never reads half of it.
  randombytes_buf(key.data(), key.size());
  // The process id in the name keeps two processes from writing the same temporary file, and
  // O_EXCL makes a leftover of that name fail instead of being reused.
  const std::filesystem::path temp = file.string() + ".new" + std::to_string(::getpid());
  {
    platform::UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) return fail("cannot create " + temp.string());
    // fsync runs before linking, so the key file never appears while its bytes are still
    // unwritten.
    if (!WriteAll(out.get(), key.data(), key.size()) || ::fsync(out.get()) != 0) {
      ::unlink(temp.c_str());
      return fail("cannot write " + temp.string());
    }
  }
  // link() never replaces: when another process made the key meanwhile, its key is used.
  const int linked = ::link(temp.c_str(), file.c_str());
  ::unlink(temp.c_str());
  if (linked != 0) {
    // Another process linked its key first: reopening reads and checks that key, and the one made
    // here is dropped.
    if (errno == EEXIST) return Open(configDir, why);
    return fail("cannot create " + file.string());
  }
  return CredentialStore(std::move(key));
}

std::string CredentialStore::Protect(std::string_view plain) const {
  // Layout: nonce, then MAC, then ciphertext. With libsodium's 24-byte nonce and 16-byte MAC an
  // empty password gives 40 bytes, which encode as 56 base64 characters after the prefix.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, key_.data());
  // The encoded length counts a terminating NUL; the resize below drops it.
  std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return std::string(kSealedPrefix) + text;
}

std::optional<std::string> CredentialStore::Reveal(std::string_view stored) const {
  if (!IsProtected(stored)) return std::string(stored);
  const std::string_view b64 = stored.substr(kSealedPrefix.size());
  // The prefix alone seals nothing: no password.
  if (b64.empty()) return std::string();
  // Decoded data is never longer than its base64 text, so this buffer is large enough.
  std::vector<unsigned char> box(b64.size());
  size_t len = 0;
  if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Anything shorter than nonce plus MAC cannot be a box; checking here keeps the subtractions
  // below from wrapping.
  if (len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // Fails when the MAC does not match, as with a different key or any changed byte.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box.data() + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, box.data(), key_.data()) != 0)
    return std::nullopt;
  return plain;
}

std::string HashOperatorPassword(std::string_view password) {
  // An empty result means hashing failed; SaveOperatorCredentials treats it as not saved.
  if (!SodiumReady()) return {};
  char out[crypto_pwhash_STRBYTES] = {};
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return out;
}

// Both Argon2 prefixes count as hashes; crypto_pwhash_str_verify reads the algorithm and its
// parameters from the string itself.
bool IsOperatorPasswordHash(std::string_view stored) { return stored.substr(0, 10) == "$argon2id$" || stored.substr(0, 9) == "$argon2i$"; }

OperatorCheck CheckOperatorPassword(std::string_view stored, std::string_view typed) {
  OperatorCheck r;
  if (IsOperatorPasswordHash(stored)) {
    if (!SodiumReady()) return r;
    // The verify call needs a NUL-terminated string, which a string_view does not promise, hence
    // the copy.
    const std::string s(stored);
    r.ok = crypto_pwhash_str_verify(s.c_str(), typed.data(), typed.size()) == 0;
    return r;
  }
  // An older plain value: compared as text (in constant time), rehashed after success.
  r.ok = stored.size() == typed.size() &&
         (stored.empty() || sodium_memcmp(stored.data(), typed.data(), stored.size()) == 0);
  // Only a plain value that matched asks the caller to store a hash instead.
  r.rehash = r.ok;
  return r;
}

}  // namespace dvr::viewer
