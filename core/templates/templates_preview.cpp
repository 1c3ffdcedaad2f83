// Template previews: the template put on a spread of its own proportions,
// its frames filled with calm drawn stand-in pictures, rendered by the spread
// renderer and kept as JPEG files in USER_DIR.
#include "templates/catalog.h"

#include "imaging/jpeg.h"
#include "render/render.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <mutex>

namespace templates::detail {
namespace {

// Raised when the drawing of the previews changes, so old files are redone.
constexpr int PREVIEW_VERSION = 1;
constexpr int PREVIEW_LONG_SIDE = 640;

struct Palette {
  const char* sky;
  const char* ground;
  const char* accent;
};

// Soft pictures in the design colours: a lit sky, a low horizon and a pair of
// figures, so a preview reads like a photo album rather than grey boxes.
const Palette PALETTES[] = {
    {"#e8c9c1", "#a9b8a0", "#6d2336"}, {"#f6f1e7", "#c8a96a", "#2e2e2e"}, {"#c9a3a0", "#7f9183", "#1f2a44"},
    {"#dfe6e0", "#a9b8a0", "#6d2336"}, {"#f3e3d3", "#c9a3a0", "#2e2e2e"}, {"#d9dde6", "#7f9183", "#1f2a44"},
};
constexpr int SAMPLES = int(sizeof(PALETTES) / sizeof(PALETTES[0]));

QImage draw_sample(int i, bool portrait) {
  const int w = portrait ? 400 : 600, h = portrait ? 600 : 400;
  const Palette& p = PALETTES[(i * 5 + 1) % SAMPLES];
  QImage img(w, h, QImage::Format_RGB32);
  QPainter g(&img);
  g.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(p.sky).lighter(112));
  sky.setColorAt(0.62, QColor(p.sky));
  sky.setColorAt(1, QColor(p.ground));
  g.fillRect(img.rect(), sky);
  QRadialGradient sun(w * (0.25 + 0.1 * (i % 3)), h * 0.3, w * 0.35);
  sun.setColorAt(0, QColor(255, 250, 240, 200));
  sun.setColorAt(1, QColor(255, 250, 240, 0));
  g.fillRect(img.rect(), sun);
  QColor hill(p.ground);
  g.setPen(Qt::NoPen);
  g.setBrush(hill.darker(108));
  g.drawEllipse(QRectF(-w * 0.3, h * 0.7, w * 1.1, h * 0.6));
  g.setBrush(hill);
  g.drawEllipse(QRectF(w * 0.3, h * 0.74, w * 1.0, h * 0.5));
  QColor who(p.accent);
  who.setAlpha(150);
  g.setBrush(who);
  const double cx = w * (0.36 + 0.07 * (i % 4)), base = h * 0.82, s = h * (portrait ? 0.22 : 0.28);
  for (int k = 0; k < 2; ++k) {
    const double x = cx + (k ? s * 0.32 : -s * 0.05);
    g.drawEllipse(QRectF(x - s * 0.09, base - s * 1.18, s * 0.18, s * 0.2));
    g.drawRoundedRect(QRectF(x - s * 0.14, base - s * 0.96, s * 0.28, s * 0.96), s * 0.1, s * 0.1);
  }
  return img;
}

// Drawn stand-in pictures on disk (the renderer reads photos from files).
QString sample_file(int i, bool portrait) {
  static std::mutex lock;
  std::lock_guard g(lock);
  const QString file = QDir(preview_dir()).filePath(
      QString("samples/v%1_%2_%3.jpg").arg(PREVIEW_VERSION).arg(i).arg(portrait ? "doc" : "ngang"));
  if (!QFileInfo::exists(file)) {
    imaging::write_jpeg(draw_sample(i, portrait), file, {90, imaging::Chroma::S420});
  }
  return file;
}

}  // namespace

QString preview_for(const Template& t) {
  if (t.user()) {
    const QString own = QFileInfo(t.file).absoluteDir().filePath(QFileInfo(t.file).completeBaseName() + ".jpg");
    if (QFileInfo::exists(own)) return own;
  }
  const QString key = QString(t.id).replace(':', '_');
  const QString file = QDir(preview_dir()).filePath(QString("%1_v%2.jpg").arg(key).arg(PREVIEW_VERSION));
  const QFileInfo have(file);
  if (have.exists() && have.lastModified() >= QFileInfo(t.file).lastModified()) return file;
  try {
    const double a = t.aspect;
    project::Project prj(30.0 * a, 30.0);
    project::Spread s;
    s.margin = 0.0;
    s.gap = 0.0;
    QStringList photos;
    std::vector<double> aspects;
    for (size_t i = 0; i < t.frames.size(); ++i) {
      const bool portrait = t.frames[i].w * a < t.frames[i].h;
      photos.append(sample_file(int(i), portrait));
      aspects.push_back(portrait ? 2.0 / 3.0 : 1.5);
    }
    put(prj, s, t, "full", photos, aspects, false);
    const int width = a >= 1.0 ? PREVIEW_LONG_SIDE : std::max(1, int(std::lround(PREVIEW_LONG_SIDE * a)));
    const QImage img = render::render_spread(prj, s, width);
    imaging::write_jpeg(img, file, {88, imaging::Chroma::S420});
    return file;
  } catch (const std::exception& e) {
    qWarning().noquote() << "templates: no preview for" << t.id << e.what();
    return {};
  }
}

}  // namespace templates::detail
