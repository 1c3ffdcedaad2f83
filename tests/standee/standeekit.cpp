/*
 * Gives the standee tests repeatable input and a way to see which fonts are asked for. The photo
 * functions draw without random values, write to the path given and return it, so a call can be
 * used directly as a record's photo. Catalogue swaps the font sources used by the standee code and
 * puts empty ones back when destroyed. Those sources are shared, so a second live Catalogue
 * replaces the first, and whichever is destroyed first clears them for both.
 */
#include "standeekit.h"

#include <QDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>

namespace standeekit {

QString drawn_photo(const QString& path, int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  // Sky to lawn: a warm evening gradient, then green below the horizon.
  for (int y = 0; y < h; ++y) {
    // Runs from 0 to just under 1. Half way down the sky is (170, 170, 225), in OpenCV's blue,
    // green, red order like every colour drawn here.
    const double t = double(y) / h;
    const cv::Vec3b c = t < 0.62 ? cv::Vec3b(uchar(200 - 60 * t), uchar(190 - 40 * t), uchar(235 - 20 * t))
                                 : cv::Vec3b(uchar(70 - 20 * t), uchar(130 - 30 * t), uchar(80 - 20 * t));
    m.row(y).setTo(c);
  }
  // The figures scale with the shorter side and stand on the horizon at 0.62 of the height. A 300
  // x 400 photo gives s = 3, so the arch reaches 102 pixels to each side and 120 up.
  const double s = std::min(w, h) / 100.0;
  const cv::Point c(w / 2, int(h * 0.62));
  // The flower arch.
  cv::ellipse(m, c, cv::Size(int(34 * s), int(40 * s)), 0, 180, 360, cv::Scalar(90, 120, 235), int(5 * s),
              cv::LINE_AA);
  // Thirteen flowers 15 degrees apart, both feet of the arch included. From pi to 2 pi the sine is
  // negative or zero, which is upwards in image rows; i = 6 is the top.
  for (int i = 0; i <= 12; ++i) {
    const double a = M_PI + M_PI * i / 12;
    const cv::Point f(c.x + int(34 * s * std::cos(a)), c.y + int(40 * s * std::sin(a)));
    cv::circle(m, f, int(3 * s), cv::Scalar(200, 200, 255), cv::FILLED, cv::LINE_AA);
  }
  // Bride (white dress) and groom (dark suit).
  const int by = int(h * 0.62);
  cv::circle(m, {c.x - int(9 * s), by - int(36 * s)}, int(5 * s), cv::Scalar(150, 180, 225), cv::FILLED, cv::LINE_AA);
  std::vector<cv::Point> dress = {{c.x - int(9 * s), by - int(31 * s)}, {c.x - int(20 * s), by + int(4 * s)},
                                  {c.x + int(1 * s), by + int(4 * s)}};
  cv::fillConvexPoly(m, dress, cv::Scalar(250, 250, 252), cv::LINE_AA);
  cv::circle(m, {c.x + int(9 * s), by - int(38 * s)}, int(5 * s), cv::Scalar(120, 150, 200), cv::FILLED, cv::LINE_AA);
  // The suit starts 33 units above the horizon and is 37 high, so it ends about 4 below, level
  // with the dress.
  cv::rectangle(m, cv::Rect(c.x + int(4 * s), by - int(33 * s), int(10 * s), int(37 * s)), cv::Scalar(50, 40, 35),
                cv::FILLED);
  cv::imwrite(path.toStdString(), m, {cv::IMWRITE_JPEG_QUALITY, 95});
  return path;
}

QString flat_photo(const QString& path, int w, int h, QColor c) {
  cv::Mat m(h, w, CV_8UC3, cv::Scalar(c.blue(), c.green(), c.red()));
  cv::imwrite(path.toStdString(), m);
  return path;
}

// Reads three bytes per pixel from the start of the row, so the image must be RGB888 and the point
// inside it; neither is checked.
QColor at(const QImage& im, int x, int y) {
  const uchar* p = im.constScanLine(y) + size_t(x) * 3;
  return QColor(p[0], p[1], p[2]);
}

// Alpha is not compared. (10, 20, 30) against (13, 15, 30) gives 5.
int diff(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The callbacks hold their own copies of the fonts and share the log, with no pointer to this
// object, so they stay valid for as long as the sources keep them.
Catalogue::Catalogue(std::vector<std::pair<QString, QString>> fonts, QString regular, QString bold) {
  auto log = log_;
  standee::testing::set_font_sources({[fonts] { return fonts; },
                                      [regular, bold](bool b) { return b ? bold : regular; },
                                      [log](const QStringList& n, int px, bool b) { log->push_back({n, px, b}); }});
}

// The whole candidate list must match, order included. Repeated requests stay in the result, and
// bold is not looked at.
std::vector<int> Catalogue::px_of(const QStringList& names) const {
  std::vector<int> out;
  for (const Ask& a : *log_)
    if (a.names == names) out.push_back(a.px);
  return out;
}

Catalogue::~Catalogue() { standee::testing::set_font_sources({}); }

QString output_dir() {
  // Creates parent folders as needed and does nothing when the folder is already there, so each
  // test can call this.
  QDir().mkpath(STANDEE_TEST_OUTPUT);
  return STANDEE_TEST_OUTPUT;
}

}  // namespace standeekit
