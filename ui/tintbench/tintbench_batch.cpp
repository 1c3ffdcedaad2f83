// The colour tab: the processing steps, the live preview and the batch.
#include "tintbench/tintbench.h"

#include "common/guard.h"
#include "common/images.h"
#include "common/photos.h"
#include "common/widgets.h"
#include "imaging/icc.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "pixelgate/pixelgate.h"
#include "support/reasons.h"
#include "support/safefs.h"
#include "support/usererror.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace tintbench {

namespace {

const QString SUBFOLDER = QStringLiteral("orvan_mau");

// Writes one processed photo as a new file at `planned` or the next free
// name, carrying the photo's EXIF and dpi, and the sRGB profile: the photo
// was processed (and previewed) as sRGB. Returns the path written.
QString write_output(const QString& photo, const QImage& result, const QString& planned, bool png) {
  const pixelgate::Carried keep = pixelgate::carried(photo, result.size());
  // Encoded to a hidden file in the destination, then moved to the first
  // free name: a file that appeared meanwhile is never replaced.
  if (png) return safefs::write_free(planned, imaging::encode_png(result, {keep.dpi, imaging::srgb_icc(), keep.exif}));
  imaging::JpegOptions opt{95, imaging::Chroma::S444, keep.dpi};
  opt.icc = imaging::srgb_icc();
  opt.exif = keep.exif;
  return imaging::write_jpeg_new(result, planned, opt);
}

}  // namespace

QImage process_image(const QImage& im, const Settings& s, const ReadBackground& read_bg) {
  QImage work = s.adj.is_identity() ? im : color::apply(im, s.adj);
  if (s.mode == NONE) return work;
  color::Background bg;
  if (s.mode == COLOUR)
    bg = s.bg_color;
  else if (s.mode == PHOTO && s.bg_image)
    bg = read_bg(*s.bg_image, std::max(im.width(), im.height()));
  return color::remove_background(work, bg, s.feather);
}

bool writes_png(const Settings& s) { return s.mode == TRANSPARENT || (s.mode == PHOTO && !s.bg_image); }

QString output_path(const QString& photo, const QString& dest, bool png) {
  const QFileInfo fi(photo);
  const QString folder = dest.isEmpty() ? QDir(fi.absolutePath()).filePath(SUBFOLDER) : dest;
  return QDir(folder).filePath(safefs::stem_of(fi.fileName()) + (png ? ".png" : ".jpg"));
}

Mapping job(const BatchInput& in, const ui::common::ProgressFn& progress,
            const ui::common::CancelledFn& cancelled) {
  Mapping out;
  const int total = static_cast<int>(in.paths.size());
  const auto read_bg = [](const QString& path, int side) { return pixelgate::load(path, side); };
  for (int k = 1; k <= total; ++k) {
    if (cancelled()) break;
    const QString& path = in.paths[k - 1];
    try {
      const QImage result = process_image(pixelgate::load(path), in.settings, read_bg);
      out.insert(path, write_output(path, result, output_path(path, in.dest, in.png), in.png));
    } catch (const std::exception& e) {
      throw UserError(stopped_text(reasons::text_of(e), k, total, out), reasons::detail_of(e));
    }
    progress(k, total);
  }
  return out;
}

QString stopped_text(const QString& why, int k, int total, const Mapping& written) {
  QString text = why + QStringLiteral("\n\nĐã dừng ở ảnh thứ %1/%2. ").arg(k).arg(total);
  if (written.isEmpty()) return text + QStringLiteral("Chưa ghi ảnh nào.");
  QStringList folders;
  for (const QString& file : written)
    if (const QString d = QDir::toNativeSeparators(QFileInfo(file).absolutePath()); !folders.contains(d)) folders << d;
  const QString where = folders.size() == 1
                            ? folders.front()
                            : QStringLiteral("các thư mục “%1” cạnh ảnh gốc (%2 thư mục)").arg(SUBFOLDER).arg(folders.size());
  return text + QStringLiteral("Đã ghi %1 ảnh vào:\n%2").arg(written.size()).arg(where);
}

Settings ColorTab::settings() const {
  Settings s;
  s.adj = adj;
  s.mode = rb_mode->checkedId();
  s.bg_color = bg_color;
  s.bg_image = bg_image;
  s.feather = feather->value();
  return s;
}

QImage ColorTab::process(const QImage& im) const {
  // The preview reads the background through the shared cache, so a slider
  // drag does not decode it again at every render.
  return process_image(im, settings(), [](const QString& path, int side) { return pixelgate::cached(path, side); });
}

void ColorTab::update_preview() { _timer->start(); }

void ColorTab::_render_preview() {
  const QStringList sel = list->selected_paths();
  if (sel.isEmpty()) return;
  QImage im;
  try {
    im = pixelgate::cached(sel.first(), 900);
  } catch (...) {
    // The last photo's preview would pass for this one's.
    _clear_preview();
    emit status(ui::common::current_error_text());
    return;
  }
  QImage out;
  const bool cut_out = rb_mode->checkedId() != NONE;
  if (!_guard(QStringLiteral("Lỗi"), [&] { out = process(im); })) {
    // A model that no longer loads (replaced or removed meanwhile) turns the
    // cut-out off, with its reason in the hint.
    if (cut_out) check_matting();
    return;
  }
  for (auto [lbl, img] : {std::pair{before, &im}, std::pair{after, &out}}) {
    const QPixmap pm = ui::common::pil_to_pixmap(*img);
    lbl->setPixmap(pm.scaled(std::max(1, lbl->width() - 8), std::max(1, lbl->height() - 8), Qt::KeepAspectRatio,
                             Qt::SmoothTransformation));
  }
}

void ColorTab::_clear_preview() {
  before->setPixmap(QPixmap());
  before->setText(QStringLiteral("Trước"));
  after->setPixmap(QPixmap());
  after->setText(QStringLiteral("Sau"));
}

void ColorTab::batch(bool replace_in_album) {
  if (_worker && _worker->isRunning()) {
    emit status(QStringLiteral("Đang xử lý lượt trước, vui lòng chờ."));
    return;
  }
  BatchInput in;
  in.paths = list->all_paths();
  if (in.paths.isEmpty()) {
    prompts.information(this, QStringLiteral("Orvan Album"), QStringLiteral("Danh sách ảnh trống."));
    return;
  }
  if (!replace_in_album) {
    in.dest = prompts.pick_folder(this, QStringLiteral("Lưu ảnh đã xử lý vào"), QString());
    if (in.dest.isEmpty()) return;
  }
  in.settings = settings();
  in.png = writes_png(in.settings);

  auto* w = new ui::common::Worker(
      [in](const ui::common::ProgressFn& p, const ui::common::CancelledFn& c) { return job(in, p, c); }, this);
  connect(w, &ui::common::Worker::progress, this, [this](int a, int b) {
    bar->setMaximum(b);
    bar->setValue(a);
  });
  connect(w, &ui::common::Worker::done, this, [this, replace_in_album](const std::any& r) {
    _batch_running(false);
    const Mapping* m = std::any_cast<Mapping>(&r);
    _batch_done(m ? *m : Mapping(), replace_in_album);
  });
  connect(w, &ui::common::Worker::failed, this, [this](const QString& text) {
    _batch_running(false);
    prompts.warning(this, QStringLiteral("Lỗi"), text);
  });
  // The previous worker has ended; the new one takes its place.
  if (_worker) _worker->deleteLater();
  _worker = w;
  _batch_size = static_cast<int>(in.paths.size());
  bar->attach(w);
  _batch_running(true);
  w->start();
}

void ColorTab::_batch_running(bool running) {
  save_btn->setEnabled(!running);
  replace_btn->setEnabled(!running);
}

void ColorTab::_batch_done(const Mapping& mapping, bool replace_in_album) {
  if (replace_in_album) emit replace_photos(mapping);
  QStringList now;
  for (const QString& p : list->all_paths()) now << mapping.value(p, p);
  list->set_paths(now);
  QString text = QStringLiteral("Đã xử lý %1 ảnh.").arg(mapping.size());
  // A cancel that came after the last photo stopped nothing.
  if (_worker && _worker->_cancel() && mapping.size() < _batch_size)
    text = QStringLiteral("Đã HUỶ giữa chừng. ") + text;
  emit status(text);
  prompts.information(this, QStringLiteral("Màu & Tách nền"), text);
}

}  // namespace tintbench
