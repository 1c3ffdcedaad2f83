#pragma once
// Slideshow videos: a list of photos made into a vertical video with a colour
// look, slow zoom and pan, transitions, an opening title and a closing card,
// encoded by the ffmpeg program (with music) or, without it, by OpenCV.
//
// Frames and frame bases are CV_8UC3 arrays in R, G, B order. Nothing here
// keeps state; every function may run on any thread.
#include "support/jsonio.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace slideshow {

// Everything that describes one video.
struct SlideSpec {
  QStringList photos;  // in playing order; missing files are skipped
  int width = 1080;
  int height = 1920;
  int fps = 30;
  double per_photo = 2.5;  // seconds per photo, its transition included
  QString transition = QStringLiteral("mix");
  double trans_dur = 0.5;
  bool ken_burns = true;
  QString fit = QStringLiteral("blur");  // "cover", else the whole photo over a blurred copy
  QString title;
  QString subtitle;
  std::optional<QString> music;
  QString end_text = QStringLiteral("Orvan Album");
  QString look = QStringLiteral("none");
  QString title_style = QStringLiteral("classic");
  QString title_color = QStringLiteral("#ffffff");
};

// Identifier -> Vietnamese label, in their fixed orders. "mix" stays last in
// TRANSITIONS: the entries before it are the cycle that "mix" walks.
using Table = std::vector<std::pair<QString, QString>>;
const Table& TRANSITIONS();
const Table& LOOKS();
const Table& TITLE_STYLES();

// The 100 presets TK001..TK100 (ten looks × ten rhythms), each an object with
// the keys id, name, look, per_photo, transition, ken_burns, fit,
// title_style, title_color in that order. A new list at every call.
std::vector<jsonio::Json> presets();

// ---- pictures ----

// `a` graded with a look. "none" and "" return `a` itself (same data); any
// other id returns a new array (an unknown id an equal copy).
cv::Mat apply_look(const cv::Mat& a, const QString& look);
// The photo's frame base graded with spec.look.
cv::Mat _look_base(const QString& path, int W, int H, const SlideSpec& spec);
// int(1.12 W) x int(1.12 H) base of the photo: cover-cropped, or ("blur")
// the whole photo across the width over a blurred, darkened copy. The
// loader's error passes through.
cv::Mat _frame_base(const QString& path, int W, int H, const QString& fit);
// The box of a BW x BH base that frame `t` (0..1) of photo `idx` shows.
QRectF _kb_box(int BW, int BH, int W, int H, double t, int idx, bool on);
// That box resampled (bilinear) to W x H.
cv::Mat _kb(const cv::Mat& base, int W, int H, double t, int idx, bool on);

// 0.5 − 0.5 cos(π p).
double _ease(double p);
// Frame `a` passing into `b` at progress p by "slide", "zoom", "flash" or
// (any other text) a crossfade. Throws std::invalid_argument for frames of
// different shapes or a W other than their width.
cv::Mat _blend(const cv::Mat& a, const cv::Mat& b, double p, const QString& kind, int W);

// The W x H title overlay (RGBA8888, straight alpha) in a title style.
// Throws UserError for a seven-character colour that is not hexadecimal.
QImage _text_layer(int W, int H, const QString& title, const QString& sub,
                   const QString& style = QStringLiteral("classic"), const QString& color = QStringLiteral("#ffffff"));
// The closing card: (15, 15, 18) with `text` centred in (240, 220, 170).
cv::Mat _closing_card(int W, int H, const QString& text);

// One still thumbnail of a preset (reads fit, look, title_style and
// title_color; a missing key throws). RGB888, exactly W x H. Without a photo
// file a pink-to-plum gradient stands in.
QImage preview_frame(const jsonio::Json& p, const std::optional<QString>& photo, int W = 108, int H = 192,
                     const QString& title = QStringLiteral("OUR WEDDING"),
                     const QString& sub = QStringLiteral("Minh & Lan"));
// The same from a frame base made by _frame_base(photo, W, H, p's fit), so
// thumbnails of one photo and fit can share one decode; an empty base gives
// the gradient.
QImage preview_frame_on(const jsonio::Json& p, const cv::Mat& base, int W = 108, int H = 192,
                        const QString& title = QStringLiteral("OUR WEDDING"),
                        const QString& sub = QStringLiteral("Minh & Lan"));

// ---- rendering ----

using Progress = std::function<void(int done, int total)>;
using Cancel = std::function<bool()>;

struct RenderResult {
  QString path;            // the file written
  bool cancelled = false;  // true when photos were skipped after a cancel
};

// Writes the video to out_path with its extension replaced by ".mp4".
// progress gets (frames written, frames in all) every fifth frame and
// (total, total) at the end; cancel is asked before each photo and the
// closing card is still written. The video is written to a hidden
// temporary file in the same folder and replaces a file at the path only
// once it is finished. Throws UserError "Chưa chọn ảnh" when no photo exists
// (nothing started), and a finished UserError when the encoder fails (a full
// disk named as such); every error closes the encoder first, removes the
// temporary file and leaves the path as it was.
RenderResult render(const SlideSpec& spec, const QString& out_path, const Progress& progress = {},
                    const Cancel& cancel = {});

// The same frames handed to `sink` instead of an encoder (tests, benchmarks).
// Returns whether photos were skipped after a cancel.
using FrameSink = std::function<void(const cv::Mat& frame)>;
bool render_frames(const SlideSpec& spec, const FrameSink& sink, const Progress& progress = {},
                   const Cancel& cancel = {});

// Full path of "ffmpeg" on the search path, looked up at every call.
std::optional<QString> ffmpeg_path();
// The arguments given to ffmpeg (after the program) for a video of `total`
// frames written to `out` with an optional music file (absolute paths).
QStringList _ffmpeg_args(const SlideSpec& spec, int total, const QString& out, const std::optional<QString>& music);
// out_path with its last extension replaced by ".mp4" (added without one).
QString _mp4_path(const QString& out_path);

}  // namespace slideshow
