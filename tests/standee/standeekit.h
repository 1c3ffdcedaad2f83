#pragma once
// Fixtures of the standee tests: drawn photos and font catalogues made of
// DejaVu copies.
#include "standee/standee.h"
#include "standee/testing.h"
#include "testkit/fontkit.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace standeekit {

using fontkit::dejavu;

// A w x h JPEG (quality 95) of a couple under an arch of flowers, drawn.
QString drawn_photo(const QString& path, int w, int h);
// A flat-colour PNG photo.
QString flat_photo(const QString& path, int w, int h, QColor c);

// (r, g, b) at (x, y) of an RGB888 image.
QColor at(const QImage& im, int x, int y);
// Largest channel difference between two colours.
int diff(QColor a, QColor b);

struct Ask {
  QStringList names;
  int px = 0;
  bool bold = false;
};

// For the lifetime of the object _font sees `fonts` as the catalogue and
// `regular` / `bold` as default_font, and every lookup is logged.
class Catalogue {
 public:
  explicit Catalogue(std::vector<std::pair<QString, QString>> fonts = {}, QString regular = dejavu("DejaVuSans.ttf"),
                     QString bold = dejavu("DejaVuSans-Bold.ttf"));
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  const std::vector<Ask>& asked() const { return *log_; }
  // The sizes asked for with this candidate list, in order.
  std::vector<int> px_of(const QStringList& names) const;
  void clear() { log_->clear(); }

 private:
  std::shared_ptr<std::vector<Ask>> log_ = std::make_shared<std::vector<Ask>>();
};

// Folder where tests leave pictures to look at.
QString output_dir();

}  // namespace standeekit
