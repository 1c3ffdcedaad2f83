#pragma once
// Font fixtures: copies of the system's DejaVu fonts, a font collection
// built from two of them, broken font files, and a catalogue pointed at a
// scratch folder.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace fontkit {

// Path of a DejaVu font file of the system ("DejaVuSans.ttf").
QString dejavu(const QString& file_name);

// Copies a DejaVu font to `dst`; returns dst.
QString copy_dejavu(const QString& file_name, const QString& dst);

// Writes a TrueType collection holding the given font files, in order.
void write_collection(const QStringList& fonts, const QString& dst);

// Writes a file with a font suffix that is not a font.
void write_broken(const QString& dst);

// For the lifetime of the object the catalogue reads only `system` (as the
// system's font folders) and a fresh per-user folder (USER_FONTS inside it).
class Folders {
 public:
  Folders();
  ~Folders();
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  QString system() const { return system_.path(); }
  QString sys(const QString& name) const { return system_.filePath(name); }
  QString user_dir() const { return user_.path(); }

 private:
  QTemporaryDir system_, user_;
  QByteArray old_fonts_, old_user_;
};

// The Vietnamese letters with marks (lower and upper case) that the font file
// cannot draw, by the check the catalogue makes; all of them when the file
// does not open.
QString missing_vietnamese(const QString& file);

// For the lifetime of the object the catalogue reads the machine's own font
// folders and a fresh per-user folder.
class InstalledFonts {
 public:
  InstalledFonts();
  ~InstalledFonts();
  InstalledFonts(const InstalledFonts&) = delete;
  InstalledFonts& operator=(const InstalledFonts&) = delete;

  // File of the catalogue font named `name` (its file name without suffix);
  // empty when there is none.
  static QString face(const QString& name);

 private:
  QTemporaryDir user_;
  QByteArray old_fonts_, old_user_;
};

}  // namespace fontkit
