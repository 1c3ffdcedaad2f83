/*
 * Stands in for the user's machine in tests: an environment variable points at a temporary folder,
 * drawn JPEGs and scene profiles go below it, and dialogs become canned answers plus a log. The
 * resource folder has to exist before scenes are written into it. The dialog lambdas capture the
 * fixture's address, so the fixture must neither move nor die while something still holds them.
 */
#include "productkit.h"

#include "support/jsonio.h"

#include <QDir>
#include <QPainter>

#include <cstdlib>

namespace productkit {

ScopedRes::ScopedRes() {
  // Copied before the qputenv below, which may invalidate getenv's pointer. An unset variable
  // leaves old_ empty, so the destructor can tell it from one set to an empty string.
  if (const char* v = std::getenv("ORVAN_RES")) old_ = QByteArray(v);
  qputenv("ORVAN_RES", QFile::encodeName(dir_.path()));
}

ScopedRes::~ScopedRes() {
  if (old_) qputenv("ORVAN_RES", *old_);
  else qunsetenv("ORVAN_RES");
}

QString draw_photo(const QString& path, int w, int h, QColor colour, std::optional<QColor> left) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage im(w, h, QImage::Format_RGB888);
  im.fill(colour);
  if (left) {
    QPainter p(&im);
    p.fillRect(0, 0, w / 2, h, *left);
  }
  im.save(path, "JPEG", 95);
  return path;
}

void write_scene(const ScopedRes& res, const QString& id, const std::vector<std::pair<QString, QString>>& sizes) {
  const QString folder = res.file(QStringLiteral("mockup/") + id);
  QDir().mkpath(folder);
  draw_photo(folder + QStringLiteral("/room.jpg"), 320, 240, QColor(180, 170, 160));
  jsonio::Json kho = jsonio::Json::object();
  for (const auto& [size, cm] : sizes) {
    jsonio::Json k = jsonio::Json::object();
    k["anh"] = "room.jpg";
    // Four corners of an upright frame, 120 wide (100 to 220) and 160 high (40 to 200), inside the
    // 320 x 240 photograph.
    k["long_khung"] = jsonio::Json::parse("[[100, 40], [220, 40], [220, 200], [100, 200]]");
    k["kho_cm"] = jsonio::Json::parse(cm.toStdString());
    kho[size.toStdString()] = k;
  }
  jsonio::Json doc = jsonio::Json::object();
  doc["kho"] = kho;
  jsonio::write_indented(folder + QStringLiteral("/profile.json"), doc);
}

productbench::Prompts Fake::prompts() {
  productbench::Prompts p;
  p.information = [this](QWidget*, const QString& t, const QString& x) { boxes.push_back({"information", t, x}); };
  p.warning = [this](QWidget*, const QString& t, const QString& x) { boxes.push_back({"warning", t, x}); };
  p.question = [this](QWidget*, const QString& t, const QString& x) {
    boxes.push_back({"question", t, x});
    return answer;
  };
  p.open_files = [this](QWidget*, const QString&, const QString&, const QString&) {
    ++file_dialogs;
    return files;
  };
  p.open_file = [this](QWidget*, const QString& t, const QString&, const QString& filter) {
    ++file_dialogs;
    boxes.push_back({"open_file", t, filter});
    return file;
  };
  p.open_local = [this](const QString& path) {
    opened << path;
    return open_ok;
  };
  p.pick_folder = [this](QWidget*, const QString&, const QString&) {
    ++file_dialogs;
    return folder;
  };
  p.save_as = [this](QWidget*, const QString& caption, const QString& suggested, const QString& filter,
                     const QString& suffix, bool confirm) {
    save_calls.push_back({caption, suggested, filter, suffix, confirm});
    // takeFirst needs a non-empty list, so running out of answers counts as a cancelled dialog.
    if (saves.isEmpty()) return QString();
    return saves.takeFirst();
  };
  p.pick_color = [this](QWidget*, const QString&, const QColor&) { return colour; };
  return p;
}

}  // namespace productkit
