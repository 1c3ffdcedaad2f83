#pragma once
// Test photos made on the spot: files in every colour layout the loader must
// handle, EXIF written with exiv2, and minimal DNG camera files.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace photokit {

// Writes a BGR (or grey, CV_8UC1) array as a baseline JPEG.
void write_jpeg(const QString& path, const cv::Mat& bgr_or_grey, int quality = 92);
// Writes a CMYK JPEG with an Adobe marker; `cmyk` holds inverted values as
// Adobe stores them (255 = no ink), CV_8UC4; `icc` embedded when given.
void write_cmyk_jpeg(const QString& path, const cv::Mat& cmyk, const QByteArray& icc = {});
// Writes an uncompressed 8-bit TIFF of the samples as stored (CV_8UC1..4,
// file order: RGB for photometric 2, plain ink values for 5 = CMYK), with an
// ExtraSamples tag when `extra_sample` is given.
void write_tiff(const QString& path, const cv::Mat& samples, int photometric,
                std::optional<int> extra_sample = std::nullopt);
// Writes any array OpenCV can encode for the suffix (.png, .tif, .webp ...),
// e.g. 16-bit grey PNG from CV_16UC1 or RGBA PNG from CV_8UC4 (BGRA).
void write_cv(const QString& path, const cv::Mat& array);

// Sets EXIF tags of an existing file (JPEG, PNG, TIFF, WEBP): orientation
// (tag 274) and the capture time DateTimeOriginal ("YYYY:MM:DD HH:MM:SS").
void set_exif(const QString& path, std::optional<int> orientation, const QString& taken = {});

// A grey picture with a red square in its top-left corner, to tell how it
// was turned after loading (BGR).
cv::Mat marked(int width, int height);
// Which corner of an RGB image holds the red mark: 0 top-left, 1 top-right,
// 2 bottom-right, 3 bottom-left, -1 none.
int marked_corner(const QImage& rgb);

// A minimal DNG: 8-bit RGGB sensor data of width x height in a sub-IFD, the
// preview (if any) in IFD0, the orientation tag in IFD0.
struct Dng {
  enum class Preview { None, Jpeg, Bitmap };
  int width = 320;
  int height = 240;
  Preview preview = Preview::Jpeg;
  int preview_width = 160;
  int preview_height = 120;
  int orientation = 1;
  cv::Scalar sensor_level{96};              // flat sensor value
  cv::Mat preview_bgr{};                    // preview picture; a marked() one when empty
  std::optional<int> preview_orientation{};  // EXIF orientation inside the JPEG preview
};
void write_dng(const QString& path, const Dng& spec);

// What a JPEG's headers say: the sampling factors of each component from the
// first SOF marker (0x11 = 1×1, 0x22 = 2×2 …; empty without one) and the
// JFIF density (unit 1 = dots per inch; all 0 without JFIF).
struct JpegHeader {
  std::vector<int> sampling;
  int density_unit = 0;
  int x_density = 0;
  int y_density = 0;
};
JpegHeader jpeg_header(const QByteArray& data);
JpegHeader jpeg_header(const QString& path);

// A camera JPEG as a studio gets it: a wide-gamut ICC profile (Adobe RGB,
// as Qt builds it) and the dpi in its JFIF header, written by Qt, then EXIF
// written with exiv2: make, model, capture time, orientation, the
// resolution and a small thumbnail. Returns the profile's bytes.
struct CameraJpeg {
  int dpi = 300;
  int orientation = 1;
  QString make = "Canon";
  QString model = "EOS R6";
  QString taken = "2024:11:23 15:42:07";
};
QByteArray write_camera_jpeg(const QString& path, const cv::Mat& bgr, const CameraJpeg& spec = {});

// What a file carries, read back with exiv2 (JPEG, PNG, TIFF).
struct Carries {
  QByteArray icc;
  QString make, model, taken;  // "" when absent
  int orientation = 0;         // 0 when absent
  bool thumbnail = false;
  long pixel_x = 0, pixel_y = 0;
  double x_resolution = 0;
};
Carries read_carries(const QString& path);

}  // namespace photokit
