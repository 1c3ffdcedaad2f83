#pragma once
// Logo stamping: one photo in memory for a preview, or a batch of photo files
// written as stamped JPEG copies into another folder. Photo codes: the
// numbers a customer chose, read from a message, found among a shoot's files
// and copied out.
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <utility>

namespace tools {

// Stamp positions in menu order; the first, "Dưới phải", is the default and
// stands in for any label not in the list.
const QStringList& POSITIONS();

// The gap between the logo and the photo's edges, as a fraction of the
// photo's short side; the preview and the batch use the same one.
inline constexpr double STAMP_MARGIN = 0.03;

// The logo file as an image: RGBA8888 when the file has transparency (palette
// PNGs with a transparent entry included), else RGB888. Turned upright by its
// EXIF orientation, in sRGB (converted from the file's own profile). Throws
// UserError naming the file.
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
  // Set when the run stopped before its end because the destination has no
  // room left (ENOSPC, EDQUOT), where every later photo would fail the same
  // way: the reason ("ổ đĩa đã đầy") and the photos handled by then, the one
  // that failed included. A photo failing for another reason (one file too
  // large for the drive) does not stop the run.
  QString stopped;
  int reached = 0;

  // Records the stop after the `handled`-th of `total` items when a write
  // failed with errno `code` because the drive is full and items remain.
  void stop_if_full(int code, const std::string& reason, int handled, int total);
};

using ProgressFn = std::function<void(int done, int total)>;
using CancelledFn = std::function<bool()>;

// Stamps every photo (decoded at full size, upright) with the logo file and
// writes `<stem>.jpg` at quality 95 into `dest`, transparency laid over
// white, keeping the photo's ICC profile, EXIF (orientation 1, no
// thumbnail) and dpi: a photo in an RGB space of its own (Adobe RGB …)
// keeps its stored values, the logo put into that space; grey, CMYK and
// camera RAW photos are written in sRGB with the sRGB profile. A taken name gets "_1", "_2", ...: no file is ever
// replaced, and the sources are never written. A few photos are stamped at
// once on threads of their own; files are written, names numbered, errors
// listed and progress reported in list order on the calling thread, as one
// photo after another would. Progress after each photo (photos handled so
// far, total); stops before the next photo once `cancelled` is true (asked on
// the calling thread). A photo that fails is left out of the count and its
// sentence added to the errors; a full drive ends the run there (`stopped`).
// Throws UserError when the logo cannot be read or `dest` cannot be made.
BatchResult stamp_batch(const QStringList& photos, const QString& logo, const QString& dest, const QString& pos,
                        double size, double opacity, const ProgressFn& progress = {},
                        const CancelledFn& cancelled = {});

// The photo codes in a customer's message, as digit strings without leading
// zeros, in first-seen order without repeats. Every run of digits is a code;
// "a-b", "a–b", "a đến b" and "a tới b" stand for every number from a to b
// (read low to high). An end shorter than its start gives only the last
// digits: the first number from the start on that ends in them ("6244-50" is
// 6244..6250, "6298-02" is 6298..6302). A range of more than RANGE_MAX
// numbers gives no code at all (long_ranges names it); the result stops at
// CODES_MAX codes. Clock times ("10:45") and percentages ("85%") are not
// codes.
inline constexpr int RANGE_MAX = 1000;
inline constexpr int CODES_MAX = 5000;
QStringList parse_codes(const QString& text);
// The ranges that parse_codes leaves out for spanning more than RANGE_MAX
// numbers, as the message writes them ("1-999999999", blanks inside made
// single), in message order without repeats.
QStringList long_ranges(const QString& text);

// The photo files directly in `folder` (paths::list_images) whose names
// carry one of the codes: each digit run of the name before its suffix,
// leading zeros dropped, is compared with the codes as text, so IMG_6244.JPG,
// DSC06244.ARW and 6244.jpg carry 6244 and IMG_16244.jpg does not. Returns
// (code -> its files in listing order, for codes with at least one file;
// the codes with no file, in the order given). A file carrying two codes is
// listed under both.
using CodeFiles = QHash<QString, QStringList>;
std::pair<CodeFiles, QStringList> find_by_codes(const QString& folder, const QStringList& codes);

// Copies each file into `dest` (made when missing) under its own name, or
// "_1", "_2"... when that name is taken: no file is ever replaced. Progress
// after each file (files handled, total); stops before the next file once
// `cancelled` is true, and at a full drive (`stopped`). Returns the files
// copied and one "<name>: <reason>" line per file that failed. Throws
// UserError when `dest` cannot be made.
BatchResult copy_files(const QStringList& files, const QString& dest, const ProgressFn& progress = {},
                       const CancelledFn& cancelled = {});

}  // namespace tools
