#include "secure/secure.h"

#include "support/paths.h"
#include "support/safefs.h"
#include "support/text.h"

#include <QByteArrayView>
#include <QFile>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace secure {

namespace {

const char* const PREFIX = "dpapi:";
const char* const LEGACY_PREFIX = "b64:";
const char* const ERROR_TEXT = "DPAPI lỗi";
const char* const ASSOCIATED = "OrvanAlbum";
constexpr std::size_t KEY_BYTES = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t NONCE_BYTES = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t TAG_BYTES = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// The key lives only as long as one sealing step and is wiped afterwards.
struct Key {
  unsigned char bytes[KEY_BYTES] = {};
  ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

void init_sodium() {
  if (sodium_init() < 0) throw Error();
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& s) {
  return QByteArrayView(s.data(), static_cast<qsizetype>(s.size())).isValidUtf8();
}

std::string to_base64(const std::string& bin) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_encoded_len(bin.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()), bin.size(),
                    variant);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// Standard alphabet with padding; any other character rejects the text.
std::optional<std::string> from_base64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

QByteArray key_path() { return QFile::encodeName(paths::USER_DIR() + "/" + KEY_FILE); }

// Reads the key file: a regular file of the current user holding exactly the
// key. False when it is missing or unusable; nothing is created.
bool read_key(const QByteArray& path, Key& key) {
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            st.st_size == static_cast<off_t>(KEY_BYTES);
  std::size_t got = 0;
  while (ok && got < KEY_BYTES) {
    const ssize_t n = ::read(fd, key.bytes + got, KEY_BYTES - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
}

// Creates the key once. A fresh key goes to a private temporary file, named
// and cleaned up after a cut-off write as the atomic writers do, that is then
// linked into place without replacing anything, so of two racing first uses
// one key wins and both go on with it.
void create_key(const QByteArray& path) {
  const QByteArray dir = QFile::encodeName(paths::USER_DIR());
  struct stat st {};
  if (::stat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) throw Error();
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.constData(), 0700) != 0) throw Error();

  Key fresh;
  randombytes_buf(fresh.bytes, sizeof fresh.bytes);
  paths::remove_stale_temporaries(QFile::decodeName(path));
  // Made new (O_EXCL) with mode 0600.
  QByteArray tmp = dir + "/." + KEY_FILE + ".tmpXXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) throw Error();
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       safefs::write_all(fd, reinterpret_cast<const char*>(fresh.bytes), sizeof fresh.bytes) == 0 &&
                       ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  bool placed = false;
  if (written && closed) {
    if (::link(tmp.constData(), path.constData()) == 0 || errno == EEXIST) {
      placed = true;
    } else if (::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE) == 0 ||
               errno == EEXIST) {
      placed = true;  // file systems without hard links
    }
  }
  ::unlink(tmp.constData());
  if (!placed) throw Error();
  const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// The key for sealing: the existing one, else a new one. A key file that is
// present but unusable is never replaced (its secrets would be lost). A file
// that appears after the first read was placed whole by a racing first use,
// so it is read once more.
void key_for_sealing(Key& key) {
  const QByteArray path = key_path();
  if (read_key(path, key)) return;
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) {
    if (errno != ENOENT) throw Error();
    create_key(path);
  }
  if (!read_key(path, key)) throw Error();
}

std::string reveal_text(const std::string& stored) {
  try {
    std::string bytes;
    if (stored.starts_with(PREFIX)) {
      const auto sealed = from_base64(stored.substr(std::char_traits<char>::length(PREFIX)));
      if (!sealed) return {};
      bytes = _crypt(*sealed, false);
    } else if (stored.starts_with(LEGACY_PREFIX)) {
      const auto plain = from_base64(stored.substr(std::char_traits<char>::length(LEGACY_PREFIX)));
      if (!plain) return {};
      bytes = *plain;
    } else {
      return stored;
    }
    return valid_utf8(bytes) ? bytes : std::string();
  } catch (...) {
    return {};
  }
}

}  // namespace

Error::Error() : UserError(std::string(ERROR_TEXT)) {}

const char* const KEY_FILE = "secure.key";

std::string _crypt(const std::string& data, bool protect) {
  init_sodium();
  Key key;
  const auto* ad = reinterpret_cast<const unsigned char*>(ASSOCIATED);
  const auto ad_len = std::char_traits<char>::length(ASSOCIATED);
  if (protect) {
    key_for_sealing(key);
    std::string out(NONCE_BYTES + data.size() + TAG_BYTES, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, NONCE_BYTES);
    unsigned long long len = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + NONCE_BYTES, &len,
                                                   reinterpret_cast<const unsigned char*>(data.data()),
                                                   data.size(), ad, ad_len, nullptr, nonce, key.bytes) != 0)
      throw Error();
    out.resize(NONCE_BYTES + len);
    return out;
  }
  if (data.size() < NONCE_BYTES + TAG_BYTES) throw Error();
  if (!read_key(key_path(), key)) throw Error();
  const auto* nonce = reinterpret_cast<const unsigned char*>(data.data());
  std::string out(data.size() - NONCE_BYTES - TAG_BYTES, '\0');
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &len, nullptr,
                                                 nonce + NONCE_BYTES, data.size() - NONCE_BYTES, ad, ad_len,
                                                 nonce, key.bytes) != 0)
    throw Error();
  out.resize(len);
  return out;
}

std::string protect(const std::string& text) {
  if (text.empty()) return {};
  if (!valid_utf8(text)) throw Error();
  try {
    return PREFIX + to_base64(_crypt(text, true));
  } catch (const Error&) {
    throw;
  } catch (...) {
    throw Error();
  }
}

std::string reveal(const std::optional<std::string>& stored) {
  return stored ? reveal(*stored) : std::string();
}

std::string reveal(const std::string& stored) { return stored.empty() ? std::string() : reveal_text(stored); }

std::string reveal(const char* stored) { return stored ? reveal(std::string(stored)) : std::string(); }

std::string reveal(const jsonio::Json& stored) {
  if (!stored.is_string()) return {};
  return reveal(stored.get_ref<const std::string&>());
}

std::string get(const jsonio::Json& settings, const std::string& key) {
  if (!settings.is_object()) return {};
  const auto it = settings.find(key);
  if (it == settings.end()) return {};
  return reveal(*it);
}

void put(jsonio::Json& settings, const std::string& key, const std::optional<std::string>& value) {
  const std::string text = value ? text::trimmed(*value) : std::string();
  std::string stored = text.empty() ? std::string() : protect(text);
  settings[key] = std::move(stored);
}

}  // namespace secure
