/*
 * Draws synthetic pictures and writes them as JPEG files: a gradient, then 40 filled circles, then
 * noise. The seed drives both the gradient's shift and the random generator, so equal arguments
 * draw the same picture.
 */
#include "benchkit/photos.h"

#include <QDir>

#include <QFile>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace benchkit {

void make_photo(const QString& path, int width, int height, int seed) {
  const int PW = width, PH = height;
  cv::Mat img(PH, PW, CV_8UC3);
  cv::RNG rng(seed);
  for (int y = 0; y < PH; ++y) {
    auto* row = img.ptr<cv::Vec3b>(y);
    for (int x = 0; x < PW; ++x)
      row[x] = cv::Vec3b(uchar((x * 255 / PW + seed * 37) % 256), uchar(y * 255 / PH), uchar((x + y) * 128 / (PW + PH) + 64));
  }
  // At width 1200 the radius runs from 10 to 179, as uniform excludes its upper bound.
  for (int i = 0; i < 40; ++i)
    cv::circle(img, {rng.uniform(0, PW), rng.uniform(0, PH)}, rng.uniform(PW / 120, PW * 3 / 20),
               cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), cv::FILLED, cv::LINE_AA);
  cv::Mat grain(PH, PW, CV_8UC3);
  rng.fill(grain, cv::RNG::NORMAL, 0, 6);
  // Saturating addition: bright pixels stop at 255 instead of wrapping round.
  img += grain;
  cv::imwrite(QFile::encodeName(path).toStdString(), img, {cv::IMWRITE_JPEG_QUALITY, 92});
}

QStringList make_photos(const QString& dir, int n, int width, int height) {
  QStringList paths;
  for (int i = 0; i < n; ++i) {
    paths << QDir(dir).filePath(QString("photo_%1.jpg").arg(i, 3, 10, QChar('0')));
    make_photo(paths.back(), width, height, i);
  }
  return paths;
}

}  // namespace benchkit
