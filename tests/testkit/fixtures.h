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

}  // namespace fixtures
