#pragma once
// JSON text in the exact forms the per-user files use, over nlohmann's
// ordered_json (objects keep insertion order).
//   dump_indented: newlines, one-space indent, "," at line ends and ": ".
//   dump_line:     one line, separators ", " and ": ".
// Either form keeps non-ASCII characters or escapes them as \uXXXX. Floats are
// written the shortest way that reads back exactly, always with a fraction or
// an exponent (1.0, 1e-05).
#include <nlohmann/json.hpp>

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace jsonio {

using Json = nlohmann::ordered_json;

std::string dump_indented(const Json& j, bool ensure_ascii = false, int indent = 1);
std::string dump_line(const Json& j, bool ensure_ascii = false);

// Deepest nesting of arrays and objects a document may have: deeper ones
// are refused as unreadable (copying or destroying a value recurses).
inline constexpr int MAX_DEPTH = 256;
// Largest JSON file read_file takes.
inline constexpr qint64 MAX_FILE_BYTES = qint64(64) << 20;
// Most memory the values of a document may take once built, by the reader's
// own estimate of each value (its kind, the length of a text or member name,
// the room a list grows into): a document beyond it is refused as unreadable.
// So a document holds a bounded number of values (at most one per 32 bytes),
// and with the text itself a file of MAX_FILE_BYTES takes at most about
// 300 MB to read whatever it holds. The largest real files (culling caches of
// some 50,000 photos) stay below it.
inline constexpr std::size_t MAX_BUILT_BYTES = std::size_t(224) << 20;

// Parses UTF-8 text; nullopt on any error. Text starting with a byte-order
// mark is an error, as is invalid UTF-8, nesting deeper than MAX_DEPTH and
// values beyond MAX_BUILT_BYTES. On an error `why` (when given) gets the reason
// as a phrase for inside a sentence about a file ("tệp bị hỏng").
std::optional<Json> parse(std::string_view text, QString* why = nullptr);
// Parsing keeps the first place and the last value of a repeated key, and takes
// linear time however many members an object has.
// Reads a file as UTF-8 JSON; nullopt when it is missing, not a regular file,
// unreadable, larger than MAX_FILE_BYTES or not valid, with the reason in
// `why` (when given) as parse and userfile::phrase put it.
std::optional<Json> read_file(const QString& path, QString* why = nullptr);
// Reads a JSON object; anything else (missing, broken, not an object) gives {}.
Json read_object(const QString& path);

// Writes through paths::atomic_write_text; throws std::ios_base::failure.
void write_indented(const QString& path, const Json& j, bool ensure_ascii = false);
void write_line(const QString& path, const Json& j, bool ensure_ascii = false);

// Builds a large object in linear time (ordered_json's own insertion searches
// the members one by one). A repeated key keeps its first place and takes the
// last value.
class ObjectBuilder {
 public:
  void set(const std::string& key, Json value);
  Json take();

 private:
  Json obj_ = Json::object();
  std::unordered_map<std::string, std::size_t> index_;
};

// Typed look-ups with a default for a missing key, a value of another type
// and a number outside the type's range (for get_num an infinite one).
QString get_str(const Json& obj, const char* key, const QString& def = {});
double get_num(const Json& obj, const char* key, double def = 0.0);
// Floats truncated toward zero (2.9 -> 2).
long long get_int(const Json& obj, const char* key, long long def = 0);
bool get_bool(const Json& obj, const char* key, bool def = false);
// A number as a long long (a float truncated toward zero), or nullopt for
// anything else and for a number outside the range of long long.
std::optional<long long> to_int(const Json& v);
// A whole number as settings store it: a number truncated toward zero
// (12.7 -> 12, -3.5 -> -3) or the text of a whole number with optional blanks
// around it ("12" -> 12, " -4 " -> -4). Anything else (other text, "12.5",
// true, a number out of range) gives `def`.
long long get_whole(const Json& obj, const char* key, long long def = 0);

inline std::string s(const QString& q) { return q.toStdString(); }
inline QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace jsonio
