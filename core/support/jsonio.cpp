#include "support/jsonio.h"

#include "support/paths.h"

#include <QFile>

#include <cmath>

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

}  // namespace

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
    return Json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> read_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return parse(f.readAll().toStdString());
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

bool get_bool(const Json& obj, const char* key, bool def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return def;
  return it->get<bool>();
}

}  // namespace jsonio
