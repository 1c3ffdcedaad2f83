// Fills the canvas's preview cache with a few photos, lets the application
// object go, and reports through the exit code whether the cache was emptied
// while the application object went away (0) or still holds pixmaps (1).
#include "pagewright/canvas.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir dir;
  {
    QApplication app(argc, argv);
    for (int i = 0; i < 3; ++i) {
      QImage img(40, 30, QImage::Format_RGB888);
      img.fill(QColor(40 * i, 90, 200));
      const QString path = dir.filePath(QString("p%1.png").arg(i));
      if (!img.save(path) || !pagewright::_photo_pixmap(path)) return 2;
    }
    if (pagewright::photo_pixmap_paths().size() != 3) return 3;
  }
  return pagewright::photo_pixmap_paths().empty() ? 0 : 1;
}
