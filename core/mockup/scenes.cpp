// Scene folders: profile.json read per folder; names in a profile stay inside
// their scene folder.
#include "mockup/mockup.h"

#include "support/jsonio.h"
#include "support/paths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace mockup {

namespace {

using jsonio::Json;

bool empty_value(const Json& v) {
  return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v.get<double>() == 0.0) ||
         (v.is_string() && v.get<std::string>().empty()) || ((v.is_array() || v.is_object()) && v.empty());
}

// The file `name` inside `folder`; nothing for an absolute name or one that
// leaves the folder. A name missing as written is matched once more ignoring
// case, part by part (scene folders come from Windows).
std::optional<QString> inside(const QString& folder, const QString& name) {
  QString rel = name;
  rel.replace('\\', '/');
  if (rel.isEmpty() || QDir::isAbsolutePath(rel) || rel.contains(':')) return std::nullopt;
  const QString clean = QDir::cleanPath(rel);
  if (clean == ".." || clean.startsWith("../") || clean.startsWith('/')) return std::nullopt;
  const QString direct = folder + '/' + clean;
  if (QFileInfo::exists(direct)) return direct;
  QString at = folder;
  for (const QString& part : clean.split('/', Qt::SkipEmptyParts)) {
    const QStringList names = QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    auto hit = std::find_if(names.begin(), names.end(),
                            [&part](const QString& n) { return n.compare(part, Qt::CaseInsensitive) == 0; });
    if (hit == names.end()) return direct;  // missing: the caller's existence test fails
    at += '/' + *hit;
  }
  return at;
}

std::optional<double> number_of(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    bool ok = false;
    const double d = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
    if (ok) return d;
  }
  return std::nullopt;
}

// One size entry; nothing when it gives no scene.
std::optional<Scene> scene_of(const QString& folder, const QString& id, const QString& size, const Json& k) {
  if (!k.is_object()) return std::nullopt;
  QString anh = size + ".jpg";
  if (k.contains("anh")) {
    if (!k["anh"].is_string()) return std::nullopt;
    anh = QString::fromStdString(k["anh"].get<std::string>());
  }
  const std::optional<QString> image = inside(folder, anh);
  if (!image || !QFileInfo(*image).isFile()) return std::nullopt;
  const Json quad_v = k.value("long_khung", Json());
  if (!quad_v.is_array() || quad_v.empty()) return std::nullopt;
  std::vector<QPointF> quad;
  for (const Json& p : quad_v) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) return std::nullopt;
    quad.emplace_back(p[0].get<double>(), p[1].get<double>());
  }
  std::optional<QString> light;
  const Json light_v = k.value("ban_do_sang", Json());
  if (light_v.is_string() && !light_v.get<std::string>().empty()) {
    light = inside(folder, QString::fromStdString(light_v.get<std::string>()));
    if (light && !QFileInfo(*light).isFile()) light.reset();
  }
  double w = 1.0, h = 1.0;
  if (k.contains("kho_cm")) {
    const Json& cm = k["kho_cm"];
    if (!cm.is_array() || cm.size() != 2 || !cm[0].is_number() || !cm[1].is_number()) return std::nullopt;
    w = cm[0].get<double>();
    h = cm[1].get<double>();
  }
  double dim = 1.0;
  const Json dim_v = k.value("lop_phu_giam_sang", Json());
  if (!empty_value(dim_v)) {
    const std::optional<double> d = number_of(dim_v);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    dim = *d;
  }
  return Scene(id, size, *image, light, std::move(quad), h / std::max(w, 0.000001), dim,
               h >= w ? QStringLiteral("doc") : QStringLiteral("ngang"));
}

}  // namespace

QString Scene::label() const {
  QString name = id;
  name.replace(QStringLiteral("canh_"), QStringLiteral("Cảnh "));
  return name + QStringLiteral(" · ") + size + QStringLiteral(" cm (") +
         (orientation == QStringLiteral("doc") ? QStringLiteral("dọc") : QStringLiteral("ngang")) + ')';
}

std::vector<Scene> list_scenes() {
  std::vector<Scene> out;
  const QString root = paths::MOCKUP();
  if (!QFileInfo(root).isDir()) return out;
  QStringList names = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const QString& n) { return !n.startsWith(QStringLiteral("canh_"), Qt::CaseInsensitive); }),
              names.end());
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  for (const QString& name : names) {
    const QString folder = root + '/' + name;
    const QString profile = folder + "/profile.json";
    if (!QFileInfo(profile).isFile()) continue;
    const std::optional<Json> d = jsonio::read_file(profile);
    if (!d || !d->is_object()) continue;
    const Json kho = d->value("kho", Json());
    if (!kho.is_object()) continue;
    for (auto it = kho.begin(); it != kho.end(); ++it) {
      if (std::optional<Scene> s = scene_of(folder, name, QString::fromStdString(it.key()), it.value()))
        out.push_back(std::move(*s));
    }
  }
  return out;
}

}  // namespace mockup
