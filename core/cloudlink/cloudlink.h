#pragma once
// Google client: the per-user token file, the one HTTPS request primitive
// every Google call goes through, and the process-wide access-token cache.
#include "https/https.h"
#include "support/jsonio.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace cloudlink {

using Json = jsonio::Json;

// The module's error: a finished Vietnamese sentence, and the HTTP status of
// the error answer that caused it when there was one (readers take a missing
// code as 0).
struct GoogleError : std::runtime_error {
  explicit GoogleError(const std::string& message, std::optional<int> code = std::nullopt)
      : std::runtime_error(message), code(code) {}
  std::optional<int> code;
};

extern const char* const SCOPES;
extern const char* const AUTH_URL;
extern const char* const TOKEN_URL;
extern const char* const REVOKE_URL;
extern const char* const DRIVE;
extern const char* const UPLOAD;
extern const char* const CAL;
extern const char* const TZ;
inline constexpr long long CHUNK = 8388608;

// USER_DIR/google_token.json.
QString TOKEN_FILE();

// The token file with "refresh" and "secret" revealed (both always present);
// {} when the file is missing, unreadable or not a JSON object.
Json _load();
// Writes `d` as the token file (one line, non-ASCII kept, mode 0600) with
// "refresh" and "secret" protected. Both are protected before anything is
// written: secure::Error leaves the file as it was. Writer errors propagate.
void _store(const Json& d);

// A refresh token is stored; no network.
bool connected();
// The stored e-mail address, or "".
std::string account_email();
// Revokes the refresh token at Google (failures ignored), deletes the token
// file (failures ignored) and empties the access-token cache.
void disconnect();
// (client_id, client_secret) of an OAuth client file from Google's console.
// GoogleError when it names no client_id; file and JSON errors propagate.
std::pair<std::string, std::string> load_client_json(const QString& path);

// Answer of _http. For a 2xx answer whose first byte is '{' or '[' `json`
// holds the parsed body; `bytes` is always the raw body.
struct Reply {
  int status = 0;
  https::Headers headers;  // names as the server sent them
  std::optional<Json> json;
  std::string bytes;
};

// One HTTPS request. `js` replaces `data` by its ASCII JSON text and sets
// Content-Type; `auth` adds the bearer token of access_token(). 2xx and 308
// come back as a Reply; any other status throws GoogleError "Google báo lỗi
// <status>: <summary>" with that code; a request that could not be sent throws
// GoogleError "Không kết nối được Google: <cause>". A failure after sending
// propagates as https::AfterSend.
Reply _http(const std::string& method, const std::string& url,
            const std::optional<std::string>& data = std::nullopt,
            const std::optional<https::Headers>& headers = std::nullopt,
            const std::optional<Json>& js = std::nullopt, bool auth = true, double timeout = 60);

// A valid access token: the cached one while more than 60 s of it remain,
// else a fresh one from the stored refresh token.
std::string access_token();

// Access-token cache, shared by every thread; each call takes its lock.
struct CachedToken {
  std::string tok;
  double exp = 0;  // wall-clock seconds since the epoch
};
std::optional<CachedToken> _cache_get();
// Fills the cache (used by the sign-in).
void _cache_put(const std::string& tok, double exp);
// Empties the cache. A refresh that was under way when the cache was emptied
// or filled by _cache_put does not store or return its token: its
// access_token() call gives the token put meanwhile, or fails as not connected.
void _reset_cache();

// Wall-clock seconds since the epoch, as the cache sees them.
double _now();

}  // namespace cloudlink
