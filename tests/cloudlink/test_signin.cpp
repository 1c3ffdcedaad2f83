/*
 * Runs the whole Google sign-in on one machine: connect() opens an address in a fake browser, the
 * fake consent page redirects to the loopback listener, and the code it delivers is exchanged for
 * tokens at a scripted endpoint. FakeGoogle and FakeBrowser meet only through the addresses they
 * are handed, as the real parties do. The tests then check what was sent, which pages the loopback
 * showed, and that cache and token file change together or keep nothing of a failed attempt.
 */
#include "cloudlink/cloudlink.h"
#include "googlefix.h"
#include "httpskit/server.h"
#include "secure/secure.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using cloudlink::Json;
using googlefix::google_error;
using googlefix::NOW;
using httpskit::Answer;
using httpskit::Request;
using httpskit::Server;

namespace {

// Accepts a full address as well as a bare request target, since only the query part is read.
// Percent escapes are fully decoded, so "4%2F0" comes back as "4/0".
std::string query_value(const std::string& url_or_target, const std::string& key) {
  const QUrl u = QUrl::fromEncoded(QByteArray::fromStdString(url_or_target));
  return QUrlQuery(u).queryItemValue(QString::fromStdString(key), QUrl::FullyDecoded).toStdString();
}

// Google's side: the consent page answers with a redirect to the loopback
// address carrying a code (or `refusal` as the error) and the state it was
// given; the token and userinfo endpoints answer as scripted.
struct FakeGoogle {
  Server server;
  std::string refusal;
  FakeGoogle() {
    // The handler holds this pointer and reads refusal on each request, so a test can change it
    // between sign-ins, but the object must stay where it was built.
    server.on("GET", "/o/oauth2/v2/auth", [this](const Request& r) {
      const std::string back = query_value(r.target, "redirect_uri");
      const std::string state = query_value(r.target, "state");
      Answer a;
      a.status = 302;
      // The code contains an escaped slash, which checks that the loopback decodes it and the
      // exchange encodes it again. The refusal is inserted as it is, so a test must pass it
      // already escaped.
      a.headers = {{"Location", back + (refusal.empty() ? "/?code=4%2F0Ab-c0de&scope=email+openid"
                                                        : "/?error=" + refusal) +
                                    "&state=" + state}};
      return a;
    });
    server.on("POST", "/token", Answer::json(200, R"({"access_token": "at-1", "expires_in": 3599,)"
                                                  R"( "refresh_token": "1//rt-new", "token_type": "Bearer"})"));
    server.on("GET", "/v1/userinfo", Answer::json(200, R"({"email": "studio@gmail.com"})"));
  }
};

// The user's browser: opens the address it is given, first visiting the
// loopback with `stray` requests, then following Google's redirect there.
struct FakeBrowser {
  std::vector<std::string> stray;  // targets on the loopback; "{state}" is replaced
  bool follow = true;
  std::string opened;
  std::vector<std::string> pages;  // what the loopback answered, in turn
  int opens = 0;
  bool idle = false;  // also holds a connection open that never sends a request
  int idle_fd = -1;

  // The idle connection is held until the test ends, so it is still open when connect() returns
  // and when the port is probed.
  ~FakeBrowser() {
    if (idle_fd >= 0) ::close(idle_fd);
  }

  // The hook keeps a pointer to this object, so the browser must outlive each sign-in that uses
  // it.
  void install() {
    cloudlink::test_hooks::set_browser([this](const std::string& url) { open(url); });
  }
  // The visits block until the loopback replies, so the listener has to be serving while this hook
  // runs. The order matters: the idle connection comes first, then the stray requests, then the
  // real redirect, so the sign-in has to get past all of them.
  void open(const std::string& url) {
    ++opens;
    opened = url;
    const std::string back = query_value(url, "redirect_uri");
    const std::string state = query_value(url, "state");
    if (idle) {
      // The port follows the last colon; the first one belongs to "http:".
      const int port = std::stoi(back.substr(back.rfind(':') + 1));
      idle_fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // A failed ASSERT leaves only this function, not the test, so connect() would then go on
      // waiting until its time-out.
      ASSERT_EQ(::connect(idle_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    // Taken by value, so the placeholder stays in the list and a later sign-in fills in its own
    // state. The 7 below is the length of "{state}".
    for (std::string t : stray) {
      if (const auto at = t.find("{state}"); at != std::string::npos) t.replace(at, 7, state);
      visit(back, t);
    }
    if (!follow) return;
    const auto r = https::request("GET", url, {}, std::nullopt, 10);
    // The request must return the redirect itself and not follow it, so that the loopback visit
    // goes through visit() and its page is recorded.
    ASSERT_EQ(r.status, 302);
    const std::string location = https::header(r, "Location");
    ASSERT_EQ(location.rfind(back + "/", 0), 0u) << location;
    // Cutting off the base leaves the target starting with "/?", because the check above made sure
    // a slash follows it.
    visit(back, location.substr(back.size()));
  }
  void visit(const std::string& base, const std::string& target) {
    httplib::Client cli(base);
    const auto res = cli.Get(target.c_str());
    ASSERT_TRUE(res) << "loopback did not answer " << target;
    // Ignored and refused requests also get status 200; only the text of the page tells success
    // from failure.
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    pages.push_back(res->body);
  }
};

bool said_connected(const std::string& page) {
  return page.find("Đã kết nối Google ✓") != std::string::npos &&
         page.find("Bạn có thể đóng tab này và quay lại Orvan Album.") != std::string::npos;
}

// Any HTTP reply counts as open, whatever its status. A refused connection or no reply gives an
// empty result and so false.
bool port_open(int port) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_connection_timeout(1, 0);
  return static_cast<bool>(cli.Get("/"));
}

// The raw file content, so that a comparison before and after catches any rewrite, not just
// changed fields.
std::string token_text() { return fixtures::read_all(cloudlink::TOKEN_FILE()); }

class SignIn : public googlefix::Google {};

}  // namespace

TEST_F(SignIn, CompletesWithPkceAndStoresTheAccount) {
  FakeGoogle google;
  FakeBrowser browser;
  browser.install();
  // An old token with an hour left, which the sign-in has to replace even though it has not
  // expired.
  cloudlink::_cache_put("old account", NOW + 3600);
  // The spaces and the newline around the client ID must be gone from the address, the exchange
  // and the stored account.
  EXPECT_EQ(cloudlink::connect("  cid.apps.googleusercontent.com \n", "", 30), "studio@gmail.com");

  // The authorization address.
  const std::string url = browser.opened;
  // Only the start is compared, as the port that follows the escaped colon differs from run to
  // run.
  EXPECT_EQ(url.rfind(std::string(cloudlink::AUTH_URL) + "?client_id=cid.apps.googleusercontent.com"
                      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A", 0), 0u) << url;
  EXPECT_NE(url.find("&response_type=code&scope=openid+email+https%3A%2F%2Fwww.googleapis.com%2F"
                     "auth%2Fdrive.file+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.events"
                     "&code_challenge="), std::string::npos) << url;
  EXPECT_NE(url.find("&code_challenge_method=S256&access_type=offline&prompt=consent&state="),
            std::string::npos) << url;
  const std::string redirect = query_value(url, "redirect_uri");
  const std::string state = query_value(url, "state");
  const std::string challenge = query_value(url, "code_challenge");
  EXPECT_EQ(state.size(), 22u);
  // A SHA-256 digest has 32 bytes, which take 43 characters in base64url without padding.
  EXPECT_EQ(challenge.size(), 43u);
  ASSERT_EQ(browser.pages.size(), 1u);
  EXPECT_TRUE(said_connected(browser.pages[0])) << browser.pages[0];

  // The code exchange: same redirect address, the verifier behind the challenge.
  const auto tokens = google.server.requests("POST", "/token");
  ASSERT_EQ(tokens.size(), 1u);
  const std::string body = tokens[0].body;
  // The form body has no address of its own, so "x:?" is put in front to make it parse as a query.
  const std::string verifier = query_value("x:?" + body, "code_verifier");
  // PKCE allows 43 to 128 characters, drawn from the set checked below.
  EXPECT_EQ(verifier.size(), 64u);
  EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                       "0123456789-._~"),
            std::string::npos);
  // Recomputes the S256 challenge from the verifier. If the two did not belong together, Google
  // would refuse the exchange.
  EXPECT_EQ(QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                .toStdString(),
            challenge);
  // The redirect address must match the one in the authorization request, port included. An empty
  // secret is still sent as an empty field.
  EXPECT_EQ(body.rfind("code=4%2F0Ab-c0de&client_id=cid.apps.googleusercontent.com&client_secret="
                       "&redirect_uri=" + QUrl::toPercentEncoding(QString::fromStdString(redirect))
                                                      .toStdString() +
                           "&grant_type=authorization_code&code_verifier=", 0),
            0u) << body;
  EXPECT_EQ(tokens[0].header("Content-Type"), "application/x-www-form-urlencoded");

  // Userinfo asked with the new token; the cache and the file hold the new account.
  const auto info = google.server.requests("GET", "/v1/userinfo");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].header("Authorization"), "Bearer at-1");
  const auto cached = cloudlink::_cache_get();
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->tok, "at-1");
  // The expiry is the test clock plus the full expires_in of 3599, with no margin taken off.
  EXPECT_DOUBLE_EQ(cached->exp, NOW + 3599);
  const Json d = cloudlink::_load();
  EXPECT_EQ(d["client_id"], "cid.apps.googleusercontent.com");
  EXPECT_EQ(d["secret"], "");
  EXPECT_EQ(d["refresh"], "1//rt-new");
  EXPECT_EQ(cloudlink::account_email(), "studio@gmail.com");

  // The listener is gone.
  const int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
  EXPECT_FALSE(port_open(port));
}

TEST_F(SignIn, StrayRequestsAreAnsweredAndIgnored) {
  FakeGoogle google;
  FakeBrowser browser;
  // In turn: no query at all, a code with a wrong state, an error with a wrong state, a code with
  // no state, and the right state with neither code nor error. None of them may end the wait.
  browser.stray = {"/favicon.ico", "/?code=evil&state=forged", "/?error=access_denied&state=forged",
                   "/?code=evil", "/?state={state}"};
  browser.install();
  EXPECT_EQ(cloudlink::connect("cid", "sec", 30), "studio@gmail.com");
  // Five stray pages and the real one, in the order of the visits, so index 5 is the success.
  ASSERT_EQ(browser.pages.size(), 6u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NE(browser.pages[i].find("Chưa kết nối được"), std::string::npos) << i;
    EXPECT_FALSE(said_connected(browser.pages[i])) << i;
  }
  EXPECT_TRUE(said_connected(browser.pages[5]));
  const auto tokens = google.server.requests("POST", "/token");
  // A single exchange, with Google's code, shows that the forged codes were never sent on.
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].body.rfind("code=4%2F0Ab-c0de&", 0), 0u);
}

TEST_F(SignIn, RefusalTimeOutCancelAndBadInput) {
  FakeGoogle google;
  FakeBrowser browser;
  browser.install();

  // No client ID: nothing is opened.
  EXPECT_EQ(std::string(google_error([] { cloudlink::connect(" \t", "x"); }).what()),
            "Chưa nhập Client ID.");
  EXPECT_EQ(browser.opens, 0);

  // Refused consent ends the wait at once; Google's text is shown capped and
  // without control characters.
  google.refusal = "access_denied";
  EXPECT_EQ(std::string(google_error([] { cloudlink::connect("cid", ""); }).what()),
            "Google từ chối: access_denied");
  // The text is cut to its first 120 characters and "…" is added, so the 300 given here are not
  // shown in full.
  google.refusal = std::string(300, 'x') + "%0A%1B";
  const std::string long_refusal = google_error([] { cloudlink::connect("cid", ""); }).what();
  EXPECT_EQ(long_refusal, "Google từ chối: " + std::string(120, 'x') + "…");

  // Nobody comes back: the time-out; the page with a forged state does not count.
  browser.follow = false;
  browser.stray = {"/?code=evil&state=forged"};
  // The time-out is in seconds. The stray visit is answered straight away, so what runs out is the
  // wait for a valid redirect.
  EXPECT_EQ(std::string(google_error([] { cloudlink::connect("cid", "", 1.2); }).what()),
            "Hết thời gian chờ đăng nhập Google.");

  // Cancel: noticed between waits, also while a connection that sends
  // nothing is open, and the port is free again.
  browser.stray.clear();
  browser.idle = true;
  int asked = 0;
  // The third question is the first to be answered with yes, and asked == 3 shows that none
  // follows it. A listener stuck reading from the silent connection would not get that far.
  const auto e = google_error([&] { cloudlink::connect("cid", "", 60, [&] { return ++asked > 2; }); });
  EXPECT_EQ(std::string(e.what()), "Đã huỷ đăng nhập.");
  EXPECT_EQ(asked, 3);
  const std::string redirect = query_value(browser.opened, "redirect_uri");
  EXPECT_FALSE(port_open(std::stoi(redirect.substr(redirect.rfind(':') + 1))));

  // Holds for all the attempts above: each ended before the exchange, so nothing was requested or
  // written.
  EXPECT_TRUE(google.server.requests("POST", "/token").empty());
  EXPECT_FALSE(QFile::exists(cloudlink::TOKEN_FILE()));
}

TEST_F(SignIn, NothingIsKeptUnlessTheWholeSignInSucceeds) {
  FakeGoogle google;
  FakeBrowser browser;
  browser.install();
  cloudlink::_store(Json{{"client_id", "old"}, {"secret", "s"}, {"refresh", "1//old"}, {"email", "old@x"}});
  // Taken after the old account is stored, as the reference that each failed sign-in below must
  // leave untouched.
  const std::string before = token_text();

  // No refresh token in the answer.
  google.server.on("POST", "/token", Answer::json(200, R"({"access_token": "at-2"})"));
  EXPECT_EQ(std::string(google_error([] { cloudlink::connect("cid", ""); }).what()),
            "Google không trả refresh token – thử gỡ quyền app trong tài khoản Google rồi kết nối lại.");
  // An access token did arrive, but without a refresh token it must not stay in the cache.
  EXPECT_FALSE(cloudlink::_cache_get().has_value());
  EXPECT_EQ(token_text(), before);

  // The exchange refused: the error of the request.
  google.server.on("POST", "/token", Answer::json(400, R"({"error": "invalid_grant"})"));
  EXPECT_EQ(std::string(google_error([] { cloudlink::connect("cid", ""); }).what()),
            "Google báo lỗi 400: invalid_grant");

  // Storing fails (a secret that cannot be protected): the cache is emptied.
  google.server.on("POST", "/token", Answer::json(200, R"({"access_token": "at-3", "refresh_token": "1//r3"})"));
  cloudlink::_cache_put("old-token", NOW + 3600);
  // "\xc3" is the first byte of a two-byte UTF-8 character with the second missing, so it is not
  // valid text. The exchange has succeeded by then and the failure comes only when storing.
  EXPECT_THROW(cloudlink::connect("cid", "\xc3"), secure::Error);
  // Neither the earlier token nor the new one remains, while the file and its e-mail still
  // describe the old account.
  EXPECT_FALSE(cloudlink::_cache_get().has_value());
  EXPECT_EQ(token_text(), before);
  EXPECT_EQ(cloudlink::account_email(), "old@x");

  // A failing userinfo still connects, with no e-mail.
  google.server.on("GET", "/v1/userinfo", Answer::json(500, "{}"));
  // The token answer set for the storing case still applies, so the account now takes "1//r3". The
  // old e-mail is replaced by an empty one and does not linger beside a different account.
  EXPECT_EQ(cloudlink::connect("cid", "sec"), "");
  EXPECT_EQ(cloudlink::_load()["refresh"], "1//r3");
  EXPECT_EQ(cloudlink::account_email(), "");
  // That answer has no expires_in, yet the token is cached and can be used.
  EXPECT_EQ(cloudlink::_cache_get()->tok, "at-3");
}
