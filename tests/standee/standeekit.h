#pragma once
// Fixtures of the standee tests: drawn photos and font catalogues made of
// DejaVu copies.
#include "standee/standee.h"
#include "standee/testing.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <utility>
#include <vector>

namespace standeekit {

// A w x h JPEG (quality 95) of a couple under an arch of flowers, drawn.
QString drawn_photo(const QString& path, int w, int h);
// A flat-colour PNG photo.
QString flat_photo(const QString& path, int w, int h, QColor c);

// (r, g, b) at (x, y) of an RGB888 image.
QColor at(const QImage& im, int x, int y);
// Largest channel difference between two colours.
int diff(QColor a, QColor b);

// For the lifetime of the object _font sees `fonts` as the catalogue and
// `fallback` as default_font (both weights).
class Catalogue {
 public:
  Catalogue(std::vector<std::pair<QString, QString>> fonts, QString fallback);
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;
};

// Folder where tests leave pictures to look at.
QString output_dir();

}  // namespace standeekit
