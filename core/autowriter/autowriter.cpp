/*
 * Builds a provider-specific request, sends it over HTTPS and reduces the JSON reply to plain text
 * or a model count. The provider table supplies the settings names and default models, and its
 * order decides the fall-back choice. Text generation picks a provider, then its key and model,
 * and passes the body to _post, which also serves the key check. _post turns error statuses into
 * AIError with the sent keys masked. Replies are read through helpers that treat missing or
 * wrongly typed members as empty, so an unexpected object yields empty text rather than a type
 * error.
 */
#include "autowriter/autowriter.h"

#include "https/https.h"
#include "secure/secure.h"
#include "support/text.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <algorithm>

namespace autowriter {

namespace {

const char* const SYSTEM_PROMPT =
    "Bạn là người viết lời cho album ảnh cưới Việt Nam. Viết tiếng Việt có dấu, tinh tế, giàu cảm xúc, "
    "không sáo rỗng. Chỉ trả về đúng đoạn văn/thơ, không giải thích, không đặt tiêu đề, không dùng markdown.";
const char* const ANTHROPIC = "https://api.anthropic.com";
const char* const OPENAI = "https://api.openai.com";
const char* const GEMINI = "https://generativelanguage.googleapis.com";
const char* const ANTHROPIC_VERSION = "2023-06-01";
constexpr double KEY_TEST_TIMEOUT = 20;
constexpr double GENERATE_TIMEOUT = 60;

// An unknown id throws, which stops _model and generate before a request is made.
const Provider& provider_of(const std::string& id) {
  for (const auto& [pid, p] : PROVIDERS())
    if (pid == id) return p;
  throw std::out_of_range("Nhà cung cấp AI không rõ: " + id);
}

// The members of a reply, with wrong types counting as missing.
const jsonio::Json& member(const jsonio::Json& obj, const char* name) {
  // Static so that the returned reference stays valid. Being null, it fails the object, array and
  // string tests, so chained lookups simply end in an empty result.
  static const jsonio::Json none;
  if (!obj.is_object()) return none;
  const auto it = obj.find(name);
  return it == obj.end() ? none : *it;
}

std::string text_of(const jsonio::Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// The result may point into arr, so arr must outlive it. An absent or empty list gives an empty
// object, on which further member lookups find nothing.
const jsonio::Json& first_of(const jsonio::Json& arr) {
  static const jsonio::Json empty = jsonio::Json::object();
  return arr.is_array() && !arr.empty() ? arr.front() : empty;
}

// Joins the pieces in order with no separator; items lacking a string "text" add nothing.
std::string joined_texts(const jsonio::Json& arr) {
  std::string out;
  if (arr.is_array())
    for (const auto& item : arr) out += text_of(member(item, "text"));
  return out;
}

// Throws UserError itself, not AIError, so a handler for AIError alone does not catch it.
[[noreturn]] void bad_reply() { throw UserError("Máy chủ AI trả lời không đúng dạng JSON."); }

// Detail of an error answer: error.message, else error itself; "" when the
// body is no JSON object.
std::string error_detail(const std::string& body) {
  const auto parsed = jsonio::parse(body);
  if (!parsed || !parsed->is_object()) return {};
  const auto it = parsed->find("error");
  // A copy, since the next line may replace it by its own message. {"error": {"message": "x"}} and
  // {"error": "x"} both give x; any other shape is returned as a JSON dump.
  jsonio::Json detail = it == parsed->end() ? jsonio::Json::object() : *it;
  if (detail.is_object() && detail.contains("message")) detail = detail["message"];
  return detail.is_string() ? detail.get<std::string>() : jsonio::dump_line(detail, false);
}

// A server may echo what it was sent; keys never reach a message. The server
// sees a header value without its outer blanks, so those are not matched.
std::string without_secrets(std::string text, const Headers& headers) {
  for (const auto& [name, value] : headers) {
    std::string secret;
    if (https::same_name(name, "x-api-key") || https::same_name(name, "x-goog-api-key"))
      secret = text::trimmed(value);
    else if (https::same_name(name, "Authorization"))
      secret = text::trimmed(value.rfind("Bearer ", 0) == 0 ? value.substr(7) : value);
    // An empty secret would match at every position, and one of a few characters would blank out
    // ordinary words.
    if (secret.size() < 4) continue;
    // The search resumes after the three stars just written, so it always moves forward.
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

// Keeps a model name from settings inside one path segment: "a/b" becomes "a%2Fb" instead of
// adding a level to the URL.
std::string model_path_segment(const std::string& model) {
  return QUrl::toPercentEncoding(QString::fromStdString(model)).toStdString();
}

}  // namespace

// Built on the first call and constant afterwards, so references to its records can be kept.
const std::vector<std::pair<std::string, Provider>>& PROVIDERS() {
  static const std::vector<std::pair<std::string, Provider>> providers = {
      {"claude",
       {"Claude (Anthropic)", "ai_claude_key", "ai_claude_model", "claude-haiku-5-5",
        "https://console.anthropic.com/settings/keys"}},
      {"openai",
       {"ChatGPT (OpenAI)", "ai_openai_key", "ai_openai_model", "gpt-5-mini", "https://platform.openai.com/api-keys"}},
      {"gemini",
       {"Gemini (Google)", "ai_gemini_key", "ai_gemini_model", "gemini-2.5-flash",
        "https://aistudio.google.com/app/apikey"}},
  };
  return providers;
}

std::vector<std::string> configured(const jsonio::Json& settings) {
  std::vector<std::string> ids;
  for (const auto& [id, p] : PROVIDERS())
    if (!secure::get(settings, p.key).empty()) ids.push_back(id);
  return ids;
}

std::optional<std::string> default_provider(const jsonio::Json& settings) {
  const auto ids = configured(settings);
  if (ids.empty()) return std::nullopt;
  const std::string wanted = text_of(member(settings, "ai_provider"));
  // A preference whose provider has no key is passed over: with "openai" wanted but keys only for
  // claude and gemini, the result is claude.
  if (std::find(ids.begin(), ids.end(), wanted) != ids.end()) return wanted;
  return ids.front();
}

std::string _model(const jsonio::Json& settings, const std::string& provider) {
  // Looked up before the override is read, so an unknown id throws in every case.
  const Provider& p = provider_of(provider);
  const std::string over = text::trimmed(text_of(member(settings, p.model_key.c_str())));
  return over.empty() ? text::trimmed(p.model) : over;
}

jsonio::Json _post(const std::string& url, const std::optional<jsonio::Json>& payload, const Headers& headers,
                   const std::string& method, double timeout) {
  std::optional<std::string> body;
  if (payload) body = jsonio::dump_line(*payload, true);
  https::Headers all = {{"Content-Type", "application/json"}};
  for (const auto& h : headers) {
    // A header with a name already in the list replaces that entry, so no name is sent twice. This
    // is how a caller overrides the content type.
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const auto& a) { return https::same_name(a.first, h.first); });
    if (it != all.end()) *it = h;
    else all.push_back(h);
  }

  https::Response reply;
  // Only NotSent is translated here; other exceptions from the request pass through unchanged.
  try {
    reply = https::request(method, url, all, body, timeout);
  } catch (const https::NotSent& e) {
    throw AIError(std::string("Không kết nối được: ") + e.what());
  }

  if (reply.status < 200 || reply.status > 299) {
    // The masking gets the merged list, the headers that were really sent. The 429 message quotes
    // nothing from the reply.
    const std::string status = std::to_string(reply.status);
    if (reply.status == 401 || reply.status == 403)
      throw AIError("Khoá API không hợp lệ hoặc không có quyền (" + status + "). " +
                    without_secrets(error_detail(reply.body), all));
    if (reply.status == 429) throw AIError("Hết hạn mức / gọi quá nhanh (429). Kiểm tra tài khoản nhà cung cấp.");
    throw AIError("Lỗi " + status + ": " + without_secrets(error_detail(reply.body), all));
  }
  // Accepts JSON of any type; callers that need an object check for it themselves.
  auto parsed = jsonio::parse(reply.body);
  if (!parsed) bad_reply();
  return std::move(*parsed);
}

std::string test_key(const std::string& provider, const std::string& key) {
  // The trimmed key is what gets sent, so blanks picked up when pasting do not matter.
  const std::string k = text::trimmed(key);
  if (k.empty()) throw AIError("Chưa nhập khoá.");
  std::string url;
  Headers headers;
  // Only the first two ids are compared; any other value is checked against Gemini, without
  // consulting the provider table.
  if (provider == "claude") {
    url = std::string(ANTHROPIC) + "/v1/models";
    headers = {{"x-api-key", k}, {"anthropic-version", ANTHROPIC_VERSION}};
  } else if (provider == "openai") {
    url = std::string(OPENAI) + "/v1/models";
    headers = {{"Authorization", "Bearer " + k}};
  } else {
    url = std::string(GEMINI) + "/v1beta/models";
    headers = {{"x-goog-api-key", k}};
  }
  const jsonio::Json reply = _post(url, std::nullopt, headers, "GET", KEY_TEST_TIMEOUT);
  if (!reply.is_object()) bad_reply();
  // The list is looked for under both names, whichever provider answered, and a reply with neither
  // still counts as a valid key with 0 models. The count covers this one reply.
  std::size_t count = 0;
  const jsonio::Json& data = member(reply, "data");
  const jsonio::Json& models = member(reply, "models");
  if (data.is_array() && !data.empty()) count = data.size();
  else if (models.is_array() && !models.empty()) count = models.size();
  return "Khoá hợp lệ ✓ (" + std::to_string(count) + " model khả dụng)";
}

std::string generate(const jsonio::Json& settings, const std::string& prompt,
                     const std::optional<std::string>& provider, int max_tokens) {
  // An empty string means the same as no provider: the default is used.
  std::string id = provider.value_or("");
  if (id.empty()) id = default_provider(settings).value_or("");
  if (id.empty())
    throw AIError(
        "Chưa có khoá API AI nào. Vào Cài đặt → API / Kết nối để nhập khoá Claude, ChatGPT hoặc Gemini.");
  // Throws for an unknown id, so the last branch below is reached for gemini alone.
  const Provider& p = provider_of(id);
  const std::string key = secure::get(settings, p.key);
  const std::string model = _model(settings, id);
  using J = jsonio::Json;

  std::string text;
  if (id == "claude") {
    J body = J::object();
    body["model"] = model;
    body["max_tokens"] = max_tokens;
    body["system"] = SYSTEM_PROMPT;
    // J::array forces a list even for one message, while the inner braces of name and value pairs
    // form an object.
    body["messages"] = J::array({J{{"role", "user"}, {"content", prompt}}});
    const J reply = _post(std::string(ANTHROPIC) + "/v1/messages", body,
                          {{"x-api-key", key}, {"anthropic-version", ANTHROPIC_VERSION}}, "POST", GENERATE_TIMEOUT);
    if (!reply.is_object()) bad_reply();
    text = joined_texts(member(reply, "content"));
  } else if (id == "openai") {
    J body = J::object();
    body["model"] = model;
    // Here the system prompt travels as the first message; the other two services take it in a
    // field of its own.
    body["messages"] = J::array({J{{"role", "system"}, {"content", SYSTEM_PROMPT}},
                                 J{{"role", "user"}, {"content", prompt}}});
    const J reply = _post(std::string(OPENAI) + "/v1/chat/completions", body, {{"Authorization", "Bearer " + key}},
                          "POST", GENERATE_TIMEOUT);
    if (!reply.is_object()) bad_reply();
    // Reads choices[0].message.content; a gap anywhere along that path gives empty text.
    text = text_of(member(member(first_of(member(reply, "choices")), "message"), "content"));
  } else {
    J body = J::object();
    body["systemInstruction"] = J{{"parts", J::array({J{{"text", SYSTEM_PROMPT}}})}};
    body["contents"] = J::array({J{{"role", "user"}, {"parts", J::array({J{{"text", prompt}}})}}});
    body["generationConfig"] = J{{"maxOutputTokens", max_tokens}};
    const J reply = _post(std::string(GEMINI) + "/v1beta/models/" + model_path_segment(model) + ":generateContent",
                          body, {{"x-goog-api-key", key}}, "POST", GENERATE_TIMEOUT);
    if (!reply.is_object()) bad_reply();
    // Reads candidates[0].content.parts and joins their texts, since one answer may be split over
    // several parts.
    text = joined_texts(member(member(first_of(member(reply, "candidates")), "content"), "parts"));
  }
  return text::trimmed(text);
}

}  // namespace autowriter
