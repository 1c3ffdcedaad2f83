#pragma once
// Logo stamping: one photo in memory for a preview, or a batch of photo files
// written as stamped JPEG copies into another folder.
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace tools {

// Stamp positions in menu order; the first, "Dưới phải", is the default and
// stands in for any label not in the list.
const QStringList& POSITIONS();

// The gap between the logo and the photo's edges, as a fraction of the
// photo's short side; the preview and the batch use the same one.
inline constexpr double STAMP_MARGIN = 0.03;

// The logo file as an image: RGBA8888 when the file has transparency (palette
// PNGs with a transparent entry included), else RGB888. Turned upright by its
// EXIF orientation. Throws UserError naming the file.
QImage load_logo(const QString& path);

// A new image: `photo` with `logo` drawn at `pos`. The logo is resized
// (premultiplied) so that its longer side is `size` × the photo's short side,
// set in by `margin` × the short side from the edges it sits at, and its
// alpha is multiplied by `opacity` (0..1). `photo` is never changed. The
// result has the photo's format when that is RGB888 or RGBA8888, else
// whichever of the two fits. A null photo or logo gives an unstamped copy.
QImage stamp(const QImage& photo, const QImage& logo, const QString& pos, double size, double margin,
             double opacity);

struct BatchResult {
  int written = 0;     // photos written
  QStringList errors;  // one finished sentence per photo that failed, in list order
};

using ProgressFn = std::function<void(int done, int total)>;
using CancelledFn = std::function<bool()>;

// Stamps every photo (decoded at full size, upright) with the logo file and
// writes `<stem>.jpg` at quality 95 into `dest`, transparency laid over
// white. A taken name gets "_1", "_2", ...: no file is ever replaced, and the
// sources are never written. Progress after each photo (photos handled so far,
// total); stops before the next photo once `cancelled` is true. A photo that
// fails is left out of the count and its sentence added to the errors.
// Throws UserError when the logo cannot be read or `dest` cannot be made.
BatchResult stamp_batch(const QStringList& photos, const QString& logo, const QString& dest, const QString& pos,
                        double size, double opacity, const ProgressFn& progress = {},
                        const CancelledFn& cancelled = {});

}  // namespace tools
