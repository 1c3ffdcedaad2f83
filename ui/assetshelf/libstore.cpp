/*
 * Loads the user's named groups and trash from a JSON file and writes them back, and also supplies
 * the orientation names and grid icons. The constructor starts from the default groups, takes over
 * each part of the file that has the right shape, and raises aside_ when it had to drop something.
 * save() looks at that flag first, so the original is copied before the new document replaces it.
 * Callers edit groups and trash directly, and the edits reach the disk only through save().
 */
#include "assetshelf/libstore.h"

#include "support/jsonio.h"
#include "support/paths.h"
#include "support/safefs.h"
#include "support/userfile.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <optional>

namespace assetshelf {

namespace {

using jsonio::Json;

// Missing, null, false, zero, or an empty text, array or object.
bool empty_value(const Json& v) {
  return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v.get<double>() == 0.0) ||
         (v.is_string() && v.get<std::string>().empty()) || ((v.is_array() || v.is_object()) && v.empty());
}

// All or nothing: one element that is not a string rejects the whole array, so a partly read list
// is not taken for the full one. An empty array gives an empty list, not nullopt.
std::optional<QStringList> texts(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  QStringList out;
  for (const Json& x : v) {
    if (!x.is_string()) return std::nullopt;
    out << QString::fromStdString(x.get<std::string>());
  }
  return out;
}

Groups default_groups() { return {{QString::fromUtf8(FAVOURITES), {}}}; }

}  // namespace

bool operator==(const LibEntry& a, const LibEntry& b) {
  auto same_scene = [](const std::optional<mockup::Scene>& x, const std::optional<mockup::Scene>& y) {
    if (x.has_value() != y.has_value()) return false;
    if (!x) return true;
    return x->id == y->id && x->size == y->size && x->image == y->image && x->light == y->light &&
           x->quad == y->quad && x->ratio_hw == y->ratio_hw && x->dim == y->dim && x->orientation == y->orientation;
  };
  return a.kind == b.kind && a.id == b.id && a.name == b.name && a.n == b.n && a.aspect == b.aspect &&
         a.genre == b.genre && a.orient == b.orient && a.fit == b.fit && a.thumb == b.thumb && a.path == b.path &&
         a.style == b.style && a.key == b.key && a.size == b.size && same_scene(a.scene, b.scene);
}

QString LIB_FILE() { return paths::USER_DIR() + QStringLiteral("/thu_vien.json"); }

LibStore::LibStore() : groups(default_groups()), file(LIB_FILE()) {
  if (!QFileInfo::exists(file)) return;
  // From here on, whatever cannot be taken is kept aside before a save replaces it.
  const std::optional<QByteArray> bytes = userfile::read(file, jsonio::MAX_FILE_BYTES);
  if (!bytes) {
    aside_ = true;
    return;
  }
  const std::optional<Json> d = jsonio::parse(std::string_view(bytes->constData(), std::size_t(bytes->size())));
  if (!d || !d->is_object()) {
    aside_ = true;
    return;
  }
  const Json g = d->value("groups", Json());
  if (!empty_value(g)) {
    // Collected apart and moved in only when every group passed: {"A": ["x"], "B": 3} leaves the
    // defaults in place and raises aside_.
    Groups read;
    bool ok = g.is_object();
    if (ok) {
      for (auto it = g.begin(); it != g.end() && ok; ++it) {
        std::optional<QStringList> ids = texts(it.value());
        if (ids) read.emplace_back(QString::fromStdString(it.key()), std::move(*ids));
        else ok = false;
      }
    }
    if (ok) groups = std::move(read);
    else aside_ = true;
  }
  const Json t = d->value("trash", Json());
  // An empty array is taken here; a missing or null value falls through and leaves the trash empty
  // without raising aside_.
  if (std::optional<QStringList> ids = texts(t)) trash = std::move(*ids);
  else if (!empty_value(t)) aside_ = true;
}

QStringList* LibStore::group(const QString& name) {
  // The pointer leads into groups itself, so use it before adding or removing groups.
  for (auto& [key, ids] : groups)
    if (key == name) return &ids;
  return nullptr;
}

void LibStore::save() {
  if (aside_) {
    if (QFileInfo::exists(file)) safefs::copy_free(file, file + QStringLiteral(".bad"));
    // Cleared only after the copy: if that throws, the flag stays up and the next save tries
    // again.
    aside_ = false;
  }
  Json g = Json::object();
  for (const auto& [name, ids] : groups) {
    Json list = Json::array();
    for (const QString& id : ids) list.push_back(id.toStdString());
    g[name.toStdString()] = std::move(list);
  }
  Json t = Json::array();
  for (const QString& id : trash) t.push_back(id.toStdString());
  Json d = Json::object();
  d["groups"] = std::move(g);
  d["trash"] = std::move(t);
  jsonio::write_indented(file, d);
}

QString orient(double aspect) {
  // Both bounds are exclusive: 1.25 and 0.85 themselves count as square.
  if (aspect > 1.25) return QStringLiteral("Ngang (tờ đôi)");
  if (aspect < 0.85) return QStringLiteral("Dọc (tờ đơn)");
  return QStringLiteral("Vuông (tờ đơn)");
}

const QStringList& ORIENTS() {
  // These texts repeat the ones orient() returns, so change them together.
  static const QStringList list{QStringLiteral("Ngang (tờ đôi)"), QStringLiteral("Dọc (tờ đơn)"),
                                QStringLiteral("Vuông (tờ đơn)")};
  return list;
}

QIcon fit_icon(const QPixmap& pm, int w, int h) {
  QPixmap c(w, h);
  c.fill(Qt::transparent);
  if (!pm.isNull()) {
    // A 200 x 100 picture in a 100 x 100 icon becomes 100 x 50 and is drawn at (0, 25).
    const QPixmap s = pm.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter p(&c);
    p.drawPixmap((w - s.width()) / 2, (h - s.height()) / 2, s);
    p.end();
  }
  return QIcon(c);
}

}  // namespace assetshelf
