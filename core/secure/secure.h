#pragma once
// Protected values: the one place where a secret becomes its stored form and
// back. A stored form is "" (no secret), "dpapi:" + Base64 of the sealed UTF-8
// bytes (the only form written), or one of the legacy clear forms still read:
// "b64:" + Base64 of the UTF-8 bytes, or the secret itself without a prefix.
//
// Sealing is XChaCha20-Poly1305 under a 32-byte key private to the current
// user (a 0600 file in USER_DIR, created by the first protect). A value sealed
// under another key, damaged, or whose key file is missing reads as "".
#include "support/jsonio.h"
#include "support/usererror.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace secure {

// The one error of the module; what() is "DPAPI lỗi".
struct Error : UserError {
  Error();
};

// Name of the key file inside USER_DIR.
extern const char* const KEY_FILE;

// "" for "", else "dpapi:" + Base64. Does not trim. Throws Error when the
// text cannot be protected (no usable key, text not valid UTF-8).
std::string protect(const std::string& text);

// The secret a stored form holds; "" for absent, empty or unreadable values.
// Never throws and never creates a key.
std::string reveal(const std::optional<std::string>& stored);
std::string reveal(const std::string& stored);
std::string reveal(const char* stored);
// The same for a JSON value: anything but a string reads as "".
std::string reveal(const jsonio::Json& stored);

// reveal of settings[key]; a missing entry or a non-object reads as "".
std::string get(const jsonio::Json& settings, const std::string& key);

// Sets settings[key] to "" for an absent or blank value, else to protect of
// the value trimmed of spaces, tabs and line breaks. The entry is assigned
// only after protecting succeeded; Error reaches the caller.
void put(jsonio::Json& settings, const std::string& key, const std::optional<std::string>& value);

// One sealing step on raw bytes: seal when `protect` is true (creates the key
// when missing), open when false (never creates it). Throws Error.
std::string _crypt(const std::string& data, bool protect);

}  // namespace secure
