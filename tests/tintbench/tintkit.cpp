/*
 * Supplies the colour tab tests with dialogs that need no user, a drawn portrait, a models folder
 * and a tab that records what it emits. Bench passes its own PromptLog to prompts(), so a test
 * sets the answers there before it triggers the tab and reads the questions back from the same
 * log. Batch work has to be awaited through Bench::wait() before its results are checked.
 */
#include "tintkit.h"

#include "photokit/models.h"
#include "photokit/photos.h"

#include <QDir>
#include <QFile>

#include <opencv2/imgproc.hpp>

namespace tintkit {

// Each callback holds the log by shared_ptr, so it stays alive for as long as the tab keeps its
// prompts.
ui::common::Prompts prompts(const std::shared_ptr<PromptLog>& log) {
  ui::common::Prompts p;
  p.information = [log](QWidget*, const QString& title, const QString& text) { log->infos << title + "|" + text; };
  p.warning = [log](QWidget*, const QString& title, const QString& text) { log->warnings << title + "|" + text; };
  p.pick_folder = [log](QWidget*, const QString& caption, const QString&) {
    log->asks << "folder|" + caption;
    return log->folder_answer;
  };
  p.open_files = [log](QWidget*, const QString& caption, const QString&, const QString&) {
    log->asks << "files|" + caption;
    if (log->files_answers.empty()) return QStringList();
    QStringList a = log->files_answers.front();
    log->files_answers.pop_front();
    return a;
  };
  p.input_text = [log](QWidget*, const QString& title, const QString& label, const QString&) {
    log->asks << "text|" + title + "|" + label;
    return log->text_answer;
  };
  p.pick_color = [log](QWidget*, const QString&, const QColor& initial) {
    log->asks << "color";
    log->color_initial = initial;
    return log->color_answer;
  };
  return p;
}

QString portrait(const QString& path, int scale) {
  // OpenCV takes rows first and colours as BGR: scale 2 gives a picture 600 wide and 800 high.
  cv::Mat bgr(400 * scale, 300 * scale, CV_8UC3, cv::Scalar(0, 255, 0));
  cv::rectangle(bgr, cv::Rect(100 * scale, 100 * scale, 100 * scale, 200 * scale), cv::Scalar(0, 0, 255), cv::FILLED);
  if (path.endsWith(".jpg"))
    photokit::write_jpeg(path, bgr, 95);
  else
    photokit::write_cv(path, bgr);
  return path;
}

void models(const fixtures::TempDir& dir, bool model) {
  // Made once per process: the generator is a Python program.
  static fixtures::TempDir toy;
  static const bool made = (photokit::make_toy_matting(toy.file("toy.onnx")), true);
  (void)made;
  const QString folder = photokit::use_models_dir(dir.file("res"));
  if (model) QFile::copy(toy.file("toy.onnx"), folder + "/" + color::MATTING_MODEL);
}

Bench::Bench() {
  // The tray is read on each call, so a test may fill it after construction.
  tab = std::make_unique<tintbench::ColorTab>([this] { return tray; }, prompts(log));
  QObject::connect(tab.get(), &tintbench::ColorTab::status, [this](const QString& t) { statuses << t; });
  QObject::connect(tab.get(), &tintbench::ColorTab::replace_photos,
                   [this](const tintbench::Mapping& m) { replaced << m; });
  tab->resize(1400, 860);
  tab->show();
}

Bench::~Bench() {
  // tab is declared last and destroyed first, while the lists its slots append to still exist.
  if (tab->_worker) tab->_worker->wait(60000);
}

void Bench::wait() {
  if (tab->_worker) tab->_worker->wait(60000);
}

bool same_pixels(const QImage& a, const QImage& b) {
  return a.convertToFormat(QImage::Format_RGBA8888) == b.convertToFormat(QImage::Format_RGBA8888);
}

}  // namespace tintkit
