// Browser sign-in: authorization code with PKCE and a loopback redirect.
#include "cloudlink/cloudlink.h"
#include "cloudlink/internal.h"
#include "cloudlink/testing.h"

#include "support/text.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QString>
#include <QThread>
#include <QUrl>

#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace cloudlink {

namespace {

// Signs in to Google: connect starts a listener on a local port, sends the browser to the consent
// page, waits for the redirect and trades its code for tokens. Loopback answers requests on
// httplib's threads and hands the parameters to the waiting caller through got_, guarded by
// mutex_. The listener must exist before the address is built, because its port is part of
// redirect_uri. The account is stored first, and the access token is cached only after that
// succeeds.
const char* const PAGE_HEAD =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Orvan Album</title></head>"
    "<body style=\"font-family:'Segoe UI',sans-serif;background:#1c1d21;color:#e8e6e3;"
    "text-align:center;padding-top:80px\"><h2 style=\"color:#e0b45a\">";
const char* const PAGE_TAIL =
    "</h2><p>Bạn có thể đóng tab này và quay lại Orvan Album.</p></body></html>";

// Most characters of redirect text that a message may carry.
constexpr int SHOWN_MAX = 120;

// set_browser writes the function and open_browser reads it, possibly on different threads, so
// both take the mutex.
struct Browser {
  std::mutex mutex;
  std::function<void(const std::string&)> open;
};

Browser& browser_hook() {
  static Browser b;
  return b;
}

void open_browser(const std::string& url) {
  std::function<void(const std::string&)> open;
  {
    Browser& b = browser_hook();
    std::lock_guard lock(b.mutex);
    // Copied under the lock and called after its release, so a hook may itself call set_browser
    // without deadlocking.
    open = b.open;
  }
  if (open) return open(url);
  const QUrl target = QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode);
  QCoreApplication* app = QCoreApplication::instance();
  // Off the application's thread the call is queued to it and this function returns at once; the
  // lambda therefore holds its own copy of the address.
  if (app && QThread::currentThread() != app->thread())
    QMetaObject::invokeMethod(app, [target] { QDesktopServices::openUrl(target); },
                              Qt::QueuedConnection);
  else
    QDesktopServices::openUrl(target);
}

// The length from libsodium includes the closing zero byte, so the string is cut to its text
// afterwards: 16 bytes need a buffer of 23 and give 22 characters.
std::string base64url(const unsigned char* data, size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// 64 characters out of the 66 that PKCE allows, each drawn uniformly.
std::string make_verifier() {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  std::string v(64, '\0');
  // 66 must match the alphabet's length (26 + 26 + 10 + 4). The array itself has a 67th element,
  // the closing zero, which must not be drawn.
  for (char& c : v) c = alphabet[randombytes_uniform(66)];
  return v;
}

// Hashes the verifier's characters as they are sent later, not some decoded form; the 32-byte
// digest becomes 43 characters.
std::string challenge_of(const std::string& verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  return base64url(digest, sizeof digest);
}

std::string make_state() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  return base64url(bytes, sizeof bytes);
}

// Text from the redirect as a message may show it: no control characters,
// at most SHOWN_MAX characters.
std::string shown(const std::string& raw) {
  QString s = QString::fromUtf8(raw);
  // Control characters go before the cut, so they do not use up the limit. The ellipsis comes on
  // top of it: 130 characters become 120 and "…".
  s.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
  if (s.size() > SHOWN_MAX) s = s.left(SHOWN_MAX) + QStringLiteral("…");
  return s.toStdString();
}

using Params = std::map<std::string, std::string>;

// The loopback listener: 127.0.0.1 only, one request at a time, a read
// time-out per connection, each connection closed after its answer. Only a
// redirect carrying this sign-in's state (with a code or an error) ends the
// wait; any other request gets the page and is otherwise ignored.
class Loopback {
 public:
  explicit Loopback(std::string state) : state_(std::move(state)) {
    // httplib takes ownership of the pool and deletes it. With one worker, answers never run side
    // by side.
    server_.new_task_queue = [] { return new httplib::ThreadPool(1); };
    server_.set_keep_alive_max_count(1);
    // A browser sends its request as soon as it connects; a connection kept
    // idle (a speculative one) is dropped after a second, so closing the
    // listener never waits longer than that.
    server_.set_keep_alive_timeout(1);
    server_.set_read_timeout(1, 0);
    server_.set_write_timeout(1, 0);
    // Matches every path, so side requests of the browser, such as one for an icon, are answered
    // as well.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      answer(req, res);
    });
    // Binding happens before the thread starts, so the port is known to the caller and a failure
    // can throw with no thread to join.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
      throw UserError("Không mở được cổng trên máy để nhận kết quả đăng nhập Google.");
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      // Lets the constructor's waiting loop end even if listening fails at once. Otherwise the
      // constructor returns only when the server runs, so that a later stop() reaches it.
      ended_ = true;
    });
    while (!server_.is_running() && !ended_) std::this_thread::yield();
  }
  ~Loopback() { close(); }
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  int port() const { return port_; }

  // Waits up to `seconds` for the redirect; its parameters once it came.
  std::optional<Params> wait(double seconds) {
    std::unique_lock lock(mutex_);
    // The predicate covers a redirect that arrived before the wait began as well as spurious
    // wake-ups. After a time-out the result is empty.
    cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return got_.has_value(); });
    return got_;
  }

  // May be called twice: connect does so explicitly and the destructor again. The join must come
  // before any member is destroyed, since the thread and its handler use them.
  void close() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

 private:
  // Runs on the server's worker thread. Empty values are dropped, so "code=" counts as no code.
  void answer(const httplib::Request& req, httplib::Response& res) {
    Params p;
    for (const auto& [k, v] : req.params)
      if (!v.empty()) p[k] = v;  // the last of a repeated name wins
    const auto state = p.find("state");
    const bool ours = state != p.end() && state->second == state_;
    const bool redirect = p.count("code") || p.count("error");
    if (ours && redirect) {
      std::lock_guard lock(mutex_);
      // The first matching redirect stays; reloading the page cannot replace it.
      if (!got_) got_ = p;
      cv_.notify_all();
    }
    const bool success = ours && p.count("code");
    res.status = 200;
    res.set_header("Connection", "close");
    res.set_content(std::string(PAGE_HEAD) +
                        (success ? "Đã kết nối Google ✓" : "Chưa kết nối được") + PAGE_TAIL,
                    "text/html; charset=utf-8");
  }

  std::string state_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Params> got_;
};

}  // namespace

std::string connect(const std::string& client_id, const std::string& client_secret,
                    double timeout, const std::function<bool()>& cancelled) {
  const std::string id = text::trimmed(client_id);
  const std::string secret = text::trimmed(client_secret);
  if (id.empty()) throw GoogleError("Chưa nhập Client ID.");

  // Must come before any random bytes are drawn. It returns 1 when already initialised, so only a
  // negative value is a failure.
  if (sodium_init() < 0) throw UserError("Không khởi tạo được bộ sinh số ngẫu nhiên.");
  const std::string verifier = make_verifier();
  const std::string state = make_state();

  std::optional<Params> got;
  std::string redirect;
  {
    // The block bounds the listener's life: leaving it by an exception, such as on cancelling,
    // also closes the port.
    Loopback loop(state);
    // Kept outside the block because the token request must repeat exactly the same redirect_uri.
    redirect = "http://127.0.0.1:" + std::to_string(loop.port());
    // Offline access together with forced consent makes Google issue a refresh token again for an
    // account that has already agreed once.
    open_browser(std::string(AUTH_URL) + "?" +
                 detail::form({{"client_id", id},
                               {"redirect_uri", redirect},
                               {"response_type", "code"},
                               {"scope", SCOPES},
                               {"code_challenge", challenge_of(verifier)},
                               {"code_challenge_method", "S256"},
                               {"access_type", "offline"},
                               {"prompt", "consent"},
                               {"state", state}}));
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
      const double waited =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (waited >= timeout) break;
      if (cancelled && cancelled()) throw GoogleError("Đã huỷ đăng nhập.");
      // Short slices let cancelled be polled about twice a second, and the minimum keeps the last
      // slice within the limit: a timeout of 0.8 waits 0.5, then about 0.3.
      got = loop.wait(std::min(0.5, timeout - waited));
      if (got) break;
    }
    loop.close();
  }
  if (!got) throw GoogleError("Hết thời gian chờ đăng nhập Google.");
  const Params& p = *got;
  const auto error = p.find("error");
  const auto back = p.find("state");
  if (error != p.end() || back == p.end() || back->second != state)
    throw GoogleError("Google từ chối: " +
                      (error != p.end() ? shown(error->second) : std::string("sai mã xác thực")));
  // Present whenever this line is reached, since answer() keeps only redirects with a code or an
  // error and an error has thrown above.
  const auto code = p.find("code");

  const Reply r = _http("POST", TOKEN_URL,
                        detail::form({{"code", code != p.end() ? code->second : std::string()},
                                      {"client_id", id},
                                      {"client_secret", secret},
                                      {"redirect_uri", redirect},
                                      {"grant_type", "authorization_code"},
                                      {"code_verifier", verifier}}),
                        https::Headers{{"Content-Type", "application/x-www-form-urlencoded"}},
                        std::nullopt, false);
  const Json answer = r.json ? *r.json : Json::object();
  const std::string refresh = detail::text_of(answer, "refresh_token");
  // The refresh token is what gets stored; without it the connection could not outlast the access
  // token.
  if (refresh.empty())
    throw GoogleError(
        "Google không trả refresh token – thử gỡ quyền app trong tài khoản Google rồi kết nối lại.");
  const std::string access = detail::text_of(answer, "access_token");
  if (access.empty()) throw UserError("Google không trả về mã truy cập.");
  // Turns a lifetime into a point in time: at 1000 with 3600 seconds to run, the token expires at
  // 4600.
  const double exp = _now() + static_cast<double>(detail::expires_in(answer));

  // The new token goes with this request only; the cache gets it once the
  // connection is stored.
  std::string email;
  // The address is optional: a GoogleError here leaves it empty and the sign-in goes on.
  try {
    const Reply info = _http("GET", USERINFO_URL, std::nullopt,
                             https::Headers{{"Authorization", "Bearer " + access}}, std::nullopt,
                             false);
    if (info.json) email = detail::text_of(*info.json, "email");
  } catch (const GoogleError&) {
    email.clear();
  }

  Json d = Json::object();
  d["client_id"] = id;
  d["secret"] = secret;
  d["refresh"] = refresh;
  d["email"] = email;
  try {
    _store(d);
  } catch (...) {
    _reset_cache();
    // Passes the original exception on with its type intact.
    throw;
  }
  _cache_put(access, exp);
  return email;
}

namespace test_hooks {

// Applies from the next open_browser call; one that has already copied the old function still runs
// it.
void set_browser(std::function<void(const std::string& url)> open) {
  Browser& b = browser_hook();
  std::lock_guard lock(b.mutex);
  b.open = std::move(open);
}

}  // namespace test_hooks

}  // namespace cloudlink
