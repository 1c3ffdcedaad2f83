/*
 * Helpers that give the engine tests their models, pictures and reference values. A Python script
 * writes the toy models and computes the embeddings to compare against, while OpenCV draws seeded
 * scenes and slightly altered copies of them. Pictures can then be saved as JPEG with chosen Exif
 * times or handed over as QImage.
 */
#include "engine_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <random>

namespace enginefx {

namespace {

// Waits up to 60 seconds; the exit status and code mean something only once the process has
// finished. A failure is recorded without stopping the caller, which then receives whatever was
// printed, possibly nothing.
QByteArray run_python(const QStringList& args) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{TOY_EMBEDDER} + args);
  const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (!ok) ADD_FAILURE() << "python3 failed: " << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

}  // namespace

void write_toy_models(const QString& dir, const QString& variant) {
  QDir().mkpath(dir);
  run_python({"model", dir, variant});
}

std::vector<double> python_embedding(const QImage& rgb224) {
  QTemporaryDir tmp;
  const QImage im = rgb224.convertToFormat(QImage::Format_RGB888);
  QFile f(tmp.filePath("im.raw"));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  // Written row by row because QImage pads scan lines to 4 bytes: 224 pixels fill 672 bytes
  // exactly, but 225 would take 675 plus one padding byte.
  for (int y = 0; y < im.height(); ++y) f.write(reinterpret_cast<const char*>(im.constScanLine(y)), im.width() * 3);
  // Closing flushes the pixels to disk before Python opens the file.
  f.close();
  const auto j = nlohmann::json::parse(run_python({"expect", f.fileName()}).toStdString());
  return j.get<std::vector<double>>();
}

// The folder is static so that it outlives the calling test. The models are written once, but the
// variable is set again on each call.
void use_toy_models_globally() {
  static QTemporaryDir res;
  static bool made = false;
  if (!made) {
    write_toy_models(res.filePath("models"));
    made = true;
  }
  setenv("ORVAN_RES", res.path().toUtf8().constData(), 1);
}

cv::Mat scene(int seed, int w, int h) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::uniform_int_distribution<int> c(0, 255), x(0, w - 1), y(0, h - 1);
  cv::Mat m(h, w, CV_8UC3);
  const cv::Scalar a(c(rng), c(rng), c(rng)), b(c(rng), c(rng), c(rng));
  for (int r = 0; r < h; ++r) {
    // Runs from 0 at the top row to 1 at the bottom; the max avoids dividing by zero for a one-row
    // image.
    const double t = double(r) / std::max(1, h - 1);
    m.row(r).setTo(a * (1 - t) + b * t);
  }
  // Shapes scale with the shorter side: 640 x 480 gives unit 24 and circle radii from 24 to 95.
  const int unit = std::max(2, std::min(w, h) / 20);
  for (int i = 0; i < 40; ++i) {
    const cv::Scalar col(c(rng), c(rng), c(rng));
    switch (i % 3) {
      case 0: cv::circle(m, {x(rng), y(rng)}, unit + c(rng) % (3 * unit), col, -1, cv::LINE_AA); break;
      case 1: cv::rectangle(m, cv::Rect(x(rng), y(rng), 2 * unit + c(rng) % (4 * unit), unit + c(rng) % (3 * unit)), col, -1); break;
      default: cv::line(m, {x(rng), y(rng)}, {x(rng), y(rng)}, col, std::max(1, unit / 4), cv::LINE_AA);
    }
  }
  return m;
}

cv::Mat jitter(const cv::Mat& bgr, int dx, int dy, int seed) {
  cv::Mat moved;
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  cv::warpAffine(bgr, moved, shift, bgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  // Signed 16-bit values keep the negative half of the noise; the final conversion to 8 bits
  // clamps, so 2 - 5 becomes 0 instead of wrapping.
  cv::Mat noise(bgr.size(), CV_16SC3);
  // Seeds OpenCV's generator for this thread, making the noise repeatable. Adding 1 keeps seed 0
  // from producing the all-zero state, which would yield only zeros.
  cv::theRNG().state = static_cast<std::uint64_t>(seed) + 1;
  cv::randn(noise, 0, 3);
  cv::Mat out;
  moved.convertTo(out, CV_16SC3);
  out += noise;
  out.convertTo(out, CV_8UC3);
  return out;
}

void write_jpeg(const QString& path, const cv::Mat& bgr, const std::optional<QString>& original,
                const std::optional<QString>& datetime, int quality) {
  ASSERT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), bgr, {cv::IMWRITE_JPEG_QUALITY, quality}));
  // With neither time given, the file stays exactly as OpenCV encoded it.
  if (!original && !datetime) return;
  auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  if (original) exif["Exif.Photo.DateTimeOriginal"] = original->toStdString();
  if (datetime) exif["Exif.Image.DateTime"] = datetime->toStdString();
  image->writeMetadata();
}

QImage to_qimage(const cv::Mat& bgr) {
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  // The inner QImage only borrows the pixels of rgb, which are freed on return, so copy() is
  // needed to own them.
  return QImage(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), QImage::Format_RGB888).copy();
}

}  // namespace enginefx
