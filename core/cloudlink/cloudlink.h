#pragma once
// Google client: the per-user token file, the one HTTPS request primitive
// every Google call goes through, the process-wide access-token cache, the
// browser sign-in, Drive folders and uploads, and Calendar events. Every
// operation blocks; callers run the networked ones in background jobs.
#include "https/https.h"
#include "schedule/schedule.h"
#include "support/jsonio.h"
#include "support/usererror.h"

#include <QString>

#include <QStringList>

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
struct GoogleError : UserError {
  // NotConnected and Expired: no account, or its sign-in is no longer valid;
  // every further request would fail the same way.
  enum class Kind { Other, NotConnected, Expired };
  explicit GoogleError(const std::string& message, std::optional<int> code = std::nullopt,
                       Kind kind = Kind::Other)
      : UserError(message), code(code), kind(kind) {}
  std::optional<int> code;
  Kind kind;
};

extern const char* const SCOPES;
extern const char* const AUTH_URL;
extern const char* const TOKEN_URL;
extern const char* const REVOKE_URL;
extern const char* const DRIVE;
extern const char* const UPLOAD;
extern const char* const CAL;
extern const char* const USERINFO_URL;
extern const char* const DRIVE_WEB;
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

// Sign-in through the system's browser: OAuth 2.0 with PKCE (S256) and a
// loopback redirect to 127.0.0.1. Waits up to `timeout` seconds for the
// browser; `cancelled` is asked every half second. Stores the connection and
// returns the account's e-mail ("" when userinfo gave none). Nothing of the
// new account is cached or stored unless the whole sign-in succeeds.
std::string connect(const std::string& client_id, const std::string& client_secret,
                    double timeout = 240, const std::function<bool()>& cancelled = {});

// Drive. `_q` escapes a value for a quoted string of a search query.
std::string _q(const std::string& s);
// Id of the folder `name` inside `parent` (the Drive root when absent),
// found or created.
std::string folder(const std::string& name, const std::optional<std::string>& parent = std::nullopt);
// Resumable upload of one file into the folder `parent`, CHUNK bytes at a
// time, each chunk starting where the server says its data ends. nullopt when
// cancelled between chunks or when the final answer holds no id.
std::optional<std::string> upload_file(const QString& path, const std::string& parent,
                                       const std::function<void(long long, long long)>& on_bytes = {},
                                       const std::function<bool()>& cancelled = {});
// Uploads `files` into root_name/album_name ("Orvan Album" / "Album" when
// empty): (files stored, the album folder's web link).
std::pair<int, std::string> upload_files(const QStringList& files, const std::string& album_name,
                                         const std::string& root_name = "Orvan Album",
                                         const std::function<void(int, int)>& progress = {},
                                         const std::function<bool()>& cancelled = {});
// The folder the Drive desktop client keeps in sync: "Google Drive", "My
// Drive" or "Drive của tôi" in the first of `roots` (default: the home
// folder) that has one; "" when none exists.
QString local_drive_folder(const std::optional<QStringList>& roots = std::nullopt);

// Calendar. The event body of a booking.
Json _event(const schedule::Booking& b);
// Updates the booking's event (by gcal_id) or creates one; returns its id.
std::string upsert_event(const schedule::Booking& b);
// Deletes an event; "" sends nothing, an event already gone is no error.
void delete_event(const std::string& gcal_id);
// Pushes the bookings in order, storing each event id in its gcal_id. A
// GoogleError becomes "<day> <customer>: <message>" in the error list; one
// saying the account is not connected or expired ends the run.
std::pair<int, std::vector<std::string>> sync_bookings(
    std::vector<schedule::Booking>& items, const std::function<void(int, int)>& progress = {},
    const std::function<bool()>& cancelled = {});

}  // namespace cloudlink
