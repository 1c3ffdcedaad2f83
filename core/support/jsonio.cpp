/*
 * Reads JSON text into ordered_json values, writes them back and looks up typed members. parse
 * lets nlohmann's SAX parser drive a Builder, which keeps a stack of open containers and an
 * estimate of the memory used; a callback returning false stops the parser, and the recorded
 * reason becomes the caller's phrase. read_file puts a size-limited read in front of parse, and
 * the write functions hand a finished text to an atomic write. The look-ups answer with the
 * caller's default when a member does not fit.
 */
#include "support/jsonio.h"

#include "support/paths.h"
#include "support/userfile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace jsonio {
namespace {

// Invalid UTF-8 in a text is written as U+FFFD; dump's default handler would throw instead.
constexpr auto REPLACE = Json::error_handler_t::replace;

// Walks containers itself because dump(-1) writes no blanks: {"a":[1,2]} has to come out as {"a":
// [1, 2]}. Recurses once per nesting level.
void line(const Json& j, bool ascii, std::string& out) {
  if (j.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      // Wrapping the name in a Json gives it the same quoting and escaping as a text value.
      out += Json(it.key()).dump(-1, ' ', ascii, REPLACE);
      out += ": ";
      line(it.value(), ascii, out);
    }
    out += '}';
  } else if (j.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& v : j) {
      if (!first) out += ", ";
      first = false;
      line(v, ascii, out);
    }
    out += ']';
  } else {
    out += j.dump(-1, ' ', ascii, REPLACE);
  }
}

using Members = std::vector<std::pair<const std::string, Json>>;

// ordered_json's object type derives from a vector of pairs; seen as that vector, emplace_back
// appends without searching for the name. The caller must therefore know that the name is new.
// Throws when obj is not an object.
Members& members(Json& obj) { return static_cast<Members&>(obj.get_ref<Json::object_t&>()); }

// What a value takes once built, in bytes as glibc's allocator hands them
// out (8 bytes of header, 16-byte steps, 32 at least), on the generous side.
constexpr std::size_t heap(std::size_t n) { return std::max<std::size_t>(32, (n + 8 + 15) / 16 * 16); }
// A text's own characters: up to 15 live inside the string object.
constexpr std::size_t chars(std::size_t n) { return n > 15 ? heap(n + 1) : 0; }
// Every value: its place in the list or object holding it, doubled for the
// room a vector grows into.
constexpr std::size_t SLOT = 2 * sizeof(Json);
// The string object is allocated apart from its Json, so it counts as a block of its own: a
// 32-byte string takes heap(32) = 48.
constexpr std::size_t TEXT = SLOT + heap(sizeof(std::string));
constexpr std::size_t CONTAINER = SLOT + heap(sizeof(Json::array_t));
// A member name: its member (name and value) doubled for growth, and while
// its object is open, its entry in the builder's index (a node and a bucket),
// each with a copy of the name.
constexpr std::size_t MEMBER = 2 * sizeof(std::pair<const std::string, Json>);
// The node is taken as a next pointer, the name with its position, and a stored hash; the two
// pointers after it are the bucket's share.
constexpr std::size_t INDEX_ENTRY =
    heap(sizeof(void*) + sizeof(std::pair<const std::string, std::size_t>) + sizeof(std::size_t)) + 2 * sizeof(void*);

// SAX handler that builds the document with linear-time object members,
// refusing documents deeper than MAX_DEPTH or beyond MAX_BUILT_BYTES. Texts
// are copied, not moved: a copy takes what its length needs, while the
// parser's buffer has grown in steps.
class Builder final : public nlohmann::json_sax<Json> {
 public:
  enum class Refused { None, Broken, TooDeep, TooMany };
  Json result;
  Refused refused = Refused::None;

  // In these callbacks the cost is counted first, so a value over the limit is never stored.
  bool null() override { return counted(SLOT) && put(Json(nullptr)); }
  bool boolean(bool v) override { return counted(SLOT) && put(Json(v)); }
  bool number_integer(number_integer_t v) override { return counted(SLOT) && put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return counted(SLOT) && put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return counted(SLOT) && put(Json(v)); }
  bool string(string_t& v) override { return counted(TEXT + chars(v.size())) && put(Json(v)); }
  bool binary(binary_t&) override { return broken(); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  // The name's characters count twice, once for the member and once for the index. A 20-character
  // name costs heap(21) = 32 each time; the index's 32 and INDEX_ENTRY are given back when the
  // object closes.
  bool key(string_t& k) override {
    const std::size_t entry = INDEX_ENTRY + chars(k.size());
    if (!counted(MEMBER + chars(k.size()) + entry)) return false;
    stack_.back().key = k;
    stack_.back().index_bytes += entry;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return broken();
  }

 private:
  // One open container. `key` is the name waiting for its value and `index` maps names to
  // positions in the object's members; arrays use neither.
  struct Frame {
    Json value;
    std::string key;
    std::unordered_map<std::string, std::size_t> index;
    std::size_t index_bytes = 0;  // freed with the index when the object closes
  };
  std::vector<Frame> stack_;
  std::size_t bytes_ = 0;  // the estimate of what was built so far

  // Keeps a reason that is already set.
  bool broken() {
    if (refused == Refused::None) refused = Refused::Broken;
    return false;
  }

  bool counted(std::size_t bytes) {
    bytes_ += bytes;
    if (bytes_ <= MAX_BUILT_BYTES) return true;
    refused = Refused::TooMany;
    return false;
  }

  bool open(Json empty) {
    if (!counted(CONTAINER)) return false;
    // Tested before the push: with MAX_DEPTH at 256, the 256th open container is accepted and the
    // 257th refused.
    if (stack_.size() >= std::size_t(MAX_DEPTH)) {
      refused = Refused::TooDeep;
      return false;
    }
    stack_.push_back(Frame{std::move(empty), {}, {}, 0});
    return true;
  }

  // Places a finished value: as the result when nothing is open, otherwise at the end of the
  // innermost array or under the pending name of the innermost object.
  bool put(Json v) {
    if (stack_.empty()) {
      result = std::move(v);
      return true;
    }
    Frame& f = stack_.back();
    if (f.value.is_array()) {
      f.value.get_ref<Json::array_t&>().push_back(std::move(v));
      return true;
    }
    Members& m = members(f.value);
    // The index copies the name before the next line moves it away. In {"a":1,"b":2,"a":3} the
    // second "a" finds position 0, giving {"a":3,"b":2}. Positions stay right because members are
    // only appended.
    auto [it, fresh] = f.index.try_emplace(f.key, m.size());
    if (fresh) m.emplace_back(std::move(f.key), std::move(v));
    else m[it->second].second = std::move(v);
    return true;
  }

  // The frame must go before put runs, so that put sees the parent. The parent's own `key` still
  // holds the name this container belongs under, since inner names went into the inner frame.
  bool close() {
    Json v = std::move(stack_.back().value);
    bytes_ -= stack_.back().index_bytes;
    stack_.pop_back();
    return put(std::move(v));
  }
};

QString phrase(Builder::Refused why) {
  switch (why) {
    case Builder::Refused::TooDeep: return QStringLiteral("tệp lồng nhau quá sâu");
    case Builder::Refused::TooMany: return QStringLiteral("tệp chứa quá nhiều giá trị");
    // Also covers None, which is what parse has on a byte-order mark or an exception.
    default: return QStringLiteral("tệp bị hỏng");
  }
}

}  // namespace

void ObjectBuilder::set(const std::string& key, Json value) {
  Members& m = members(obj_);
  auto [it, fresh] = index_.try_emplace(key, m.size());
  if (fresh) m.emplace_back(key, std::move(value));
  else m[it->second].second = std::move(value);
}

Json ObjectBuilder::take() {
  // The positions describe the members being handed out, so they go too.
  index_.clear();
  Json out = std::move(obj_);
  // A moved-from Json is null, and the next set would throw in members without a fresh object.
  obj_ = Json::object();
  return out;
}

std::string dump_indented(const Json& j, bool ensure_ascii, int indent) {
  return j.dump(indent, ' ', ensure_ascii, REPLACE);
}

std::string dump_line(const Json& j, bool ensure_ascii) {
  std::string out;
  line(j, ensure_ascii, out);
  return out;
}

std::optional<Json> parse(std::string_view text, QString* why) {
  Builder b;
  auto refuse = [&] {
    if (why) *why = phrase(b.refused);
    return std::nullopt;
  };
  // Tested here because nlohmann's parser would skip the mark. The casts matter where char is
  // signed: 0xEF would compare as -17.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    return refuse();
  // Syntax errors arrive through parse_error; the catch turns exceptions such as a failed
  // allocation into a refusal.
  try {
    if (!Json::sax_parse(text.data(), text.data() + text.size(), &b)) return refuse();
  } catch (const std::exception&) {
    return refuse();
  }
  // Without the move, returning a member of b would copy the whole document.
  return std::move(b.result);
}

std::optional<Json> read_file(const QString& path, QString* why) {
  userfile::Failure failure = userfile::Failure::None;
  const std::optional<QByteArray> bytes = userfile::read(path, MAX_FILE_BYTES, &failure);
  if (!bytes) {
    if (why) *why = userfile::phrase(failure);
    return std::nullopt;
  }
  return parse(std::string_view(bytes->constData(), std::size_t(bytes->size())), why);
}

// The reason is dropped, so a caller cannot tell a missing or broken file from one holding {}.
Json read_object(const QString& path) {
  auto j = read_file(path);
  if (j && j->is_object()) return std::move(*j);
  return Json::object();
}

// The text is complete before the write starts, so an exception while dumping leaves the file
// untouched.
void write_indented(const QString& path, const Json& j, bool ensure_ascii) {
  paths::atomic_write_text(path, dump_indented(j, ensure_ascii));
}

void write_line(const QString& path, const Json& j, bool ensure_ascii) {
  paths::atomic_write_text(path, dump_line(j, ensure_ascii));
}

QString get_str(const Json& obj, const char* key, const QString& def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return def;
  return QString::fromStdString(it->get<std::string>());
}

double get_num(const Json& obj, const char* key, double def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return def;
  const double d = it->get<double>();
  return std::isfinite(d) ? d : def;
}

std::optional<long long> to_int(const Json& v) {
  // Must come first: is_number_integer is true for unsigned values as well, and
  // 18446744073709551615 would wrap to a negative number there.
  if (v.is_number_unsigned()) {
    const auto u = v.get<unsigned long long>();
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (v.is_number_integer()) return v.get<long long>();
  if (!v.is_number_float()) return std::nullopt;
  const double d = std::trunc(v.get<double>());
  // Doubles at or beyond 2^63 do not fit.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
  return static_cast<long long>(d);
}

long long get_int(const Json& obj, const char* key, long long def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end()) return def;
  return to_int(*it).value_or(def);
}

long long get_whole(const Json& obj, const char* key, long long def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end()) return def;
  if (it->is_number()) return to_int(*it).value_or(def);
  if (!it->is_string()) return def;
  // Base 10 only; empty text, "0x10" and digits beyond long long leave `ok` false.
  bool ok = false;
  const long long v = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok, 10);
  return ok ? v : def;
}

// Numbers and texts are not converted: 1 or "true" gives `def`.
bool get_bool(const Json& obj, const char* key, bool def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return def;
  return it->get<bool>();
}

}  // namespace jsonio
