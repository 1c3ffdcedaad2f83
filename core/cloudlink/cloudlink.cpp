/*
 * Keeps one Google sign-in on disk and turns it into authorised HTTPS calls. A request through
 * _http asks access_token for a bearer token; when the cached one is nearly spent, access_token
 * reads the token file and posts the refresh form through _http again, with auth off so that the
 * two do not recurse. Threads share the cached token under a mutex that is released during network
 * calls, and a generation counter shows a returning refresh whether the cache was replaced
 * meanwhile. Error answers become exceptions whose text has the request's own credentials masked.
 */
#include "cloudlink/cloudlink.h"
#include "cloudlink/testing.h"

#include "secure/secure.h"
#include "support/paths.h"
#include "support/userfile.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace cloudlink {

// One space-separated list: the space that ends the first literal keeps the two scopes around the
// join apart.
const char* const SCOPES =
    "openid email https://www.googleapis.com/auth/drive.file "
    "https://www.googleapis.com/auth/calendar.events";
const char* const AUTH_URL = "https://accounts.google.com/o/oauth2/v2/auth";
const char* const TOKEN_URL = "https://oauth2.googleapis.com/token";
const char* const REVOKE_URL = "https://oauth2.googleapis.com/revoke";
const char* const DRIVE = "https://www.googleapis.com/drive/v3";
const char* const UPLOAD = "https://www.googleapis.com/upload/drive/v3/files";
const char* const CAL = "https://www.googleapis.com/calendar/v3/calendars/primary/events";
const char* const TZ = "Asia/Ho_Chi_Minh";
const char* const USERINFO_URL = "https://openidconnect.googleapis.com/v1/userinfo";
const char* const DRIVE_WEB = "https://drive.google.com";

namespace {

const char* const NOT_CONNECTED = "Chưa kết nối tài khoản Google (Cài đặt → API / Kết nối).";
const char* const EXPIRED =
    "Phiên đăng nhập Google đã hết hạn hoặc bị thu hồi – hãy kết nối lại.";
const char* const NO_CLIENT_ID = "File không có client_id (cần loại OAuth client “Desktop app”).";

// The access-token cache. `generation` changes whenever the cache is emptied
// or filled from outside, so a refresh begun before that does not store.
struct Cache {
  std::mutex mutex;
  std::optional<CachedToken> token;
  std::uint64_t generation = 0;
};

// A function-local static is built on first use and its initialisation is thread-safe, so callers
// need no set-up order.
Cache& cache() {
  static Cache c;
  return c;
}

// An empty `now` means the system clock. The mutex is separate from the cache's because
// access_token calls _now() while holding that one; for the same reason a clock function must not
// call into the cache, or it would deadlock.
struct Clock {
  std::mutex mutex;
  std::function<double()> now;
};

Clock& clock_hook() {
  static Clock c;
  return c;
}

// Removing earlier entries first keeps a caller's own Content-Type or Authorization from going out
// beside the one set here.
void set_header(https::Headers& headers, const std::string& name, const std::string& value) {
  std::erase_if(headers, [&](const auto& h) { return https::same_name(h.first, name); });
  headers.emplace_back(name, value);
}

// application/x-www-form-urlencoded, spaces as "+".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  auto put = [&](const std::string& s) {
    // The unsigned type matters: a byte from 0x80 up would be negative in a signed char and index
    // `hex` out of range. "é" is C3 A9 in UTF-8 and becomes "%C3%A9".
    for (unsigned char c : s) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  };
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    put(k);
    out += '=';
    put(v);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      // A percent sign without two hex digits after it is kept as it stands, so "%4" at the end
      // stays "%4". "%41" gives 4 * 16 + 1 = 65, the letter A; the loop's own step passes the
      // third character.
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
               hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool is_form(const https::Headers& headers) {
  for (const auto& [n, v] : headers)
    if (https::same_name(n, "Content-Type"))
      return v.rfind("application/x-www-form-urlencoded", 0) == 0;
  return true;  // a body without Content-Type goes out form-encoded
}

// Values this request carries that must never reappear in a message: the
// bearer token and the secret fields of a form body.
std::vector<std::string> secrets_of(const https::Headers& headers,
                                    const std::optional<std::string>& body) {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (!https::same_name(n, "Authorization")) continue;
    out.push_back(v);
    // "Bearer abcd" is listed whole and as "abcd", so the token is also masked where an answer
    // quotes it without the scheme.
    if (const auto sp = v.find(' '); sp != std::string::npos) out.push_back(v.substr(sp + 1));
  }
  if (body && is_form(headers)) {
    size_t start = 0;
    // The last field sets `end` to the size and `start` one past it, which ends the loop. For
    // "a=1&b=2", size 7, `end` is 3 and then 7, and `start` finishes at 8.
    while (start <= body->size()) {
      size_t end = body->find('&', start);
      if (end == std::string::npos) end = body->size();
      const std::string field = body->substr(start, end - start);
      const auto eq = field.find('=');
      if (eq != std::string::npos) {
        const std::string key = form_decode(field.substr(0, eq));
        if (key == "client_secret" || key == "refresh_token" || key == "token" ||
            key == "code" || key == "code_verifier" || key == "access_token") {
          // An answer may quote the value decoded or as it was sent, so both forms are listed.
          out.push_back(form_decode(field.substr(eq + 1)));
          out.push_back(field.substr(eq + 1));
        }
      }
      start = end + 1;
    }
  }
  // Very short values would mask unrelated text. An empty one would match at every position, and
  // redact would keep inserting asterisks without end.
  std::erase_if(out, [](const std::string& s) { return s.size() < 4; });
  return out;
}

std::string redact(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) {
    // The search resumes after the three asterisks, so replaced text is not scanned again.
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3))
      text.replace(at, s.size(), "***");
  }
  return text;
}

// UTF-8 text of `bytes`: each maximal invalid or cut-off sequence becomes one
// U+FFFD; a leading byte-order mark stays.
std::string utf8_replacing(std::string_view bytes) {
  static const char* const replacement = "\xEF\xBF\xBD";
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int need = 0;
    // Only the second byte can have a narrower range, which depends on the leading byte; the loop
    // below widens it again after one byte.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the next continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      out += replacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    int got = 0;
    while (got < need && j < bytes.size()) {
      const auto d = static_cast<unsigned char>(bytes[j]);
      // The offending byte is not consumed and is decoded afresh. E2 82 41 therefore gives one
      // U+FFFD followed by "A".
      if (d < lo || d > hi) break;
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++got;
    }
    if (got == need) out.append(bytes.substr(i, j - i));
    else out += replacement;
    i = j;
  }
  return out;
}

// Handles both shapes of Google error: {"error": {"message": "x"}} gives "x", and {"error":
// "invalid_grant"} gives "invalid_grant". An error that is neither text nor an object with a
// message is shown as JSON.
std::string summary_of(const std::string& body) {
  if (const auto j = jsonio::parse(body); j && j->is_object()) {
    const Json err = j->contains("error") ? (*j)["error"] : Json::object();
    Json s = err;
    if (err.is_object() && err.contains("message")) s = err["message"];
    return s.is_string() ? s.get<std::string>() : jsonio::dump_line(s, false);
  }
  // The cut counts bytes and may split a character, which the replacement turns into U+FFFD.
  return utf8_replacing(std::string_view(body).substr(0, 200));
}

// A member of another type reads like a missing one, so callers need to test only for empty.
std::string text_member(const Json& j, const char* key) {
  if (j.is_object() && j.contains(key) && j[key].is_string()) return j[key].get<std::string>();
  return {};
}

// Python-like truthiness of a JSON member, for the client file's sections.
bool present_and_not_empty(const Json& j, const char* key) {
  if (!j.contains(key)) return false;
  const Json& v = j[key];
  if (v.is_null()) return false;
  if (v.is_object() || v.is_array() || v.is_string()) return !v.empty() && !(v.is_string() && v.get<std::string>().empty());
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  return true;
}

// A missing lifetime counts as one hour. A string must be a number to its last character: for
// "3600s" stoll uses 4 of 5 characters, so the value is refused.
long long expires_of(const Json& answer) {
  if (!answer.is_object() || !answer.contains("expires_in")) return 3600;
  const Json& v = answer["expires_in"];
  if (v.is_number()) {
    if (const std::optional<long long> n = jsonio::to_int(v)) return *n;
  }
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    size_t used = 0;
    try {
      // stoll throws on text without digits and on overflow; both are swallowed to reach the
      // common error below.
      const long long n = std::stoll(s, &used);
      if (used == s.size()) return n;
    } catch (const std::exception&) {
    }
  }
  throw UserError("Google trả về thời hạn mã truy cập không hợp lệ.");
}

}  // namespace

QString TOKEN_FILE() { return QDir(paths::USER_DIR()).filePath("google_token.json"); }

// Every failure, including a secret that cannot be revealed, ends in an empty object, so callers
// see an unusable file as no connection.
Json _load() {
  try {
    const auto j = jsonio::read_file(TOKEN_FILE());
    if (!j || !j->is_object()) return Json::object();
    Json d = *j;
    for (const char* key : {"refresh", "secret"})
      d[key] = d.contains(key) ? secure::reveal(d[key]) : std::string();
    return d;
  } catch (const std::exception&) {
    return Json::object();
  }
}

void _store(const Json& d) {
  Json copy = d.is_object() ? d : Json::object();
  const std::string refresh = secure::protect(text_member(copy, "refresh"));
  const std::string secret = secure::protect(text_member(copy, "secret"));
  copy["refresh"] = refresh;
  copy["secret"] = secret;
  const std::string text = jsonio::dump_line(copy, false);

  // The file is owner-only from the start: a new one is made 0600 before the
  // writer (which keeps the mode of the file it replaces) runs.
  const QString path = TOKEN_FILE();
  const QByteArray native = QFile::encodeName(path);
  bool created = false;
  // O_EXCL makes the open succeed only if the file did not exist, which tells the error path below
  // whether the file is its own to remove.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    created = true;
    ::close(fd);
  } else {
    ::chmod(native.constData(), 0600);
  }
  try {
    paths::atomic_write_text(path, text);
  } catch (...) {
    // Removes only the empty placeholder made above; a token file that was there before is left
    // alone.
    if (created) ::unlink(native.constData());
    throw;
  }
  ::chmod(native.constData(), 0600);
}

bool connected() { return !text_member(_load(), "refresh").empty(); }

std::string account_email() { return text_member(_load(), "email"); }

void disconnect() {
  // Moves the generation on, so a refresh already under way cannot store its token. The second
  // reset, after the file is removed, covers a refresh that began in between and still read the
  // old file.
  _reset_cache();
  const Json d = _load();
  const std::string refresh = text_member(d, "refresh");
  if (!refresh.empty()) {
    try {
      // Sent without a bearer token: the refresh token in the form is enough, and asking for an
      // access token could trigger a refresh just before the revocation.
      _http("POST", REVOKE_URL, form_encode({{"token", refresh}}), std::nullopt, std::nullopt,
            false);
    } catch (const std::exception&) {
      // The token stays valid at Google; locally the connection ends anyway.
    }
  }
  QFile::remove(TOKEN_FILE());
  _reset_cache();
}

std::pair<std::string, std::string> load_client_json(const QString& path) {
  const std::optional<QByteArray> bytes = userfile::read(path, jsonio::MAX_FILE_BYTES);
  if (!bytes) throw UserError("Không đọc được file " + path.toStdString() + ".");
  const auto j = jsonio::parse(std::string_view(bytes->constData(), std::size_t(bytes->size())));
  if (!j || !j->is_object()) throw UserError("File không phải JSON hợp lệ.");
  Json section = *j;
  // The client data may sit under "installed", under "web" or at the top level. A null or empty
  // section is passed over, so {"installed": {}, "web": {...}} uses "web".
  if (present_and_not_empty(*j, "installed")) section = (*j)["installed"];
  else if (present_and_not_empty(*j, "web")) section = (*j)["web"];
  const std::string id = text_member(section, "client_id");
  if (id.empty()) throw GoogleError(NO_CLIENT_ID);
  return {id, text_member(section, "client_secret")};
}

Reply _http(const std::string& method, const std::string& url,
            const std::optional<std::string>& data, const std::optional<https::Headers>& headers,
            const std::optional<Json>& js, bool auth, double timeout) {
  https::Headers h = headers ? *headers : https::Headers{};
  std::optional<std::string> body = data;
  if (js) {
    body = jsonio::dump_line(*js, true);
    set_header(h, "Content-Type", "application/json; charset=UTF-8");
  }
  // May itself go to the network or throw, in which case the request proper is not sent.
  if (auth) set_header(h, "Authorization", "Bearer " + access_token());

  https::Response r;
  try {
    // Only a request that never left is reported as a failed connection. After sending, the server
    // may already have acted on it, so that exception passes through unchanged.
    r = https::request(method, url, h, body, timeout);
  } catch (const https::NotSent& e) {
    throw GoogleError(std::string("Không kết nối được Google: ") + e.what());
  }

  Reply out;
  out.status = r.status;
  out.headers = std::move(r.headers);
  if (r.status >= 200 && r.status <= 299) {
    // The first byte decides, not the Content-Type. An empty body, as after a delete, leaves
    // `json` unset.
    if (!r.body.empty() && (r.body[0] == '{' || r.body[0] == '[')) {
      auto j = jsonio::parse(r.body);
      if (!j) throw UserError("Google trả lời không phải JSON hợp lệ.");
      out.json = std::move(*j);
    }
    out.bytes = std::move(r.body);
    return out;
  }
  // In a resumable upload 308 means that more data is expected, so it is returned with its headers
  // instead of being thrown.
  if (r.status == 308) {
    out.bytes = std::move(r.body);
    return out;
  }
  // Uses `h` and `body` as they were sent, so the bearer token added above is masked as well.
  const std::string summary = redact(summary_of(r.body), secrets_of(h, body));
  throw GoogleError("Google báo lỗi " + std::to_string(r.status) + ": " + summary, r.status);
}

std::string access_token() {
  Cache& c = cache();
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(c.mutex);
    // The margin keeps a token from running out during the request. With exp at 1000 it is reused
    // at 939 and refreshed from 940 on.
    if (c.token && c.token->exp > _now() + 60) return c.token->tok;
    // Must be read before the token file: if the account changes after this point, the comparison
    // below notices.
    generation = c.generation;
  }
  const Json d = _load();
  const std::string refresh = text_member(d, "refresh");
  if (refresh.empty()) throw GoogleError(NOT_CONNECTED, std::nullopt, GoogleError::Kind::NotConnected);
  const std::string form = form_encode({{"client_id", text_member(d, "client_id")},
                                        {"client_secret", text_member(d, "secret")},
                                        {"refresh_token", refresh},
                                        {"grant_type", "refresh_token"}});
  Reply r;
  try {
    r = _http("POST", TOKEN_URL, form,
              https::Headers{{"Content-Type", "application/x-www-form-urlencoded"}}, std::nullopt,
              false);
  } catch (const GoogleError& e) {
    // For the token endpoint these codes mean a refused refresh token or client. The Expired kind
    // lets a batch such as sync_bookings stop early; other errors keep their own code.
    if (e.code && (*e.code == 400 || *e.code == 401))
      throw GoogleError(EXPIRED, std::nullopt, GoogleError::Kind::Expired);
    throw;
  }
  const Json answer = r.json ? *r.json : Json::object();
  const std::string tok = text_member(answer, "access_token");
  if (tok.empty()) throw UserError("Google không trả về mã truy cập.");
  const long long expires = expires_of(answer);
  {
    std::lock_guard lock(c.mutex);
    // Disconnected or signed in anew while this refresh ran: its token may be
    // for an account the application no longer shows, so it is not used.
    if (c.generation != generation) {
      if (c.token && c.token->exp > _now() + 60) return c.token->tok;
      throw GoogleError(NOT_CONNECTED, std::nullopt, GoogleError::Kind::NotConnected);
    }
    // Leaves the generation alone, so two threads refreshing at once for the same account can both
    // store and return their tokens.
    c.token = CachedToken{tok, _now() + static_cast<double>(expires)};
  }
  return tok;
}

std::optional<CachedToken> _cache_get() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.token;
}

void _cache_put(const std::string& tok, double exp) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.token = CachedToken{tok, exp};
  // Marks refreshes that are still running as outdated, so they cannot replace the token of a new
  // sign-in.
  ++c.generation;
}

void _reset_cache() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.token.reset();
  // Counts even if the cache was already empty, since a refresh may be running at that moment.
  ++c.generation;
}

double _now() {
  std::function<double()> now;
  {
    Clock& k = clock_hook();
    std::lock_guard lock(k.mutex);
    // The function is copied under the lock and called after its release, so it may take its time
    // or call set_clock itself.
    now = k.now;
  }
  if (now) return now();
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace detail {

// The helpers above are local to this source; these wrappers lend them to the module's other
// sources, as the calendar code does with text_of.
std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
  return form_encode(fields);
}
std::string text_of(const Json& j, const char* key) { return text_member(j, key); }
long long expires_in(const Json& answer) { return expires_of(answer); }

}  // namespace detail

namespace test_hooks {

// Passing an empty function brings the system clock back.
void set_clock(std::function<double()> now) {
  Clock& k = clock_hook();
  std::lock_guard lock(k.mutex);
  k.now = std::move(now);
}

}  // namespace test_hooks

}  // namespace cloudlink
