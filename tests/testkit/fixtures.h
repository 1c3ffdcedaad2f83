#pragma once
// Helpers for tests: scratch folders and small files.
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace fixtures {

// A scratch folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};

std::string read_all(const QString& path);
void write_all(const QString& path, const std::string& bytes);

// Makes a folder unwritable while it lives: by its mode bits, or for root,
// whom the mode does not stop, by the file system's immutable flag. ok() is
// false where neither works (the test then has nothing to show).
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const QString& dir);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  bool set_immutable(bool on);
  std::string dir_;
  bool ok_ = false;
  bool immutable_ = false;
};

}  // namespace fixtures
