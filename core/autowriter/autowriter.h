#pragma once
// The AI text client: asks Claude, ChatGPT or Gemini for a short Vietnamese
// text with the user's own key (read from the settings through secure). Every
// call blocks and makes one HTTPS request; nothing is kept between calls.
#include "support/jsonio.h"
#include "support/usererror.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace autowriter {

struct Provider {
  std::string name;       // display name
  std::string key;        // settings key of the API key (a protected value)
  std::string model_key;  // settings key of the model override
  std::string model;      // default model
  std::string url;        // page where the user gets a key
};

// Provider id → record, in listing and fall-back order: claude, openai, gemini.
const std::vector<std::pair<std::string, Provider>>& PROVIDERS();

// A foreseen failure; what() is a finished Vietnamese sentence, never holding
// a key. Time-outs after sending and malformed replies are other exceptions.
struct AIError : UserError {
  using UserError::UserError;
};

// Ids, in PROVIDERS order, whose key in `settings` is non-empty.
std::vector<std::string> configured(const jsonio::Json& settings);
// "ai_provider" when it has a key, else the first configured id, else nullopt.
std::optional<std::string> default_provider(const jsonio::Json& settings);
// The trimmed model override of `provider`, or its default model when the
// override is missing or blank. Throws std::out_of_range for an unknown id.
std::string _model(const jsonio::Json& settings, const std::string& provider);

// Checks a typed key by listing the provider's models (20 s time-out):
// "Khoá hợp lệ ✓ (N model khả dụng)". Throws AIError.
std::string test_key(const std::string& provider, const std::string& key);

// The provider's reply to `prompt`, trimmed (possibly empty). Without a
// provider the default one is used. Throws AIError.
std::string generate(const jsonio::Json& settings, const std::string& prompt,
                     const std::optional<std::string>& provider = std::nullopt, int max_tokens = 600);

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request: `payload` (when given) goes out as ASCII-escaped JSON after a
// "Content-Type: application/json" header that `headers` may replace. Returns
// the reply parsed as JSON. Error statuses and unsent requests throw AIError.
jsonio::Json _post(const std::string& url, const std::optional<jsonio::Json>& payload, const Headers& headers,
                   const std::string& method = "POST", double timeout = 60);

}  // namespace autowriter
