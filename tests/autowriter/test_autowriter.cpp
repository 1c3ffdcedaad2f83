#include "autowriter/autowriter.h"
#include "httpskit/server.h"
#include "https/testing.h"
#include "secure/secure.h"

#include <gtest/gtest.h>

using autowriter::AIError;
using httpskit::Answer;
using jsonio::Json;

namespace {

// The system prompt and a prompt as Python-style ASCII JSON strings.
const std::string SYSTEM_JSON =
    R"("B\u1ea1n l\u00e0 ng\u01b0\u1eddi vi\u1ebft l\u1eddi cho album \u1ea3nh c\u01b0\u1edbi Vi\u1ec7t Nam. )"
    R"(Vi\u1ebft ti\u1ebfng Vi\u1ec7t c\u00f3 d\u1ea5u, tinh t\u1ebf, gi\u00e0u c\u1ea3m x\u00fac, kh\u00f4ng s\u00e1o r\u1ed7ng. )"
    R"(Ch\u1ec9 tr\u1ea3 v\u1ec1 \u0111\u00fang \u0111o\u1ea1n v\u0103n/th\u01a1, kh\u00f4ng gi\u1ea3i th\u00edch, )"
    R"(kh\u00f4ng \u0111\u1eb7t ti\u00eau \u0111\u1ec1, kh\u00f4ng d\u00f9ng markdown.")";
const std::string PROMPT = "Viết 2 câu cho Tuấn & Hà – “mãi mãi” 💍\nxuống dòng";
const std::string PROMPT_JSON =
    R"("Vi\u1ebft 2 c\u00e2u cho Tu\u1ea5n & H\u00e0 \u2013 \u201cm\u00e3i m\u00e3i\u201d \ud83d\udc8d\nxu\u1ed1ng d\u00f2ng")";

Json settings_with(std::initializer_list<std::pair<const char*, const char*>> keys) {
  Json s = Json::object();
  for (const auto& [k, v] : keys) secure::put(s, k, std::string(v));
  return s;
}

// The message of the AIError that `fn` throws, or a note that it threw none.
template <class F>
std::string ai_error_of(F&& fn) {
  try {
    fn();
  } catch (const AIError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("<other error> ") + e.what();
  }
  return "<no error>";
}

}  // namespace

TEST(AutowriterSettings, ProvidersInOrder) {
  const auto& p = autowriter::PROVIDERS();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].first, "claude");
  EXPECT_EQ(p[1].first, "openai");
  EXPECT_EQ(p[2].first, "gemini");
  EXPECT_EQ(p[0].second.name, "Claude (Anthropic)");
  EXPECT_EQ(p[1].second.name, "ChatGPT (OpenAI)");
  EXPECT_EQ(p[2].second.name, "Gemini (Google)");
  EXPECT_EQ(p[2].second.key, "ai_gemini_key");
  EXPECT_EQ(p[1].second.model_key, "ai_openai_model");
  EXPECT_EQ(p[0].second.url, "https://console.anthropic.com/settings/keys");
  EXPECT_EQ(p[1].second.url, "https://platform.openai.com/api-keys");
  EXPECT_EQ(p[2].second.url, "https://aistudio.google.com/app/apikey");
}

TEST(AutowriterSettings, ConfiguredAndDefaultProvider) {
  // Key order in the settings does not matter; unreadable keys count as none.
  Json s = settings_with({{"ai_gemini_key", "g-key"}, {"ai_openai_key", "sk-o"}});
  s["ai_claude_key"] = "dpapi:" + std::string(60, 'A');
  EXPECT_EQ(autowriter::configured(s), (std::vector<std::string>{"openai", "gemini"}));
  s["ai_claude_key"] = "b64:" + std::string("YQ==");
  EXPECT_EQ(autowriter::configured(s), (std::vector<std::string>{"claude", "openai", "gemini"}));

  const struct {
    std::vector<std::pair<const char*, const char*>> keys;
    std::optional<std::string> preferred;
    std::optional<std::string> expected;
  } cases[] = {
      {{{"ai_claude_key", "c"}, {"ai_gemini_key", "g"}}, "gemini", "gemini"},
      {{{"ai_claude_key", "c"}, {"ai_gemini_key", "g"}}, "openai", "claude"},
      {{{"ai_gemini_key", "g"}, {"ai_openai_key", "o"}}, "", "openai"},
      {{{"ai_gemini_key", "g"}}, std::nullopt, "gemini"},
      {{{"ai_gemini_key", "g"}}, "mistral", "gemini"},
      {{{"ai_claude_key", ""}, {"ai_openai_key", "b64:@@"}}, "claude", std::nullopt},
      {{}, "claude", std::nullopt},
  };
  for (const auto& c : cases) {
    Json s2 = Json::object();
    for (const auto& [k, v] : c.keys) s2[k] = v;
    if (c.preferred) s2["ai_provider"] = *c.preferred;
    EXPECT_EQ(autowriter::default_provider(s2), c.expected) << s2.dump();
  }
  EXPECT_EQ(autowriter::default_provider(Json{{"ai_provider", 3}, {"ai_openai_key", "o"}}), "openai");
}

TEST(AutowriterSettings, ModelOverride) {
  const struct {
    Json settings;
    std::string provider, model;
  } cases[] = {
      {Json::object(), "claude", "claude-haiku-5-5"},
      {Json::object(), "openai", "gpt-5-mini"},
      {Json::object(), "gemini", "gemini-2.5-flash"},
      {Json{{"ai_openai_model", "  gpt-x \n"}}, "openai", "gpt-x"},
      {Json{{"ai_claude_model", ""}}, "claude", "claude-haiku-5-5"},
      {Json{{"ai_claude_model", " \t "}}, "claude", "claude-haiku-5-5"},
      {Json{{"ai_gemini_model", nullptr}}, "gemini", "gemini-2.5-flash"},
      {Json{{"ai_gemini_model", "gemini-pro"}, {"ai_claude_model", "other"}}, "gemini", "gemini-pro"},
  };
  for (const auto& c : cases) EXPECT_EQ(autowriter::_model(c.settings, c.provider), c.model) << c.settings.dump();
  EXPECT_THROW(autowriter::_model(Json::object(), "mistral"), std::out_of_range);
}

TEST(AutowriterRequests, ClaudeBodyHeadersAndReply) {
  httpskit::Server server;
  server.on("POST", "/v1/messages",
            Answer::json(200, R"({"id": "m1", "content": [{"type": "text", "text": " Trăm năm "},)"
                              R"( {"type": "image"}, {"type": "text", "text": "hạnh phúc. "}]})"));
  Json s = settings_with({{"ai_claude_key", "sk-ant-xyz"}});
  EXPECT_EQ(autowriter::generate(s, PROMPT), "Trăm năm hạnh phúc.");

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.host, "api.anthropic.com");
  EXPECT_EQ(r.target, "/v1/messages");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("x-api-key"), "sk-ant-xyz");
  EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(r.has_header("Authorization"));
  EXPECT_EQ(r.body, R"({"model": "claude-haiku-5-5", "max_tokens": 600, "system": )" + SYSTEM_JSON +
                        R"(, "messages": [{"role": "user", "content": )" + PROMPT_JSON + "}]}");

  // A named provider, another limit and an override; a null content is empty.
  server.on("POST", "/v1/messages", Answer::json(200, R"({"content": null})"));
  s["ai_claude_model"] = " claude-x ";
  s["ai_openai_key"] = "sk-o";
  EXPECT_EQ(autowriter::generate(s, "a", std::string("claude"), 50), "");
  EXPECT_EQ(server.requests().back().body,
            R"({"model": "claude-x", "max_tokens": 50, "system": )" + SYSTEM_JSON +
                R"(, "messages": [{"role": "user", "content": "a"}]})");
}

TEST(AutowriterRequests, OpenAIBodyHeadersAndReply) {
  httpskit::Server server;
  server.on("POST", "/v1/chat/completions",
            Answer::json(200, R"({"choices": [{"message": {"role": "assistant", "content": "\n Mãi bên nhau \n"}},)"
                              R"( {"message": {"content": "thứ hai"}}]})"));
  Json s = settings_with({{"ai_openai_key", "sk-proj-123"}});
  s["ai_provider"] = "openai";
  EXPECT_EQ(autowriter::generate(s, PROMPT, std::string(""), 999), "Mãi bên nhau");

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.host, "api.openai.com");
  EXPECT_EQ(r.target, "/v1/chat/completions");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("Authorization"), "Bearer sk-proj-123");
  EXPECT_EQ(r.body, R"({"model": "gpt-5-mini", "messages": [{"role": "system", "content": )" + SYSTEM_JSON +
                        R"(}, {"role": "user", "content": )" + PROMPT_JSON + "}]}");

  for (const char* reply : {R"({"choices": []})", R"({})", R"({"choices": [{}]})",
                            R"({"choices": [{"message": {"content": null}}]})"}) {
    server.on("POST", "/v1/chat/completions", Answer::json(200, reply));
    EXPECT_EQ(autowriter::generate(s, "x"), "") << reply;
  }
}

TEST(AutowriterRequests, GeminiBodyPathAndReply) {
  httpskit::Server server;
  server.on("POST", "/v1beta/models/gemini-2.5-flash:generateContent",
            Answer::json(200, R"({"candidates": [{"content": {"parts": [{"text": " Dòng một\n"}, {"x": 1},)"
                              R"( {"text": "dòng hai "}], "role": "model"}}, {"content": {"parts": [{"text": "khác"}]}}]})"));
  Json s = settings_with({{"ai_gemini_key", "AIza-gem"}});
  EXPECT_EQ(autowriter::generate(s, PROMPT, std::nullopt, 123), "Dòng một\ndòng hai");

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.host, "generativelanguage.googleapis.com");
  EXPECT_EQ(r.target, "/v1beta/models/gemini-2.5-flash:generateContent");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("x-goog-api-key"), "AIza-gem");
  EXPECT_EQ(r.target.find("AIza"), std::string::npos);
  EXPECT_EQ(r.body, R"({"systemInstruction": {"parts": [{"text": )" + SYSTEM_JSON +
                        R"(}]}, "contents": [{"role": "user", "parts": [{"text": )" + PROMPT_JSON +
                        R"(}]}], "generationConfig": {"maxOutputTokens": 123}})");

  // The override is trimmed and goes into the path as one encoded segment.
  s["ai_gemini_model"] = "  tuned/m ô?x=1#y ";
  server.on("POST", "/v1beta/models/tuned/m ô?x=1#y:generateContent", Answer::json(200, "{}"));
  server.clear_requests();
  EXPECT_EQ(autowriter::generate(s, "x"), "");
  reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v1beta/models/tuned%2Fm%20%C3%B4%3Fx%3D1%23y:generateContent");

  s["ai_gemini_model"] = "gemini-2.5-flash";
  for (const char* reply : {R"({"candidates": []})", R"({"candidates": [{"content": {}}]})",
                            R"({"candidates": [{"content": {"parts": []}}]})"}) {
    server.on("POST", "/v1beta/models/gemini-2.5-flash:generateContent", Answer::json(200, reply));
    EXPECT_EQ(autowriter::generate(s, "x"), "") << reply;
  }
}

TEST(AutowriterRequests, NothingSentWithoutAKey) {
  httpskit::Server server;
  const std::string msg = ai_error_of([] { autowriter::generate(Json{{"ai_provider", "claude"}}, "x"); });
  EXPECT_EQ(msg, "Chưa có khoá API AI nào. Vào Cài đặt → API / Kết nối để nhập khoá Claude, ChatGPT hoặc Gemini.");
  EXPECT_EQ(ai_error_of([] { autowriter::test_key("claude", " \t\n "); }), "Chưa nhập khoá.");
  EXPECT_TRUE(server.requests().empty());
  // An unknown provider is a caller error, not a message for the user.
  EXPECT_THROW(autowriter::generate(Json{{"ai_claude_key", "k"}}, "x", std::string("mistral")), std::out_of_range);
  EXPECT_TRUE(server.requests().empty());
}

TEST(AutowriterKeyTest, EndpointsHeadersAndCounts) {
  httpskit::Server server;
  server.on("GET", "/v1/models", Answer::json(200, R"({"data": [{"id": "a"}, {"id": "b"}, {"id": "c"}]})"));
  server.on("GET", "/v1beta/models", Answer::json(200, R"({"models": [{"name": "a"}, {"name": "b"}]})"));

  EXPECT_EQ(autowriter::test_key("claude", "  sk-ant-1 \n"), "Khoá hợp lệ ✓ (3 model khả dụng)");
  EXPECT_EQ(autowriter::test_key("openai", "sk-2"), "Khoá hợp lệ ✓ (3 model khả dụng)");
  EXPECT_EQ(autowriter::test_key("gemini", "\tAIza-3 "), "Khoá hợp lệ ✓ (2 model khả dụng)");
  EXPECT_EQ(autowriter::test_key("something", "AIza-4"), "Khoá hợp lệ ✓ (2 model khả dụng)");

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
  EXPECT_EQ(reqs[0].host, "api.anthropic.com");
  EXPECT_EQ(reqs[0].target, "/v1/models");
  EXPECT_EQ(reqs[0].header("x-api-key"), "sk-ant-1");
  EXPECT_EQ(reqs[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(reqs[1].host, "api.openai.com");
  EXPECT_EQ(reqs[1].target, "/v1/models");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer sk-2");
  EXPECT_FALSE(reqs[1].has_header("x-api-key"));
  EXPECT_EQ(reqs[2].host, "generativelanguage.googleapis.com");
  EXPECT_EQ(reqs[2].target, "/v1beta/models");
  EXPECT_EQ(reqs[2].header("x-goog-api-key"), "AIza-3");
  EXPECT_EQ(reqs[3].host, "generativelanguage.googleapis.com");
  EXPECT_EQ(reqs[3].header("x-goog-api-key"), "AIza-4");

  for (const char* reply : {"{}", R"({"data": [], "models": []})", R"({"data": null})", R"({"object": "list"})"}) {
    server.on("GET", "/v1/models", Answer::json(200, reply));
    EXPECT_EQ(autowriter::test_key("openai", "k"), "Khoá hợp lệ ✓ (0 model khả dụng)") << reply;
  }
  server.on("GET", "/v1/models", Answer::json(200, R"({"data": [], "models": [1]})"));
  EXPECT_EQ(autowriter::test_key("claude", "k"), "Khoá hợp lệ ✓ (1 model khả dụng)");
}

TEST(AutowriterErrors, StatusMessages) {
  httpskit::Server server;
  const struct {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {403, R"({"error": {"type": "permission_error", "message": "Không đủ quyền"}})",
       "Khoá API không hợp lệ hoặc không có quyền (403). Không đủ quyền"},
      {401, "<html>Unauthorized</html>", "Khoá API không hợp lệ hoặc không có quyền (401). "},
      {401, "", "Khoá API không hợp lệ hoặc không có quyền (401). "},
      {401, R"(["error"])", "Khoá API không hợp lệ hoặc không có quyền (401). "},
      {429, R"({"error": {"message": "rate limited"}})",
       "Hết hạn mức / gọi quá nhanh (429). Kiểm tra tài khoản nhà cung cấp."},
      {500, R"({"error": "máy chủ hỏng"})", "Lỗi 500: máy chủ hỏng"},
      {500, R"({"detail": "x"})", "Lỗi 500: {}"},
      {503, R"({"error": {"code": 503, "status": "UNAVAILABLE"}})",
       R"(Lỗi 503: {"code": 503, "status": "UNAVAILABLE"})"},
      {400, R"({"error": {"message": 42}})", "Lỗi 400: 42"},
      {404, R"({"error": 7})", "Lỗi 404: 7"},
      {400, "not json", "Lỗi 400: "},
      {400, "{\"error\": \"\xff\"}", "Lỗi 400: "},
      {302, "", "Lỗi 302: "},
  };
  const Json s = settings_with({{"ai_gemini_key", "AIza-key"}});
  for (const auto& c : cases) {
    server.on("POST", "/v1beta/models/gemini-2.5-flash:generateContent",
              Answer{c.status, {{"Content-Type", "application/json"}}, c.body});
    EXPECT_EQ(ai_error_of([&] { autowriter::generate(s, "x"); }), c.message) << c.status << " " << c.body;
    server.on("GET", "/v1beta/models", Answer{c.status, {{"Content-Type", "application/json"}}, c.body});
    EXPECT_EQ(ai_error_of([&] { autowriter::test_key("gemini", "k"); }), c.message) << c.status << " " << c.body;
  }
}

TEST(AutowriterErrors, KeysNeverInMessages) {
  httpskit::Server server;
  server.on("GET", "/v1/models",
            Answer::json(401, R"({"error": {"message": "Incorrect API key provided: sk-secret-9876. Again sk-secret-9876"}})"));
  EXPECT_EQ(ai_error_of([] { autowriter::test_key("openai", "sk-secret-9876"); }),
            "Khoá API không hợp lệ hoặc không có quyền (401). Incorrect API key provided: ***. Again ***");
  EXPECT_EQ(ai_error_of([] { autowriter::test_key("claude", "sk-secret-9876"); }),
            "Khoá API không hợp lệ hoặc không có quyền (401). Incorrect API key provided: ***. Again ***");
  server.on("POST", "/v1beta/models/gemini-2.5-flash:generateContent",
            Answer::json(500, R"({"error": "bad key AIza-secret"})"));
  const Json s = settings_with({{"ai_gemini_key", "AIza-secret"}});
  EXPECT_EQ(ai_error_of([&] { autowriter::generate(s, "x"); }), "Lỗi 500: bad key ***");
}

TEST(AutowriterErrors, KeysWithOuterBlanksNeverInMessages) {
  // A key kept in a clear form may carry blanks around it; the server sees
  // the header value without them and echoes that back.
  const struct {
    const char* provider;
    const char* path;
    const char* setting;
    const char* header;
    const char* stored;
    const char* key;
    const char* echoed;
  } cases[] = {
      {"claude", "/v1/messages", "ai_claude_key", "x-api-key", "  sk-ant-secret-1 ", "sk-ant-secret-1", "***"},
      {"openai", "/v1/chat/completions", "ai_openai_key", "Authorization", " sk-proj-secret-2\t", "sk-proj-secret-2",
       "Bearer  ***"},
      {"gemini", "/v1beta/models/gemini-2.5-flash:generateContent", "ai_gemini_key", "x-goog-api-key",
       "\tAIza-secret-3  ", "AIza-secret-3", "***"},
  };
  for (const auto& c : cases) {
    httpskit::Server server;
    const std::string header = c.header;
    server.on("POST", c.path, [header](const httpskit::Request& r) {
      return Answer::json(401, Json{{"error", {{"message", "Incorrect API key provided: " + r.header(header)}}}}.dump());
    });
    const Json s = Json{{c.setting, c.stored}};
    const std::string msg = ai_error_of([&] { autowriter::generate(s, "x", std::string(c.provider)); });
    EXPECT_EQ(msg, std::string("Khoá API không hợp lệ hoặc không có quyền (401). Incorrect API key provided: ") +
                       c.echoed)
        << c.provider;
    EXPECT_EQ(msg.find(c.key), std::string::npos) << c.provider;
  }
}

TEST(AutowriterErrors, NotConnected) {
  {
    https::test_hooks::reset();
    https::test_hooks::add_ca_file(httpskit::ca_file());
    https::test_hooks::connect_to("api.openai.com", httpskit::closed_port());
    const std::string msg = ai_error_of([] { autowriter::test_key("openai", "sk-never-shown"); });
    EXPECT_EQ(msg.rfind("Không kết nối được: ", 0), 0u) << msg;
    EXPECT_GT(msg.size(), std::string("Không kết nối được: ").size());
    EXPECT_EQ(msg.find("sk-never-shown"), std::string::npos);
    https::test_hooks::reset();
  }
  {
    // A certificate that does not verify is no connection either.
    httpskit::Server untrusted(httpskit::Server::Trust::Untrusted);
    untrusted.on("POST", "/v1/messages", Answer::json(200, R"({"content": []})"));
    const Json s = settings_with({{"ai_claude_key", "sk-ant"}});
    const std::string msg = ai_error_of([&] { autowriter::generate(s, "x"); });
    EXPECT_EQ(msg.rfind("Không kết nối được: ", 0), 0u) << msg;
    EXPECT_TRUE(untrusted.requests().empty());
  }
}

TEST(AutowriterErrors, FailuresAfterSendingAreNotAIErrors) {
  httpskit::Server server;
  const Json s = settings_with({{"ai_openai_key", "sk-o"}});
  Answer dropped = Answer::json(200, R"({"choices": []})");
  dropped.drop = true;
  for (const Answer& a : {dropped, Answer::json(200, "not json"), Answer::json(200, R"(["a"])"),
                          Answer{200, {{"Content-Type", "application/json"}}, "{\"choices\": \"\xc3\"}"}}) {
    server.on("POST", "/v1/chat/completions", a);
    bool general = false;
    try {
      autowriter::generate(s, "x");
    } catch (const AIError& e) {
      ADD_FAILURE() << "AIError: " << e.what();
    } catch (const std::exception& e) {
      general = std::string(e.what()).size() > 0;
    }
    EXPECT_TRUE(general) << a.body;
  }
  server.on("POST", "/v1/chat/completions", dropped);
  EXPECT_THROW(autowriter::generate(s, "x"), https::AfterSend);
}

TEST(AutowriterRequests, PostHeadersAndNamedProviderWithoutKey) {
  httpskit::Server server;
  server.on("PUT", "/v1/models", Answer::json(200, R"({"ok": true})"));
  const Json reply = autowriter::_post("https://api.openai.com/v1/models", Json{{"a", "ă"}},
                                       {{"content-type", "text/plain"}, {"X-Extra", "1"}}, "PUT", 5);
  EXPECT_EQ(reply, (Json{{"ok", true}}));
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  int content_types = 0;
  for (const auto& [name, value] : reqs[0].headers)
    if (QString::fromStdString(name).compare("Content-Type", Qt::CaseInsensitive) == 0) ++content_types;
  EXPECT_EQ(content_types, 1);
  EXPECT_EQ(reqs[0].header("Content-Type"), "text/plain");
  EXPECT_EQ(reqs[0].header("X-Extra"), "1");
  EXPECT_EQ(reqs[0].body, R"({"a": "\u0103"})");

  // A provider named by the caller is asked even without a key.
  server.on("POST", "/v1beta/models/gemini-2.5-flash:generateContent", Answer::json(401, "{}"));
  EXPECT_EQ(ai_error_of([] { autowriter::generate(Json::object(), "x", std::string("gemini")); }),
            "Khoá API không hợp lệ hoặc không có quyền (401). {}");
  reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].header("x-goog-api-key"), "");
}
