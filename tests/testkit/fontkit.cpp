/*
 * Writes font files for tests and points the font lookup at chosen folders through two environment
 * variables. A collection is made by reading whole fonts into memory and rewriting their table
 * directories for the joined file. The two guard classes save both variables when built and put
 * them back when destroyed, so guards must end in reverse order of their start.
 */
#include "testkit/fontkit.h"

#include "testkit/fixtures.h"

#include "support/paths.h"

#include <QByteArray>
#include <QFile>
#include <QRawFont>
#include <QtEndian>

#include <stdexcept>
#include <vector>

namespace fontkit {
namespace {

quint32 be32(const QByteArray& b, int at) { return qFromBigEndian<quint32>(b.constData() + at); }
quint16 be16(const QByteArray& b, int at) { return qFromBigEndian<quint16>(b.constData() + at); }
void put32(QByteArray& b, quint32 v) {
  char c[4];
  qToBigEndian(v, c);
  b.append(c, 4);
}

QByteArray read(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return f.readAll();
}

}  // namespace

QString dejavu(const QString& file_name) { return "/usr/share/fonts/truetype/dejavu/" + file_name; }

// Removes `dst` first because QFile::copy refuses to overwrite. The copy takes over the source's
// permissions, so they are then set to let the owner write.
QString copy_dejavu(const QString& file_name, const QString& dst) {
  QFile::remove(dst);
  if (!QFile::copy(dejavu(file_name), dst)) throw std::runtime_error("cannot copy " + file_name.toStdString());
  QFile::setPermissions(dst, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  return dst;
}

void write_collection(const QStringList& fonts, const QString& dst) {
  std::vector<QByteArray> data;
  for (const QString& f : fonts) data.push_back(read(f));
  const int n = static_cast<int>(data.size());
  // Header, then every font's table directory, then all tables.
  qint64 dirs_size = 0;
  // A font starts with 12 bytes, its table count at byte 4, then 16 bytes per table. Two fonts of
  // 10 and 12 tables give 172 + 204 = 376, so with a 20-byte head the directories sit at 20 and
  // 192 and the tables start at 396.
  for (const QByteArray& d : data) dirs_size += 12 + 16 * be16(d, 4);
  QByteArray head, dirs, tables;
  head.append("ttcf", 4);
  put32(head, 0x00010000);
  put32(head, static_cast<quint32>(n));
  const qint64 head_size = 12 + 4 * n;
  qint64 dir_at = head_size;
  for (const QByteArray& d : data) {
    put32(head, static_cast<quint32>(dir_at));
    dir_at += 12 + 16 * be16(d, 4);
  }
  for (const QByteArray& d : data) {
    const int tables_n = be16(d, 4);
    dirs.append(d.mid(0, 12));
    for (int t = 0; t < tables_n; ++t) {
      const int rec = 12 + 16 * t;
      const quint32 off = be32(d, rec + 8), len = be32(d, rec + 12);
      while (tables.size() % 4) tables.append('\0');
      // Offsets count from the start of the collection, not of the font, so each record gets a new
      // one. Head and directory sizes are multiples of 4, so padding `tables` alone keeps every
      // table aligned.
      const qint64 at = head_size + dirs_size + tables.size();
      dirs.append(d.mid(rec, 8));  // tag and checksum
      put32(dirs, static_cast<quint32>(at));
      put32(dirs, len);
      tables.append(d.mid(off, len));
    }
  }
  fixtures::write_all(dst, (head + dirs + tables).toStdString());
}

void write_broken(const QString& dst) {
  fixtures::write_all(dst, std::string("This is not a font, only text with a font's name.\n"));
}

Folders::Folders() : old_fonts_(qgetenv("ORVAN_FONT_DIRS")), old_user_(qgetenv("ORVAN_USER_DIR")) {
  qputenv("ORVAN_FONT_DIRS", system_.path().toUtf8());
  qputenv("ORVAN_USER_DIR", user_.path().toUtf8());
}

Folders::~Folders() {
  if (old_fonts_.isEmpty())
    qunsetenv("ORVAN_FONT_DIRS");
  else
    qputenv("ORVAN_FONT_DIRS", old_fonts_);
  qputenv("ORVAN_USER_DIR", old_user_);
}

QString missing_vietnamese(const QString& file) {
  static const QString letters = [] {
    const QString lower =
        QString::fromUtf8("àáảãạăằắẳẵặâầấẩẫậèéẻẽẹêềếểễệìíỉĩịòóỏõọôồốổỗộơờớởỡợùúủũụưừứửữựỳýỷỹỵđ");
    return lower + lower.toUpper();
  }();
  // The pixel size 12 does not matter, since only character support is asked.
  const QRawFont raw(file, 12);
  if (!raw.isValid()) return letters;
  QString out;
  for (const QChar c : letters)
    if (!raw.supportsCharacter(c)) out += c;
  return out;
}

InstalledFonts::InstalledFonts() : old_fonts_(qgetenv("ORVAN_FONT_DIRS")), old_user_(qgetenv("ORVAN_USER_DIR")) {
  // Unset, not emptied, unlike Folders, which sets it to its scratch folder.
  qunsetenv("ORVAN_FONT_DIRS");
  qputenv("ORVAN_USER_DIR", user_.path().toUtf8());
}

InstalledFonts::~InstalledFonts() {
  if (!old_fonts_.isEmpty()) qputenv("ORVAN_FONT_DIRS", old_fonts_);
  qputenv("ORVAN_USER_DIR", old_user_);
}

QString InstalledFonts::face(const QString& name) {
  for (const paths::FontRecord& r : paths::font_catalog())
    if (r.name == name) return r.path;
  return {};
}

}  // namespace fontkit
