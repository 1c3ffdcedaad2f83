/*
 * Builds template JSON and keeps it in folders that belong to one test. A Store redirects the
 * environment variables, creates the template folder and drops the catalogue's cache, and each
 * write drops it again so that the next lookup reads the new file. Environment and cache are
 * shared by the whole process, so two Stores must not overlap unless they are nested.
 */
#include "tplkit.h"

#include "support/paths.h"
#include "templates/store.h"

#include <QDir>
#include <QImage>

#include <cstdlib>

namespace tplkit {

Json make(const QString& id, const QString& name, const QString& genre, double aspect,
          const std::vector<std::array<double, 4>>& frames) {
  Json j = {{"format", "orvan-template"}, {"version", 1},       {"id", jsonio::s(id)},
            {"name", jsonio::s(name)},   {"genre", jsonio::s(genre)}, {"aspect", aspect},
            {"bg", "#f6f1e7"}};
  j["frames"] = Json::array();
  for (const auto& f : frames) j["frames"].push_back({{"x", f[0]}, {"y", f[1]}, {"w", f[2]}, {"h", f[3]}});
  // One thin layer is always present, so a test can spoil layers[0] without adding one.
  j["layers"] = Json::array({{{"x", 0.1}, {"y", 0.9}, {"w", 0.8}, {"h", 0.004}, {"color", "#c8a96a"}}});
  j["texts"] = Json::array();
  return j;
}

Store::Store() {
  // Remembers whether the variable was set at all: an unset one has to be unset again, which an
  // empty string would not do.
  had_res_ = std::getenv("ORVAN_RES") != nullptr;
  if (had_res_) old_res_ = std::getenv("ORVAN_RES");
  old_user_ = std::getenv("ORVAN_USER_DIR");
  setenv("ORVAN_RES", res_.path().toUtf8().constData(), 1);
  setenv("ORVAN_USER_DIR", user_.path().toUtf8().constData(), 1);
  QDir().mkpath(templates());
  templates::_reset_cache();
}

Store::~Store() {
  if (had_res_) setenv("ORVAN_RES", old_res_.constData(), 1);
  else unsetenv("ORVAN_RES");
  setenv("ORVAN_USER_DIR", old_user_.constData(), 1);
  // Entries read from the temporary folder must not outlive it.
  templates::_reset_cache();
}

QString Store::templates() const { return QDir(res_.path()).filePath("templates"); }

void Store::write(const Json& j, const QString& file_name) {
  const QString name = file_name.isEmpty() ? jsonio::get_str(j, "id") + ".json" : file_name;
  paths::atomic_write_text(QDir(templates()).filePath(name), jsonio::dump_indented(j));
  templates::_reset_cache();
}

QString photo(const QString& dir, const QString& name, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  // The red value depends on the width and stays within 120 to 219, so photos of different widths
  // can differ in colour: 640 gives 120 + 4480 % 100 = 200.
  img.fill(QColor(120 + (w * 7) % 100, 140, 160));
  const QString path = QDir(dir).filePath(name);
  img.save(path, "JPEG", 90);
  return path;
}

}  // namespace tplkit
