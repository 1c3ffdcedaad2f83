/*
 * Tests the account side of cloudlink: the token file, the HTTP call under every request,
 * refreshing access tokens, disconnecting and reading client files. Requests meant for Google's
 * hosts end at a Server that gives prepared answers and records what it received. Two pieces of
 * state outlast a single call, the token file with the refresh token and the in-memory cache with
 * the access token, and most tests set one or both and then check what is left of them. The clock
 * is fixed, so expiry times can be compared exactly.
 */
#include "cloudlink/cloudlink.h"
#include "cloudlink/testing.h"
#include "httpskit/server.h"
#include "https/testing.h"
#include "secure/secure.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

using cloudlink::GoogleError;
using cloudlink::Json;
using httpskit::Answer;
using httpskit::Server;

namespace {

// Full text of the error when no account is stored. The tests compare it whole, so a change of
// wording in cloudlink has to be made here too.
const std::string NOT_CONNECTED = "Chưa kết nối tài khoản Google (Cài đặt → API / Kết nối).";
// Full text of the error when the token endpoint refuses the refresh token.
const std::string EXPIRED = "Phiên đăng nhập Google đã hết hạn hoặc bị thu hồi – hãy kết nối lại.";
const double NOW = 1000000.0;

// Removes the token file and empties the cache before and after each test, since both are shared
// by all tests in the process.
class Cloudlink : public ::testing::Test {
 protected:
  void SetUp() override {
    QFile::remove(cloudlink::TOKEN_FILE());
    cloudlink::_reset_cache();
    cloudlink::test_hooks::set_clock([] { return NOW; });
  }
  void TearDown() override {
    cloudlink::test_hooks::set_clock({});
    cloudlink::_reset_cache();
    QFile::remove(cloudlink::TOKEN_FILE());
  }
  // Stores an account but no access token, so the next call that needs one must ask the token
  // endpoint. The slashes and the space in the values make URL encoding visible in the requests.
  static void store_account() {
    cloudlink::_store(Json{{"client_id", "cid.apps"},
                           {"secret", "sek ret"},
                           {"refresh", "1//r-tok/1"},
                           {"email", "ảnh@studio.vn"}});
  }
  // The file as it lies on disk, still protected, where _load() would give the revealed values.
  static std::string token_file_text() { return fixtures::read_all(cloudlink::TOKEN_FILE()); }
};

// Runs `fn` and returns the GoogleError it throws. With no exception or another type it records a
// failure and returns an empty error, so the caller's checks still run.
GoogleError google_error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const GoogleError& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a GoogleError: " << e.what();
    return GoogleError("");
  }
  ADD_FAILURE() << "no exception";
  return GoogleError("");
}

// Only the permission bits of the file, without its type, so they compare directly with a value
// like 0600.
mode_t mode_of(const QString& path) {
  struct stat st{};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 0777;
}

}  // namespace

TEST_F(Cloudlink, TokenFileIsOneProtectedLineReadBackRevealed) {
  // A file left readable by others is made owner-only when it is replaced.
  fixtures::write_all(cloudlink::TOKEN_FILE(), "{}");
  ::chmod(QFile::encodeName(cloudlink::TOKEN_FILE()).constData(), 0644);
  store_account();

  const std::string text = token_file_text();
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("\"email\": \"ảnh@studio.vn\""), std::string::npos) << text;
  // Searching for a fragment of each secret also finds one that was written only in part.
  EXPECT_EQ(text.find("r-tok"), std::string::npos) << "refresh token in clear";
  EXPECT_EQ(text.find("sek ret"), std::string::npos) << "client secret in clear";
  // Fixes the order of the first fields and the "dpapi:" mark in front of a protected value. The
  // client id stays readable.
  EXPECT_EQ(text.rfind("{\"client_id\": \"cid.apps\", \"secret\": \"dpapi:", 0), 0u) << text;
  EXPECT_EQ(mode_of(cloudlink::TOKEN_FILE()), 0600u);

  // Reading back has to return the very values that were stored, slashes and space included.
  const Json d = cloudlink::_load();
  EXPECT_EQ(d["refresh"], "1//r-tok/1");
  EXPECT_EQ(d["secret"], "sek ret");
  EXPECT_EQ(d["client_id"], "cid.apps");
  EXPECT_TRUE(cloudlink::connected());
  EXPECT_EQ(cloudlink::account_email(), "ảnh@studio.vn");

  // A new file is owner-only too.
  QFile::remove(cloudlink::TOKEN_FILE());
  store_account();
  EXPECT_EQ(mode_of(cloudlink::TOKEN_FILE()), 0600u);
}

TEST_F(Cloudlink, UnreadableTokenFilesMeanNotConnected) {
  // No content, no JSON, an array, a protected value that cannot be revealed, a refresh token that
  // is a number, and none at all. The last entry must be one with an email, because the check
  // after the loop reads the file it leaves behind.
  const std::vector<std::string> files = {
      "", "not json", "[1, 2]", "{\"refresh\": \"dpapi:AAAA\", \"email\": \"a@b\"}",
      "{\"refresh\": 5}", "{\"email\": \"a@b\"}"};
  for (const auto& content : files) {
    fixtures::write_all(cloudlink::TOKEN_FILE(), content);
    EXPECT_FALSE(cloudlink::connected()) << content;
    const Json d = cloudlink::_load();
    // _load() may give up with an empty object or return what it could read. In the second case
    // both secrets must be there as empty strings.
    if (!d.empty()) {
      EXPECT_EQ(d["refresh"], "") << content;
      EXPECT_EQ(d["secret"], "") << content;
    }
  }
  // The email needs no revealing, so it is still shown for an account that is not connected.
  EXPECT_EQ(cloudlink::account_email(), "a@b");
  QFile::remove(cloudlink::TOKEN_FILE());
  EXPECT_TRUE(cloudlink::_load().empty());
  EXPECT_EQ(cloudlink::account_email(), "");
}

TEST_F(Cloudlink, FailedProtectionLeavesTheTokenFileAsItWas) {
  store_account();
  const std::string before = token_file_text();
  // The refresh token is not valid UTF-8, which makes protecting it fail. The old file must
  // survive, so both secrets have to be protected before the file is touched.
  EXPECT_THROW(cloudlink::_store(Json{{"client_id", "x"}, {"secret", "ok"}, {"refresh", "\xff\xfe"}}),
               secure::Error);
  EXPECT_EQ(token_file_text(), before);
  QFile::remove(cloudlink::TOKEN_FILE());
  // Now the secret fails, with a lone first byte of a two-byte character, and there is no old
  // file. None may appear, not even an empty one.
  EXPECT_THROW(cloudlink::_store(Json{{"client_id", "x"}, {"secret", "\xc3"}, {"refresh", "ok"}}),
               secure::Error);
  EXPECT_FALSE(QFile::exists(cloudlink::TOKEN_FILE()));
}

TEST_F(Cloudlink, ErrorStatusesBecomeGoogleErrorsWithASummary) {
  Server server;
  const std::string html = "<html><body>" + std::string(300, 'x') + "</body></html>";
  // "ế" is three bytes; cut after its first or second byte at 200, the
  // unfinished character becomes one U+FFFD.
  const std::string cut = std::string(199, 'a') + "ế tail";
  // Here the first two bytes of "ế" fall within the 200, at 199 and 200, and still give a single
  // U+FFFD.
  const std::string cut2 = std::string(198, 'a') + "ế tail";
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string bom_page = "\xEF\xBB\xBF<html>Lỗi</html>";
  // The summary is the message inside "error" if there is one, otherwise the value of "error"
  // itself, written as JSON when it is not a string. An object without "error" gives "{}". A body
  // that is no object is used as text, up to 200 bytes. In the row with invalid bytes, C0 and AF
  // become one U+FFFD each, while the unfinished F0 9F 98 becomes one in all. A 302 is reported
  // like an error and not followed.
  struct Case {
    int status;
    std::string body;
    std::string summary;
  } cases[] = {
      {404, R"({"error": {"code": 404, "message": "File not found: abc"}})", "File not found: abc"},
      {400, R"({"error": "invalid_grant", "error_description": "Bad"})", "invalid_grant"},
      {500, R"({"detail": "x"})", "{}"},
      {403, R"({"error": {"code": 403}})", R"({"code": 403})"},
      {409, R"({"error": 7})", "7"},
      {502, html, html.substr(0, 200)},
      {503, cut, std::string(199, 'a') + fffd},
      {503, cut2, std::string(198, 'a') + fffd},
      {500, "x\xC0\xAFy\xF0\x9F\x98z", "x" + fffd + fffd + "y" + fffd + "z"},
      {502, bom_page, bom_page},
      {400, "[1, 2]", "[1, 2]"},
      {302, "", ""},
  };
  for (const auto& c : cases) {
    server.on("GET", "/drive/v3/files", Answer::json(c.status, c.body));
    // The last argument turns authorization off, so no account is needed.
    const GoogleError e = google_error_of([] {
      cloudlink::_http("GET", std::string(cloudlink::DRIVE) + "/files", std::nullopt,
                       std::nullopt, std::nullopt, false);
    });
    EXPECT_EQ(std::string(e.what()), "Google báo lỗi " + std::to_string(c.status) + ": " + c.summary);
    EXPECT_EQ(e.code, std::optional<int>(c.status));
  }
}

TEST_F(Cloudlink, SuccessfulAnswersAreJsonOnlyWhenTheyStartAsJson) {
  Server server;
  // The first byte decides: one leading space is enough for valid JSON to be left unparsed.
  // Whatever happens to `json`, the body must be in `bytes` unchanged.
  struct Case {
    int status;
    std::string body;
    bool json;
  } cases[] = {
      {200, R"({"id": "f1"})", true}, {201, "[1, 2]", true},      {204, "", false},
      {200, R"( {"id": "f1"})", false}, {200, "plain", false},
  };
  for (const auto& c : cases) {
    server.on("GET", "/drive/v3/files", Answer::json(c.status, c.body));
    const auto r = cloudlink::_http("GET", std::string(cloudlink::DRIVE) + "/files", std::nullopt,
                                    std::nullopt, std::nullopt, false);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.bytes, c.body);
    // Ends the test before an empty `json` could be dereferenced below.
    ASSERT_EQ(r.json.has_value(), c.json) << c.body;
    if (c.json) {
      EXPECT_EQ(*r.json, Json::parse(c.body));
    }
  }
  // Looks like JSON but is not: the reader's error, not a GoogleError.
  server.on("GET", "/drive/v3/files", Answer::json(200, "{broken"));
  try {
    cloudlink::_http("GET", std::string(cloudlink::DRIVE) + "/files", std::nullopt, std::nullopt,
                     std::nullopt, false);
    ADD_FAILURE() << "no exception";
  } catch (const GoogleError&) {
    ADD_FAILURE() << "GoogleError for a broken JSON body";
  } catch (const std::runtime_error& e) {
    // The parser's message must not quote the answer, which may hold private data.
    EXPECT_EQ(std::string(e.what()).find("broken"), std::string::npos);
  }
}

TEST_F(Cloudlink, ResumeIncompleteIsAResultNotARedirect) {
  Server server;
  Answer a;
  a.status = 308;
  // The Location is bait: following it would send a second request, which the count at the end
  // would show. Range tells an uploader how much has arrived, here bytes 0 to 8388607, which is 8
  // MiB.
  a.headers = {{"Range", "bytes=0-8388607"}, {"Location", "https://www.googleapis.com/elsewhere"}};
  a.body = "{}";
  server.on("PUT", "/upload/drive/v3/files", a);
  const auto r = cloudlink::_http("PUT", std::string(cloudlink::UPLOAD) + "?upload_id=u1",
                                  std::string(16, 'b'),
                                  https::Headers{{"Content-Range", "bytes 0-15/32"}}, std::nullopt,
                                  false);
  EXPECT_EQ(r.status, 308);
  EXPECT_EQ(https::header(r.headers, "range"), "bytes=0-8388607");
  EXPECT_EQ(r.bytes, "{}");
  // The body "{}" would be parsed in a 200 answer; with a 308 it stays as bytes only.
  EXPECT_FALSE(r.json.has_value());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Cloudlink, JsonReplacesDataAndContentTypeAndAuthAddsTheBearer) {
  Server server;
  server.on("POST", "/calendar/v3/calendars/primary/events", Answer::json(200, "{}"));
  // A cached token lets the call authorize itself without a stored account.
  cloudlink::_cache_put("cached-token", NOW + 3600);
  // The content type is in lower case on purpose: it has to be replaced by the JSON one although
  // the spelling differs.
  const https::Headers given = {{"content-type", "text/plain"}, {"X-Keep", "1"}};
  cloudlink::_http("POST", cloudlink::CAL, std::string("raw data"), given,
                   Json{{"summary", "Cưới"}, {"n", 1}});
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "{\"summary\": \"C\\u01b0\\u1edbi\", \"n\": 1}");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json; charset=UTF-8");
  EXPECT_EQ(reqs[0].header("X-Keep"), "1");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer cached-token");
  EXPECT_EQ(given.size(), 2u);

  // Without auth: no Authorization, and the cache is never consulted (there
  // is no account, so asking it would fail).
  cloudlink::_reset_cache();
  server.clear_requests();
  EXPECT_NO_THROW(cloudlink::_http("POST", cloudlink::CAL, std::string("a=1"), std::nullopt,
                                   std::nullopt, false));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(server.requests()[0].has_header("Authorization"));
  // The request must not have put a token into the cache either.
  EXPECT_FALSE(cloudlink::_cache_get().has_value());
}

TEST_F(Cloudlink, AccessTokenRefreshesWhenSixtySecondsOrLessRemain) {
  Server server;
  store_account();
  server.on("POST", "/token", Answer::json(200, R"({"access_token": "fresh", "expires_in": 120,
                                                    "refresh_token": "ignored"})"));
  // 61 seconds left is just enough: the cached token is returned and nothing is sent.
  cloudlink::_cache_put("old", NOW + 61);
  EXPECT_EQ(cloudlink::access_token(), "old");
  EXPECT_TRUE(server.requests().empty());

  // At exactly 60 seconds the token counts as used up, so the limit itself belongs to the
  // refreshing side.
  cloudlink::_cache_put("old", NOW + 60);
  EXPECT_EQ(cloudlink::access_token(), "fresh");
  const auto reqs = server.requests("POST", "/token");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].host, "oauth2.googleapis.com");
  // Form encoding turns the space into "+" and each "/" into %2F, so "1//r-tok/1" is sent as
  // 1%2F%2Fr-tok%2F1.
  EXPECT_EQ(reqs[0].body,
            "client_id=cid.apps&client_secret=sek+ret&refresh_token=1%2F%2Fr-tok%2F1"
            "&grant_type=refresh_token");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // The refresh is what obtains an access token, so it cannot carry one itself.
  EXPECT_FALSE(reqs[0].has_header("Authorization"));
  const auto cached = cloudlink::_cache_get();
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->tok, "fresh");
  // Expiry is the fixed clock plus expires_in: 1000000 + 120.
  EXPECT_DOUBLE_EQ(cached->exp, NOW + 120);
  // The stored refresh token stays.
  EXPECT_EQ(cloudlink::_load()["refresh"], "1//r-tok/1");

  // One refresh serves the calls that follow.
  EXPECT_EQ(cloudlink::access_token(), "fresh");
  // The fresh token has 120 seconds left, more than 60, so the second call is served from the
  // cache.
  EXPECT_EQ(server.requests("POST", "/token").size(), 1u);
}

TEST_F(Cloudlink, RefreshWithoutExpiryKeepsTheTokenAnHour) {
  Server server;
  store_account();
  server.on("POST", "/token", Answer::json(200, R"({"access_token": "t2"})"));
  EXPECT_EQ(cloudlink::access_token(), "t2");
  // Without expires_in a lifetime of 3600 seconds is assumed.
  EXPECT_DOUBLE_EQ(cloudlink::_cache_get()->exp, NOW + 3600);
}

TEST_F(Cloudlink, RefreshFailuresByStatus) {
  Server server;
  store_account();
  // 400 and 401 mean that the refresh token is no longer accepted; they give the "connect again"
  // message and no code. Other statuses keep their code and the server's summary, since the
  // sign-in may still be good.
  struct Case {
    int status;
    std::string body;
    std::string message;
    std::optional<int> code;
  } cases[] = {
      {400, R"({"error": "invalid_grant"})", EXPIRED, std::nullopt},
      {401, R"({"error": {"message": "Unauthorized"}})", EXPIRED, std::nullopt},
      {500, R"({"error": "backend"})", "Google báo lỗi 500: backend", 500},
      {403, R"({"error": {"message": "nope"}})", "Google báo lỗi 403: nope", 403},
  };
  for (const auto& c : cases) {
    server.on("POST", "/token", Answer::json(c.status, c.body));
    const GoogleError e = google_error_of([] { cloudlink::access_token(); });
    EXPECT_EQ(std::string(e.what()), c.message);
    EXPECT_EQ(e.code, c.code);
    // A failed refresh must leave nothing behind that a later call could take for a token.
    EXPECT_FALSE(cloudlink::_cache_get().has_value());
  }
}

TEST_F(Cloudlink, NoStoredAccountSendsNothing) {
  Server server;
  const GoogleError e = google_error_of([] { cloudlink::access_token(); });
  EXPECT_EQ(std::string(e.what()), NOT_CONNECTED);
  // No code, because no answer was received: callers can tell this from an HTTP error.
  EXPECT_FALSE(e.code.has_value());
  // _http with auth stops before sending.
  const GoogleError e2 =
      google_error_of([] { cloudlink::_http("GET", std::string(cloudlink::DRIVE) + "/files"); });
  EXPECT_EQ(std::string(e2.what()), NOT_CONNECTED);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Cloudlink, UnsentRequestsAreGoogleErrorsLaterFailuresAreNot) {
  store_account();
  {
    // Nothing listens where the token endpoint is sent.
    https::test_hooks::connect_to("oauth2.googleapis.com", httpskit::closed_port());
    const GoogleError e = google_error_of([] { cloudlink::access_token(); });
    EXPECT_EQ(std::string(e.what()).rfind("Không kết nối được Google: ", 0), 0u) << e.what();
    EXPECT_FALSE(e.code.has_value());
    // Lifts the redirection to the closed port before the next block sets up its own server.
    https::test_hooks::reset();
  }
  {
    // The certificate is refused during the handshake, before any request is written, so the
    // server has recorded none.
    Server untrusted(Server::Trust::Untrusted);
    const GoogleError e = google_error_of([] { cloudlink::access_token(); });
    EXPECT_EQ(std::string(e.what()).rfind("Không kết nối được Google: ", 0), 0u) << e.what();
    // The message has to name the certificate, so that this case can be told from a plain
    // connection failure.
    EXPECT_NE(std::string(e.what()).find("chứng chỉ"), std::string::npos) << e.what();
    EXPECT_TRUE(untrusted.requests().empty());
  }
  {
    Server server;
    Answer hang;
    hang.hang = true;
    server.on("GET", "/drive/v3/files", hang);
    // The request has arrived but no answer comes. As the server may already have acted on it, the
    // failure has a type of its own and is not reported as "could not connect".
    EXPECT_THROW(cloudlink::_http("GET", std::string(cloudlink::DRIVE) + "/files", std::nullopt,
                                  std::nullopt, std::nullopt, false, 1),
                 https::AfterSend);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST_F(Cloudlink, MessagesNeverCarryTheSecretsOfTheRequest) {
  Server server;
  store_account();
  // The server repeats both stored secrets in its error message, and neither may reach the text
  // that is shown.
  server.on("POST", "/token",
            Answer::json(500, R"({"error": {"message": "bad refresh_token 1//r-tok/1 for sek ret"}})"));
  const GoogleError e = google_error_of([] { cloudlink::access_token(); });
  EXPECT_EQ(std::string(e.what()).find("r-tok"), std::string::npos) << e.what();
  EXPECT_EQ(std::string(e.what()).find("sek ret"), std::string::npos) << e.what();

  cloudlink::_cache_put("ya29.secret-access", NOW + 3600);
  // The same for an access token in an answer that is plain text. The 401 keeps its code here:
  // only at the token endpoint does it mean an expired sign-in.
  server.on("GET", "/drive/v3/files", Answer::json(401, "token ya29.secret-access is bad"));
  const GoogleError e2 =
      google_error_of([] { cloudlink::_http("GET", std::string(cloudlink::DRIVE) + "/files"); });
  EXPECT_EQ(std::string(e2.what()).find("ya29.secret-access"), std::string::npos) << e2.what();
  EXPECT_EQ(e2.code, std::optional<int>(401));
}

TEST_F(Cloudlink, DisconnectRevokesDeletesAndEmptiesTheCache) {
  Server server;
  store_account();
  cloudlink::_cache_put("tok", NOW + 3600);
  server.on("POST", "/revoke", Answer::json(200, "{}"));
  cloudlink::disconnect();
  const auto reqs = server.requests("POST", "/revoke");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].host, "oauth2.googleapis.com");
  // Revoked is the refresh token, not the cached access token "tok".
  EXPECT_EQ(reqs[0].body, "token=1%2F%2Fr-tok%2F1");
  EXPECT_FALSE(reqs[0].has_header("Authorization"));
  EXPECT_FALSE(QFile::exists(cloudlink::TOKEN_FILE()));
  EXPECT_FALSE(cloudlink::_cache_get().has_value());
  EXPECT_FALSE(cloudlink::connected());

  // An error answer is ignored too.
  store_account();
  // Disconnecting must work locally even when Google refuses the revocation, for example because
  // the token was already invalid.
  server.on("POST", "/revoke", Answer::json(400, R"({"error": "invalid_token"})"));
  EXPECT_NO_THROW(cloudlink::disconnect());
  EXPECT_FALSE(QFile::exists(cloudlink::TOKEN_FILE()));

  // Without a stored refresh token nothing is sent.
  server.clear_requests();
  cloudlink::_cache_put("tok", NOW + 3600);
  // A file without a refresh token leaves nothing to revoke, but the file and the cached token
  // still have to go.
  fixtures::write_all(cloudlink::TOKEN_FILE(), R"({"client_id": "c", "email": "e"})");
  cloudlink::disconnect();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(QFile::exists(cloudlink::TOKEN_FILE()));
  EXPECT_FALSE(cloudlink::_cache_get().has_value());
}

TEST_F(Cloudlink, DisconnectWithoutNetworkStillEndsTheConnection) {
  store_account();
  cloudlink::_cache_put("tok", NOW + 3600);
  // The revocation cannot even be sent. That must neither throw nor keep the file or the cache
  // alive.
  https::test_hooks::connect_to("oauth2.googleapis.com", httpskit::closed_port());
  EXPECT_NO_THROW(cloudlink::disconnect());
  https::test_hooks::reset();
  EXPECT_FALSE(QFile::exists(cloudlink::TOKEN_FILE()));
  EXPECT_FALSE(cloudlink::_cache_get().has_value());
}

TEST_F(Cloudlink, RefreshOvertakenByDisconnectOrSignInIsNotUsed) {
  Server server;
  store_account();
  // The handler runs while access_token() waits for its answer, which puts the reset exactly
  // between request and reply.
  server.on("POST", "/token", [](const httpskit::Request&) {
    cloudlink::_reset_cache();  // what disconnect does meanwhile
    return Answer::json(200, R"({"access_token": "stale", "expires_in": 3600})");
  });
  // The cache was empty before the reset as well, so comparing contents would show no change; the
  // reset itself has to be noticed. The stale token is dropped although the account file is still
  // there.
  const GoogleError e = google_error_of([] { cloudlink::access_token(); });
  EXPECT_EQ(std::string(e.what()), NOT_CONNECTED);
  EXPECT_FALSE(cloudlink::_cache_get().has_value());

  // A sign-in that filled the cache meanwhile wins over the older refresh.
  server.on("POST", "/token", [](const httpskit::Request&) {
    cloudlink::_cache_put("signed-in", NOW + 3600);
    return Answer::json(200, R"({"access_token": "stale", "expires_in": 3600})");
  });
  // The caller receives the newer token from the cache, and the late answer must not overwrite it.
  EXPECT_EQ(cloudlink::access_token(), "signed-in");
  EXPECT_EQ(cloudlink::_cache_get()->tok, "signed-in");
}

TEST_F(Cloudlink, ClientFileSections) {
  fixtures::TempDir dir;
  // "installed" comes before "web", an "installed" section without content falls through to "web",
  // and without sections the top level is read. Spaces around the values are kept. A missing
  // secret is no error and reads as "".
  struct Case {
    std::string json;
    std::string id, secret;
  } cases[] = {
      {R"({"installed": {"client_id": "i1", "client_secret": "s1"}, "web": {"client_id": "w"}})",
       "i1", "s1"},
      {R"({"installed": {}, "web": {"client_id": "w1", "client_secret": "ws"}})", "w1", "ws"},
      {R"({"client_id": " top ", "client_secret": " s "})", " top ", " s "},
      {R"({"installed": {"client_id": "i2"}})", "i2", ""},
  };
  for (const auto& c : cases) {
    fixtures::write_all(dir.file("c.json"), c.json);
    const auto [id, secret] = cloudlink::load_client_json(dir.file("c.json"));
    EXPECT_EQ(id, c.id) << c.json;
    EXPECT_EQ(secret, c.secret) << c.json;
  }
  // Without a client id the file is of no use, whether the id is missing, empty or there is no
  // section at all. Each case gives the same message.
  for (const std::string json : {R"({"installed": {"client_secret": "s"}})",
                                 R"({"web": {"client_id": ""}})", "{}"}) {
    fixtures::write_all(dir.file("c.json"), json);
    const GoogleError e = google_error_of([&] { cloudlink::load_client_json(dir.file("c.json")); });
    EXPECT_EQ(std::string(e.what()),
              "File không có client_id (cần loại OAuth client “Desktop app”).");
    EXPECT_FALSE(e.code.has_value());
  }
  // Broken, non-object and missing files are not GoogleErrors.
  for (const std::string json : {"{nope", "[1]"}) {
    fixtures::write_all(dir.file("c.json"), json);
    try {
      cloudlink::load_client_json(dir.file("c.json"));
      ADD_FAILURE() << "accepted " << json;
    } catch (const GoogleError&) {
      ADD_FAILURE() << "GoogleError for " << json;
    } catch (const std::exception&) {
    }
  }
  // A missing file must throw and not read as an empty client.
  EXPECT_THROW(cloudlink::load_client_json(dir.file("missing.json")), std::runtime_error);
}
