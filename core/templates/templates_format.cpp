// Reading, checking and writing template files.
#include "templates/format.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <mutex>

namespace templates::detail {
namespace {

using jsonio::Json;

// The contains test comes first because reading a missing key of a const object is not allowed.
// Infinities and NaN are refused here, so the range tests in box_ok and check compare real
// numbers.
bool is_num(const Json& o, const char* k) { return o.contains(k) && o[k].is_number() && std::isfinite(o[k].get<double>()); }

// Exactly six hex digits after the "#"; short forms such as "#fff" and colour names are refused.
bool is_hex_colour(const QString& c) {
  static const QRegularExpression re("^#[0-9a-fA-F]{6}$");
  return re.match(c).hasMatch();
}

// A box of fractions that lies (nearly) inside the designed area.
bool box_ok(const Json& o) {
  if (!o.is_object()) return false;
  for (const char* k : {"x", "y", "w", "h"})
    if (!is_num(o, k)) return false;
  const double x = o["x"].get<double>(), y = o["y"].get<double>(), w = o["w"].get<double>(), h = o["h"].get<double>();
  // Each edge may overhang by 0.05: x = 0.5 with w = 0.54 ends at 1.04 and passes, w = 0.6 ends at
  // 1.1 and fails. A width or height of zero is refused.
  constexpr double SLACK = 0.05;
  return w > 0 && h > 0 && x >= -SLACK && y >= -SLACK && x + w <= 1 + SLACK && y + h <= 1 + SLACK;
}

// Returns false so that check can record the reason and leave in one statement; `why` may be null.
bool fail(QString* why, const QString& text) {
  if (why) *why = text;
  return false;
}

// Stops at the first fault, so `why` names only that one. The order matters: presence and type are
// tested before a value is read, and from_json later reads these fields without testing them
// again.
bool check(const Json& j, QString* why) {
  if (!j.is_object()) return fail(why, "not an object");
  if (jsonio::get_str(j, "format") != FORMAT) return fail(why, "unknown format");
  // The default of -1 makes a file without a version fail like one with a wrong version.
  if (jsonio::get_int(j, "version", -1) != VERSION) return fail(why, "unknown version");
  for (const char* k : {"id", "name", "genre"})
    if (!j.contains(k) || !j[k].is_string() || jsonio::get_str(j, k).trimmed().isEmpty())
      return fail(why, QString("missing %1").arg(k));
  if (!is_num(j, "aspect") || j["aspect"].get<double>() < 0.2 || j["aspect"].get<double>() > 6)
    return fail(why, "bad aspect");
  if (j.contains("bg") && !is_hex_colour(jsonio::get_str(j, "bg"))) return fail(why, "bad bg");
  // At least one frame is required: plan_album moves on by the frame count of the template it
  // picks, so an empty one would keep its loop from advancing.
  if (!j.contains("frames") || !j["frames"].is_array() || j["frames"].empty() || j["frames"].size() > 16)
    return fail(why, "bad frames");
  for (const Json& f : j["frames"])
    if (!box_ok(f)) return fail(why, "bad frame");
  if (j.contains("layers")) {
    if (!j["layers"].is_array()) return fail(why, "bad layers");
    for (const Json& l : j["layers"]) {
      if (!box_ok(l)) return fail(why, "bad layer");
      const bool colour = is_hex_colour(jsonio::get_str(l, "color"));
      const bool image = !jsonio::get_str(l, "src").isEmpty();
      if (!colour && !image) return fail(why, "layer without colour or image");
    }
  }
  if (j.contains("texts")) {
    if (!j["texts"].is_array()) return fail(why, "bad texts");
    // Only the text and its position are required; the remaining fields are left to
    // TextItem::from_dict.
    for (const Json& t : j["texts"])
      if (!t.is_object() || !t.contains("text") || !t["text"].is_string() || !is_num(t, "x") || !is_num(t, "y"))
        return fail(why, "bad text");
  }
  return true;
}

}  // namespace

std::optional<Template> from_json(const Json& j, const QString& file, QString* why) {
  if (!check(j, why)) return std::nullopt;
  Template t;
  t.id = jsonio::get_str(j, "id").trimmed();
  t.name = jsonio::get_str(j, "name").trimmed();
  t.genre = jsonio::get_str(j, "genre").trimmed();
  t.aspect = j["aspect"].get<double>();
  // A missing "bg" keeps the record's default, white.
  t.bg = jsonio::get_str(j, "bg", t.bg);
  t.bg_photo = jsonio::get_str(j, "bg_photo");
  // Unlike a bad aspect or box, a style value out of range does not reject the file: 1.7 becomes
  // 1, -0.2 becomes 0.
  t.feather = std::clamp(jsonio::get_num(j, "feather", 0.0), 0.0, 1.0);
  t.radius = std::clamp(jsonio::get_num(j, "radius", 0.0), 0.0, 1.0);
  t.order = jsonio::get_int(j, "saved", 0);
  t.file = file;
  const QDir here = QFileInfo(file).absoluteDir();
  for (const Json& f : j["frames"])
    t.frames.push_back(Box{f["x"].get<double>(), f["y"].get<double>(), f["w"].get<double>(), f["h"].get<double>(),
                           jsonio::get_str(f, "mask")});
  if (j.contains("layers"))
    for (Json l : j["layers"]) {
      const QString src = jsonio::get_str(l, "src");
      // For a file /t/a.json, "img/x.png" becomes "/t/img/x.png". A layer with only a colour has
      // no "src" and gets none.
      if (!src.isEmpty() && QFileInfo(src).isRelative()) l["src"] = jsonio::s(here.filePath(src));
      t.layers.push_back(std::move(l));
    }
  if (j.contains("texts"))
    for (const Json& jt : j["texts"]) {
      Text x{project::TextItem::from_dict(jt), jsonio::get_str(jt, "role")};
      if (!x.item.png.isEmpty() && QFileInfo(x.item.png).isRelative()) x.item.png = here.filePath(x.item.png);
      t.texts.push_back(std::move(x));
    }
  return t;
}

// Layer and text image paths go out as the record holds them, so those resolved by from_json stay
// bound to their folder. The record's `file` is not written.
Json to_json(const Template& t) {
  Json j = Json::object();
  j["format"] = FORMAT;
  j["version"] = VERSION;
  j["id"] = jsonio::s(t.id);
  j["name"] = jsonio::s(t.name);
  j["genre"] = jsonio::s(t.genre);
  j["aspect"] = t.aspect;
  j["bg"] = jsonio::s(t.bg);
  if (!t.bg_photo.isEmpty()) j["bg_photo"] = jsonio::s(t.bg_photo);
  j["feather"] = t.feather;
  j["radius"] = t.radius;
  // Zero means no saving time and is left out; from_json reads the missing key back as 0.
  if (t.order) j["saved"] = t.order;
  Json frames = Json::array();
  for (const Box& b : t.frames) {
    Json f = {{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}};
    if (!b.mask.isEmpty()) f["mask"] = jsonio::s(b.mask);
    frames.push_back(std::move(f));
  }
  j["frames"] = std::move(frames);
  j["layers"] = Json::array();
  for (const Json& l : t.layers) j["layers"].push_back(l);
  Json texts = Json::array();
  for (const Text& x : t.texts) {
    Json d = x.item.to_dict();
    // Neither belongs to the design: text_for gives each placed text a fresh id and sets its
    // visibility itself.
    d.erase("id");
    d.erase("hidden");
    d["role"] = jsonio::s(x.role);
    texts.push_back(std::move(d));
  }
  j["texts"] = std::move(texts);
  return j;
}

std::optional<Template> read_file(const QString& file) {
  // This reason stands when no JSON could be read; from_json replaces it when a check fails.
  QString why = "not valid JSON";
  std::optional<Template> t;
  if (const std::optional<Json> j = jsonio::read_file(file)) t = from_json(*j, file, &why);
  if (!t) {
    // The set of named files is shared by all callers on any thread, hence the lock. It is keyed
    // by path and kept while the program runs, so a file that later fails for another reason is
    // not logged again.
    static std::mutex lock;
    static QSet<QString> named;
    std::lock_guard g(lock);
    if (!named.contains(file)) {
      named.insert(file);
      qWarning().noquote() << "templates: skipping" << file << "(" + why + ")";
    }
  }
  return t;
}

}  // namespace templates::detail
