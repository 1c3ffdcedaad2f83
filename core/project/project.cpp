// The model lives in its own library, apart from the renderer, so that the
// shell, worker jobs and layout code can hold albums without linking Qt Gui or
// any image code.
#include "project/project.h"

#include "support/appinfo.h"
#include "support/numeric.h"
#include "support/reasons.h"
#include "support/usererror.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace project {
namespace {

// Lenient readers: older files may lack keys, hold ints for floats, 0/1 for
// booleans or null for "none".
double num(const Json& d, const char* key, double def) {
  // A boolean is not a number to the JSON library, so true gives def here, while an integer is
  // widened to double.
  auto it = d.find(key);
  if (it == d.end() || !it->is_number()) return def;
  double v = it->get<double>();
  // NaN and infinity give def too, so callers have only ranges left to check.
  return std::isfinite(v) ? v : def;
}

// Null and strings keep the default instead of meaning false. Any number other than zero is true,
// 0.5 and -1 included.
bool flag(const Json& d, const char* key, bool def) {
  auto it = d.find(key);
  if (it == d.end()) return def;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0.0;
  return def;
}

// A missing key or a wrong type gives def, but null gives an empty string even when def is not
// empty. Callers that cannot use an empty value must test for it afterwards, as from_dict does for
// color and bg.
QString str(const Json& d, const char* key, const QString& def = {}) {
  auto it = d.find(key);
  if (it == d.end()) return def;
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_null()) return {};
  return def;
}

// The number 7 and the string "7" give the same id, so the caller has to resolve clashes. A record
// without a usable id gets a new random one on every load until the project is saved.
QString id_of(const Json& d, char prefix) {
  auto it = d.find("id");
  if (it != d.end()) {
    if (it->is_string() && !it->get<std::string>().empty()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<long long>());
  }
  return fresh_id(prefix);
}

// str() reads the null back as an empty string, so "no photo" survives a save and a load.
Json path_json(const QString& p) { return p.isEmpty() ? Json(nullptr) : Json(p.toStdString()); }

// The result refers into d or to the shared empty array, so d must outlive the loop that walks it.
const Json& array_or_empty(const Json& d, const char* key) {
  static const Json empty = Json::array();
  auto it = d.find(key);
  return (it != d.end() && it->is_array()) ? *it : empty;
}

QString resolve(const QString& p, const QDir& base) {
  // An empty path means "none" and has to stay empty: joined to base it would become the folder
  // itself.
  if (p.isEmpty() || QDir::isAbsolutePath(p)) return p;
  // Works on the text alone, so the file need not exist: "../img/a.jpg" against /albums/an becomes
  // /albums/img/a.jpg.
  return QDir::cleanPath(base.absoluteFilePath(p));
}

// The photo list and the cells go through the same rule, so a photo keeps one spelling in both and
// the keys of used_counts() still match the list.
void resolve_all(Project& prj, const QDir& base) {
  for (QString& p : prj.photos) p = resolve(p, base);
  for (Spread& s : prj.spreads) {
    s.bg_photo = resolve(s.bg_photo, base);
    for (Cell& c : s.cells) {
      c.photo = resolve(c.photo, base);
      c.mask = resolve(c.mask, base);
    }
    for (TextItem& t : s.texts) {
      t.png = resolve(t.png, base);
      t.font = resolve(t.font, base);
    }
    // Layers stay raw JSON: only a string src is rewritten, and their other keys pass through load
    // and save unchanged.
    for (Json& l : s.layers) {
      if (!l.is_object()) continue;
      auto it = l.find("src");
      if (it != l.end() && it->is_string())
        *it = resolve(QString::fromStdString(it->get<std::string>()), base).toStdString();
    }
  }
}

bool array_of_objects(const Json& d, const char* key) {
  auto it = d.find(key);
  // Missing and null pass because array_or_empty reads both as an empty list.
  if (it == d.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  return std::all_of(it->begin(), it->end(), [](const Json& e) { return e.is_object(); });
}

// The shape a project file must have before any of it is taken: an object whose
// lists are lists, with records where records belong. Single values of a wrong
// type fall back to their defaults as in from_dict.
bool well_formed(const Json& j) {
  if (!j.is_object()) return false;
  auto f = j.find("format");
  // A format number out of range is damage, not an old format.
  if (f != j.end() && !(f->is_number_integer() && jsonio::to_int(*f).value_or(-1) >= 0)) return false;
  // Only the list itself is required here. Entries that are not strings do not condemn the file;
  // from_dict skips them.
  auto ph = j.find("photos");
  if (ph != j.end() && !ph->is_null() && !ph->is_array()) return false;
  if (!array_of_objects(j, "spreads")) return false;
  auto sp = j.find("spreads");
  if (sp == j.end() || sp->is_null()) return true;
  // The check above has already shown that spreads is an array of objects, so each s can be
  // searched by key.
  return std::all_of(sp->begin(), sp->end(), [](const Json& s) {
    return array_of_objects(s, "cells") && array_of_objects(s, "texts") && array_of_objects(s, "layers");
  });
}

}  // namespace

QString fresh_id(char prefix) {
  // QRandomGenerator::global() is thread-safe.
  quint64 v = QRandomGenerator::global()->generate64();
  // The padding keeps every id at 17 characters: 0xff with prefix 'c' gives "c00000000000000ff".
  // Uniqueness rests on chance alone, so Spread::from_dict still compares ids.
  return QLatin1Char(prefix) + QString::number(v, 16).rightJustified(16, '0');
}

// ---- Cell ----

Cell::Cell(double x_, double y_, double w_, double h_, QString photo_)
    : x(x_), y(y_), w(w_), h(h_), photo(std::move(photo_)) {}

// The keys must match those in from_dict. A key renamed on one side raises no error; the value
// just falls back to its default at the next load.
Json Cell::to_dict() const {
  Json d = Json::object();
  d["id"] = id.toStdString();
  d["x"] = x;
  d["y"] = y;
  d["w"] = w;
  d["h"] = h;
  d["photo"] = path_json(photo);
  d["zoom"] = zoom;
  d["ox"] = ox;
  d["oy"] = oy;
  d["flip"] = flip;
  d["mask"] = mask.toStdString();
  d["fixed"] = fixed;
  return d;
}

// Numbers are checked only for being finite; a zero or negative w, h or zoom comes through as
// stored.
Cell Cell::from_dict(const Json& d) {
  Cell c;
  if (!d.is_object()) return c;
  c.id = id_of(d, 'c');
  c.x = num(d, "x", 0.0);
  c.y = num(d, "y", 0.0);
  c.w = num(d, "w", 1.0);
  c.h = num(d, "h", 1.0);
  c.photo = str(d, "photo");
  c.zoom = num(d, "zoom", 1.0);
  c.ox = num(d, "ox", 0.0);
  c.oy = num(d, "oy", 0.0);
  c.flip = flag(d, "flip", false);
  c.mask = str(d, "mask");
  c.fixed = flag(d, "fixed", false);
  return c;
}

// ---- TextItem ----

TextItem::TextItem(QString text_, double x_, double y_) : text(std::move(text_)), x(x_), y(y_) {}

Json TextItem::to_dict() const {
  Json d = Json::object();
  d["id"] = id.toStdString();
  d["text"] = text.toStdString();
  d["x"] = x;
  d["y"] = y;
  d["size"] = size;
  d["color"] = color.toStdString();
  d["font"] = font.toStdString();
  d["bold"] = bold;
  d["shadow"] = shadow;
  d["align"] = align.toStdString();
  d["opacity"] = opacity;
  d["wrap"] = wrap;
  d["png"] = png.toStdString();
  d["png_w"] = png_w;
  d["hidden"] = hidden;
  return d;
}

TextItem TextItem::from_dict(const Json& d) {
  TextItem t;
  if (!d.is_object()) return t;
  // A default item supplies the fallbacks, so they are stated once, in the class, and cannot drift
  // from it.
  const TextItem def;
  t.id = id_of(d, 't');
  t.text = str(d, "text");
  t.x = num(d, "x", def.x);
  t.y = num(d, "y", def.y);
  t.size = num(d, "size", def.size);
  t.color = str(d, "color", def.color);
  // Needed because null or "" in the file has replaced the default by now.
  if (t.color.isEmpty()) t.color = def.color;
  t.font = str(d, "font");
  t.bold = flag(d, "bold", def.bold);
  t.shadow = flag(d, "shadow", def.shadow);
  t.align = str(d, "align", def.align);
  t.opacity = num(d, "opacity", def.opacity);
  t.wrap = num(d, "wrap", def.wrap);
  t.png = str(d, "png");
  t.png_w = num(d, "png_w", def.png_w);
  t.hidden = flag(d, "hidden", def.hidden);
  return t;
}

// ---- Spread ----

Spread::Spread(std::vector<Cell> cells_) : cells(std::move(cells_)) {}

Spread::Spread(QString bg_, QString bg_photo_, std::vector<Json> layers_)
    : bg(std::move(bg_)), bg_photo(std::move(bg_photo_)), layers(std::move(layers_)) {}

// One entry per filled cell, in cell order, so a photo used twice appears twice. The background
// photo and the layers are not included.
QStringList Spread::photos() const {
  QStringList out;
  for (const Cell& c : cells)
    if (!c.photo.isEmpty()) out << c.photo;
  return out;
}

Json Spread::to_dict() const {
  Json d = Json::object();
  // Started as an array so that a spread without cells is written as [] and not as null.
  Json jc = Json::array();
  for (const Cell& c : cells) jc.push_back(c.to_dict());
  Json jt = Json::array();
  for (const TextItem& t : texts) jt.push_back(t.to_dict());
  Json jl = Json::array();
  for (const Json& l : layers) jl.push_back(l);
  d["cells"] = std::move(jc);
  d["texts"] = std::move(jt);
  d["bg"] = bg.toStdString();
  d["bg_photo"] = path_json(bg_photo);
  d["layers"] = std::move(jl);
  d["template"] = template_.toStdString();
  d["gap"] = gap;
  d["margin"] = margin;
  d["feather"] = feather;
  d["radius"] = radius;
  return d;
}

Spread Spread::from_dict(const Json& d) {
  Spread s;
  if (!d.is_object()) return s;
  // Shared by cells and texts, so an id is unique across both within one spread, though not
  // between spreads. The first holder keeps its id: with two cells and a text all called "c1", the
  // second cell and the text get new ones.
  QSet<QString> seen;
  for (const Json& jc : array_or_empty(d, "cells")) {
    Cell c = Cell::from_dict(jc);
    while (seen.contains(c.id)) c.id = fresh_id('c');
    seen.insert(c.id);
    s.cells.push_back(std::move(c));
  }
  for (const Json& jt : array_or_empty(d, "texts")) {
    TextItem t = TextItem::from_dict(jt);
    while (seen.contains(t.id)) t.id = fresh_id('t');
    seen.insert(t.id);
    s.texts.push_back(std::move(t));
  }
  for (const Json& jl : array_or_empty(d, "layers"))
    if (jl.is_object()) s.layers.push_back(jl);
  s.bg = str(d, "bg", s.bg);
  // s.bg has already been overwritten at this point, so the default comes from a new Spread.
  if (s.bg.isEmpty()) s.bg = Spread().bg;
  s.bg_photo = str(d, "bg_photo");
  s.template_ = str(d, "template");
  s.gap = num(d, "gap", s.gap);
  s.margin = num(d, "margin", s.margin);
  s.feather = num(d, "feather", s.feather);
  s.radius = num(d, "radius", s.radius);
  return s;
}

// ---- Project ----

Project::Project(double w, double h) : width_cm(w), height_cm(h) {}

Project::Project(std::vector<Spread> s) : spreads(std::move(s)) {}

double Project::aspect() const {
  // Written as !(x > 0) so that NaN is caught as well, which x <= 0 would let through.
  if (!(width_cm > 0.0) || !(height_cm > 0.0)) return 1.0;
  return width_cm / height_cm;
}

// A photo placed in no cell has no key at all, and one used only as a background is not counted.
QHash<QString, int> Project::used_counts() const {
  QHash<QString, int> out;
  for (const Spread& s : spreads)
    for (const Cell& c : s.cells)
      if (!c.photo.isEmpty()) ++out[c.photo];
  return out;
}

std::pair<int, int> Project::px_size() const {
  // Each side is rounded by itself, so the pixel ratio can differ slightly from aspect(): 60×30 cm
  // at 300 dpi gives 7087×3543, not exactly 2:1.
  auto px = [this](double cm) { return static_cast<int>(numeric::round_int(cm / 2.54 * dpi)); };
  return {px(width_cm), px(height_cm)};
}

Json Project::to_dict() const {
  Json d = Json::object();
  d["name"] = name.toStdString();
  d["width_cm"] = width_cm;
  d["height_cm"] = height_cm;
  d["dpi"] = dpi;
  d["bride"] = bride.toStdString();
  d["groom"] = groom.toStdString();
  d["wedding_date"] = wedding_date.toStdString();
  d["names_applied"] = names_applied.toStdString();
  d["use_logo"] = use_logo;
  Json jp = Json::array();
  for (const QString& p : photos) jp.push_back(p.toStdString());
  d["photos"] = std::move(jp);
  Json js = Json::array();
  for (const Spread& s : spreads) js.push_back(s.to_dict());
  d["spreads"] = std::move(js);
  return d;
}

Project Project::from_dict(const Json& d) {
  Project p;
  if (!d.is_object()) return p;
  p.name = str(d, "name");
  p.width_cm = num(d, "width_cm", p.width_cm);
  p.height_cm = num(d, "height_cm", p.height_cm);
  // One bad side resets both, since a stored width beside a default height would make a shape
  // nobody chose.
  if (!(p.width_cm > 0.0) || !(p.height_cm > 0.0)) {
    p.width_cm = Project().width_cm;
    p.height_cm = Project().height_cm;
  }
  // Clamped while still a double, because converting a value outside int's range is undefined. 0
  // becomes 72, 1e12 becomes 600, and 299.9 is cut to 299.
  p.dpi = static_cast<int>(std::clamp(num(d, "dpi", p.dpi), 72.0, 600.0));
  p.bride = str(d, "bride");
  p.groom = str(d, "groom");
  p.wedding_date = str(d, "wedding_date");
  p.names_applied = str(d, "names_applied");
  p.use_logo = flag(d, "use_logo", p.use_logo);
  for (const Json& jp : array_or_empty(d, "photos"))
    if (jp.is_string() && !jp.get<std::string>().empty()) p.photos << QString::fromStdString(jp.get<std::string>());
  for (const Json& js : array_or_empty(d, "spreads")) p.spreads.push_back(Spread::from_dict(js));
  return p;
}

Project Project::load(const QString& file) {
  const QString shown = QDir::toNativeSeparators(file);
  if (!QFileInfo(file).isFile())
    throw UserError(QString("Không tìm thấy tệp dự án “%1”.").arg(shown));
  auto j = jsonio::read_file(file);
  if (!j || !well_formed(*j))
    throw UserError(QString("Tệp dự án “%1” bị hỏng hoặc không đúng định dạng.").arg(shown));
  // A file without a format number counts as format 0 and is accepted.
  const long long format = jsonio::get_int(*j, "format", 0);
  // Has to come before from_dict, which ignores unknown keys without a word; the next save would
  // then drop them from the file.
  if (format > PROJECT_FORMAT)
    throw UserError(QString("Tệp dự án “%1” được lưu bằng một phiên bản %2 mới hơn (định dạng %3). "
                            "Hãy cập nhật chương trình để mở tệp này.")
                        .arg(shown, APP_NAME)
                        .arg(format));
  Project p = from_dict(*j);
  // from_dict leaves paths as stored, since only here is the project's folder known. The next save
  // therefore writes absolute paths.
  resolve_all(p, QFileInfo(file).absoluteDir());
  p.path = QFileInfo(file).absoluteFilePath();
  return p;
}

void Project::save(const QString& file) {
  try {
    Json d = Json::object();
    // Added here because to_dict() carries no format number.
    d["format"] = PROJECT_FORMAT;
    Json body = to_dict();
    for (auto it = body.begin(); it != body.end(); ++it) d[it.key()] = std::move(it.value());
    jsonio::write_indented(file, d, false);
  } catch (const std::exception& e) {
    // The writer's own sentence names the file and the one real reason.
    throw UserError(reasons::text_of(e, QString("Không lưu được dự án vào “%1”.").arg(QDir::toNativeSeparators(file))));
  }
  // Reached only when the write succeeded; after a failure the project keeps its previous path.
  path = QFileInfo(file).absoluteFilePath();
}

// Built on first use and kept until the program ends, so callers may hold the reference. Only the
// width is doubled: "35×25 cm ngang" stands for 70 by 25.
const std::vector<std::pair<QString, std::pair<double, double>>>& ALBUM_SIZES() {
  // Page size in the label, open spread (two pages) in the value.
  static const std::vector<std::pair<QString, std::pair<double, double>>> sizes = {
      {"30×30 cm", {60.0, 30.0}},
      {"25×25 cm", {50.0, 25.0}},
      {"20×20 cm", {40.0, 20.0}},
      {"35×35 cm", {70.0, 35.0}},
      {"40×40 cm", {80.0, 40.0}},
      {"35×25 cm ngang", {70.0, 25.0}},
      {"40×30 cm ngang", {80.0, 30.0}},
      {"30×20 cm ngang", {60.0, 20.0}},
  };
  return sizes;
}

}  // namespace project
