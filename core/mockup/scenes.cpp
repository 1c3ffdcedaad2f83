#include "mockup/mockup.h"

#include "support/jsonio.h"
#include "support/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace mockup {
namespace {

using jsonio::Json;

// The entry of `dir` named `name`, or, when that does not exist, the first
// entry whose name matches ignoring case (scene folders made on Windows).
QString entry_in(const QString& dir, const QString& name) {
  const QString exact = dir + '/' + name;
  if (QFileInfo::exists(exact)) return exact;
  QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  names.sort();
  for (const QString& n : names)
    if (n.compare(name, Qt::CaseInsensitive) == 0) return dir + '/' + n;
  return QString();
}

// A name of the profile resolved inside the scene folder, component by
// component; empty when it is absolute, leaves the folder (also through a
// link) or does not exist.
QString resolve(const QString& folder, const QString& name) {
  if (name.isEmpty() || QDir::isAbsolutePath(name) || name.startsWith('/')) return QString();
  const QString clean = QDir::cleanPath(name);
  if (clean == "." || clean == ".." || clean.startsWith("../")) return QString();
  QString at = folder;
  for (const QString& part : clean.split('/', Qt::SkipEmptyParts)) {
    at = entry_in(at, part);
    if (at.isEmpty()) return QString();
  }
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QString real = QFileInfo(at).canonicalFilePath();
  if (root.isEmpty() || !real.startsWith(root + '/')) return QString();
  return at;
}

bool finite_number(const Json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// Four points of two finite numbers each; nothing for any other shape.
std::optional<std::vector<QPointF>> read_quad(const Json& v) {
  if (!v.is_array() || v.size() != 4) return std::nullopt;
  std::vector<QPointF> quad;
  for (const Json& p : v) {
    if (!p.is_array() || p.size() != 2 || !finite_number(p[0]) || !finite_number(p[1])) return std::nullopt;
    quad.emplace_back(p[0].get<double>(), p[1].get<double>());
  }
  return quad;
}

// "lop_phu_giam_sang": absent, 0, null, false and "" give 1.0; a text must
// hold a number. Nothing for anything else.
std::optional<double> read_dim(const Json& entry) {
  if (!entry.contains("lop_phu_giam_sang")) return 1.0;
  const Json& v = entry["lop_phu_giam_sang"];
  double d = 0.0;
  if (v.is_null()) return 1.0;
  if (v.is_boolean()) return 1.0;  // false is "none", true reads as 1
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const QString text = QString::fromStdString(v.get<std::string>()).trimmed();
    if (text.isEmpty()) return 1.0;
    bool ok = false;
    d = text.toDouble(&ok);
    if (!ok) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d == 0.0 ? 1.0 : d;
}

bool empty_like(const Json& v) {
  return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_object() && v.empty()) ||
         (v.is_array() && v.empty()) || (v.is_string() && v.get<std::string>().empty()) ||
         (v.is_number() && v.get<double>() == 0.0);
}

// The scene of one size entry, or nothing when the entry gives none.
std::optional<Scene> scene_of(const QString& folder, const QString& id, const QString& size, const Json& k) {
  if (!k.is_object()) return std::nullopt;
  QString image_name = size + ".jpg";
  if (k.contains("anh")) {
    if (!k["anh"].is_string()) return std::nullopt;
    image_name = QString::fromStdString(k["anh"].get<std::string>());
  }
  const QString image = resolve(folder, image_name);
  if (image.isEmpty()) return std::nullopt;
  if (!k.contains("long_khung") || empty_like(k["long_khung"])) return std::nullopt;
  const auto quad = read_quad(k["long_khung"]);
  if (!quad) return std::nullopt;

  std::optional<QString> light;
  if (k.contains("ban_do_sang") && !empty_like(k["ban_do_sang"])) {
    if (!k["ban_do_sang"].is_string()) return std::nullopt;
    const QString found = resolve(folder, QString::fromStdString(k["ban_do_sang"].get<std::string>()));
    if (!found.isEmpty()) light = found;
  }

  double w = 1.0, h = 1.0;
  if (k.contains("kho_cm")) {
    const Json& cm = k["kho_cm"];
    if (!cm.is_array() || cm.size() != 2 || !finite_number(cm[0]) || !finite_number(cm[1])) return std::nullopt;
    w = cm[0].get<double>();
    h = cm[1].get<double>();
  }
  const auto dim = read_dim(k);
  if (!dim) return std::nullopt;
  return Scene(id, size, image, light, *quad, h / std::max(w, 0.000001), *dim,
               h >= w ? QStringLiteral("doc") : QStringLiteral("ngang"));
}

}  // namespace

QString Scene::label() const {
  QString shown = id;
  shown.replace(QStringLiteral("canh_"), QStringLiteral("Cảnh "));
  return shown + QStringLiteral(" · ") + size + QStringLiteral(" cm (") +
         (orientation == QLatin1String("doc") ? QStringLiteral("dọc") : QStringLiteral("ngang")) + ')';
}

std::vector<Scene> list_scenes() {
  std::vector<Scene> out;
  // The shipped scenes and the installed ones; a name both hold is the shipped one.
  QHash<QString, QString> folder_of;
  QStringList names;
  for (const QString& path : paths::resource_entries(QStringLiteral("mockup"))) {
    const QString n = QFileInfo(path).fileName();
    if (!n.startsWith(QLatin1String("canh_"), Qt::CaseInsensitive)) continue;
    names << n;
    folder_of.insert(n, path);
  }
  names.sort();  // ties of the lower-cased order keep a fixed order
  std::stable_sort(names.begin(), names.end(),
                   [](const QString& a, const QString& b) { return a.toLower().toUcs4() < b.toLower().toUcs4(); });

  for (const QString& id : names) {
    const QString folder = folder_of.value(id);
    const QString profile = folder + "/profile.json";
    if (!QFileInfo::exists(profile)) continue;
    const auto doc = jsonio::read_file(profile);
    if (!doc || !doc->is_object()) continue;
    const Json kho = doc->contains("kho") ? (*doc)["kho"] : Json();
    if (!kho.is_object()) continue;  // absent, null, false or another shape: no scene
    for (const auto& [size, entry] : kho.items())
      if (auto scene = scene_of(folder, id, QString::fromStdString(size), entry))
        out.push_back(std::move(*scene));
  }
  return out;
}

}  // namespace mockup
