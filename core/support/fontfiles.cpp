#include "support/fontfiles.h"

#include "support/paths.h"
#include "support/userfile.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>

#include <algorithm>
#include <mutex>

namespace fontfiles {
namespace {

struct Version {
  qint64 size = -1;
  qint64 mtime = 0;
  bool operator==(const Version&) const = default;
};

Version version_of(const QString& path) {
  const QFileInfo fi(path);
  if (!fi.isFile()) return {};
  return {fi.size(), fi.lastModified().toMSecsSinceEpoch()};
}

struct Entry {
  Version version;
  QStringList families;  // empty = unusable
  QString style;         // style name of the first face
  int weight = QFont::Normal;
  QFont::Style slant = QFont::StyleNormal;
};

// Qt's application-font calls are serialised here, and one registration per
// file version is kept, so workers and the GUI thread never register a file twice.
std::mutex mutex;
QHash<QString, Entry> entries;

Entry load(const QString& path, const Version& v) {
  Entry e;
  e.version = v;
  if (v.size <= 0 || !userfile::is_regular(path)) return e;
  const QRawFont raw(path, 12);
  if (!raw.isValid()) return e;
  const int id = QFontDatabase::addApplicationFont(path);
  if (id < 0) return e;
  QStringList fams = QFontDatabase::applicationFontFamilies(id);
  // The first face's family leads, whatever order the database reports.
  const QString first = raw.familyName();
  if (fams.contains(first)) {
    fams.removeAll(first);
    fams.prepend(first);
  }
  e.families = fams;
  e.style = raw.styleName();
  e.weight = raw.weight();
  e.slant = raw.style();
  return e;
}

Entry entry(const QString& path) {
  if (path.isEmpty()) return {};
  const Version v = version_of(path);
  std::lock_guard<std::mutex> lock(mutex);
  auto it = entries.constFind(path);
  if (it != entries.constEnd() && it->version == v) return *it;
  Entry e = load(path, v);
  entries.insert(path, e);
  return e;
}

}  // namespace

QStringList families(const QString& path) { return entry(path).families; }

std::optional<QFont> first_face(const QString& path, int pixel_size) {
  const Entry e = entry(path);
  if (e.families.isEmpty()) return std::nullopt;
  QFont f(e.families.first());
  if (!e.style.isEmpty()) f.setStyleName(e.style);
  f.setPixelSize(std::max(1, pixel_size));
  f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoFontMerging));
  return f;
}

QStringList with_defaults(const QString& path) {
  // Families of the default font, behind every file's own families so that
  // characters it lacks (Vietnamese marks) still come from a font that has
  // them.
  static const QStringList defaults = [] {
    QStringList out = families(paths::default_font(false));
    if (out.isEmpty()) out << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return out;
  }();
  QStringList fams = families(path);
  for (const QString& f : defaults)
    if (!fams.contains(f)) fams << f;
  return fams;
}

std::optional<QFont> drawing_font(const QString& path, int pixel_size) {
  const Entry e = entry(path);
  if (e.families.isEmpty() || pixel_size < 1) return std::nullopt;
  QFont f;
  f.setFamilies(with_defaults(path));
  f.setWeight(QFont::Weight(e.weight));
  f.setStyle(e.slant);
  f.setPixelSize(pixel_size);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setStyleStrategy(QFont::PreferAntialias);
  f.setKerning(true);
  return f;
}

bool loads(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  return QRawFont(path, 12).isValid();
}

}  // namespace fontfiles
