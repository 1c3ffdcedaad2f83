#include "testkit/fixtures.h"

#include <QFile>
#include <stdexcept>

namespace fixtures {

TempDir::TempDir() {
  if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary folder");
}

std::string read_all(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return f.readAll().toStdString();
}

void write_all(const QString& path, const std::string& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error("cannot write " + path.toStdString());
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

}  // namespace fixtures
