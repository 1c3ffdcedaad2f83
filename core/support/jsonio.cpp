#include "support/jsonio.h"

#include "support/paths.h"
#include "support/userfile.h"

#include <cmath>
#include <limits>

namespace jsonio {
namespace {

constexpr auto REPLACE = Json::error_handler_t::replace;

void line(const Json& j, bool ascii, std::string& out) {
  if (j.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!first) out += ", ";
      first = false;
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

Members& members(Json& obj) { return static_cast<Members&>(obj.get_ref<Json::object_t&>()); }

// SAX handler that builds the document with linear-time object members.
class Builder final : public nlohmann::json_sax<Json> {
 public:
  Json result;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (stack_.size() >= std::size_t(MAX_DEPTH)) return false;
    stack_.push_back(Frame{Json::object(), {}, {}});
    return true;
  }
  bool key(string_t& k) override {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (stack_.size() >= std::size_t(MAX_DEPTH)) return false;
    stack_.push_back(Frame{Json::array(), {}, {}});
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Frame {
    Json value;
    std::string key;
    std::unordered_map<std::string, std::size_t> index;
  };
  std::vector<Frame> stack_;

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
    auto [it, fresh] = f.index.try_emplace(f.key, m.size());
    if (fresh) m.emplace_back(std::move(f.key), std::move(v));
    else m[it->second].second = std::move(v);
    return true;
  }

  bool close() {
    Json v = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(v));
  }
};

}  // namespace

void ObjectBuilder::set(const std::string& key, Json value) {
  Members& m = members(obj_);
  auto [it, fresh] = index_.try_emplace(key, m.size());
  if (fresh) m.emplace_back(key, std::move(value));
  else m[it->second].second = std::move(value);
}

Json ObjectBuilder::take() {
  index_.clear();
  Json out = std::move(obj_);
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

std::optional<Json> parse(const std::string& text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    return std::nullopt;
  try {
    Builder b;
    if (!Json::sax_parse(text, &b)) return std::nullopt;
    return std::move(b.result);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> read_file(const QString& path) {
  const std::optional<QByteArray> bytes = userfile::read(path, MAX_FILE_BYTES);
  if (!bytes) return std::nullopt;
  return parse(bytes->toStdString());
}

Json read_object(const QString& path) {
  auto j = read_file(path);
  if (j && j->is_object()) return *j;
  return Json::object();
}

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
  return it->get<double>();
}

long long get_int(const Json& obj, const char* key, long long def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return def;
  if (it->is_number_float()) {
    double d = it->get<double>();
    return std::isfinite(d) ? static_cast<long long>(std::trunc(d)) : def;
  }
  return it->get<long long>();
}

long long get_whole(const Json& obj, const char* key, long long def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end()) return def;
  if (it->is_number_float()) {
    const double d = std::trunc(it->get<double>());
    // Doubles at or beyond 2^63 do not fit.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return def;
    return static_cast<long long>(d);
  }
  if (it->is_number_unsigned()) {
    const auto u = it->get<unsigned long long>();
    return u > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) ? def
                                                                                      : static_cast<long long>(u);
  }
  if (it->is_number_integer()) return it->get<long long>();
  if (!it->is_string()) return def;
  bool ok = false;
  const long long v = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok, 10);
  return ok ? v : def;
}

bool get_bool(const Json& obj, const char* key, bool def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return def;
  return it->get<bool>();
}

}  // namespace jsonio
