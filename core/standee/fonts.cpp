// Font lookup, the couple-name font, the photo fill and the centred line.
#include "standee/standee.h"
#include "standee/testing.h"
#include "standee/internal.h"

#include "imaging/resample.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "support/paths.h"

#include <algorithm>

namespace standee {
namespace {

testing::FontSources& sources() {
  static testing::FontSources s;
  return s;
}

std::vector<std::pair<QString, QString>> catalogue() {
  const auto& s = sources();
  return s.list_fonts ? s.list_fonts() : paths::list_fonts();
}

QString fallback_file(bool bold) {
  const auto& s = sources();
  return s.default_font ? s.default_font(bold) : paths::default_font(bold);
}

const QColor PLACEHOLDER(205, 198, 190);
const QColor PLACEHOLDER_INK(120, 110, 100);

}  // namespace

// Replaces all the hooks at once. A lookup hook left empty falls back to the one in paths, so
// tests can override just one. The state is shared by the whole process and has no lock.
void testing::set_font_sources(FontSources s) { sources() = std::move(s); }

imaging::Font _font(const QStringList& names, int px, bool bold) {
  if (sources().asked) sources().asked(names, px, bold);
  const auto fonts = catalogue();
  // The order of `names` is the order of preference: an earlier name wins wherever it stands in
  // the catalogue. A file that does not open is passed over, and the search goes on with further
  // entries of that name, then with the next name.
  for (const QString& n : names) {
    const QString want = n.toLower();
    for (const auto& [name, file] : fonts) {
      if (name.toLower() != want) continue;
      if (auto f = imaging::Font::open(file, px)) return *f;
    }
  }
  try {
    // Looking up the fallback file is inside the try as well, so a failure there also ends at the
    // built-in font. Since that font has one size, callers that shrink text must check that the
    // size really went down.
    if (auto f = imaging::Font::open(fallback_file(bold), px)) return *f;
  } catch (...) {
    // A broken fallback gives the built-in font.
  }
  return imaging::Font::builtin();
}

imaging::Font _name_font(const StandeeSpec& spec, int px) {
  if (spec.font == "script") return _font(SCRIPT(), px, false);
  if (spec.font == "sans") return _font(SANS_B(), px, true);
  // Any value other than "script" or "sans" gets the bold serif.
  return _font(SERIF_B(), px, true);
}

QImage _photo(const QString& path, int w, int h) {
  // A size below one pixel gives a null image instead of an error.
  if (w < 1 || h < 1) return {};
  if (path.isEmpty()) {
    QImage im(w, h, QImage::Format_RGB888);
    if (im.isNull()) throw std::bad_alloc();
    im.fill(PLACEHOLDER);
    QPainter d(&im);
    d.setRenderHint(QPainter::Antialiasing);
    // The size follows the width but never drops below 12: w = 700 gives 50, w = 100 would give 7
    // and is raised to 12.
    const imaging::Font f = _font(SANS_B(), std::max(12, w / 14));
    f.draw(d, QPointF(w / 2.0, h / 2.0), QStringLiteral("ẢNH CỦA BẠN"), PLACEHOLDER_INK, imaging::Anchor::Middle);
    return im;
  }
  // The read is limited to twice the longer side, 1200 for a 600 × 400 target, so that the crop
  // still has detail to resample from.
  return detail::fit_photo(pixelgate::load(path, 2 * std::max(w, h)), w, h);
}

namespace detail {

QImage fit_photo(QImage src, int w, int h) {
  if (src.format() != QImage::Format_RGB888) src = src.convertToFormat(QImage::Format_RGB888);
  if (src.isNull()) throw std::bad_alloc();
  const ::render::Box b = ::render::crop_box(src.width(), src.height(), w, h, 1, 0, 0);
  return imaging::resample(src, QRectF(QPointF(b.x0, b.y0), QPointF(b.x1, b.y1)), w, h, imaging::Filter::Lanczos);
}

}  // namespace detail

void _center(QPainter& d, double y, const QString& text, const imaging::Font& font, QColor fill, int W) {
  font.draw(d, QPointF(W / 2.0, y), text, fill, imaging::Anchor::Middle);
}

}  // namespace standee
