#pragma once
// ICC profiles made on the spot with LittleCMS, and photos that embed them.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <vector>

namespace photokit {

// The bytes of a LittleCMS profile (a cmsHPROFILE), which is closed.
QByteArray icc_bytes(void* profile);

// Adobe RGB (1998): its primaries, D65 white, gamma 563/256.
QByteArray adobe_rgb_icc();
// Display P3: the DCI-P3 primaries with D65 white and the sRGB curve.
QByteArray display_p3_icc();
// Grey with a pure gamma curve, D50 white.
QByteArray grey_icc(double gamma);
// A CMYK input profile (a table, Lab connection) that reads the inks as
// the naive light (255 - C)(255 - K)/255 … but with red and blue swapped, so
// that a loader using it is told from one that ignores it.
QByteArray swapped_cmyk_icc();

// Profiles that parse but whose conversion means nothing, each with what is
// wrong with it: RGB ones with a zero colourant matrix, curves of gamma 0,
// parametric curves of all-zero parameters, a lut16 of 0 grid points;
// grey ones with such curves; a CMYK one that gives white for every ink.
struct NamedIcc {
  const char* name;
  QByteArray icc;
};
std::vector<NamedIcc> meaningless_icc();

// A BGR (CV_8UC3) or grey (CV_8UC1) array with `icc` embedded, written by
// the application's own JPEG writer (4:4:4, quality 100) or PNG writer.
void write_tagged_jpeg(const QString& path, const cv::Mat& bgr_or_grey, const QByteArray& icc);
void write_tagged_png(const QString& path, const cv::Mat& bgr_or_grey, const QByteArray& icc);
// An image in any format the PNG writer takes (RGBA, 16-bit …) with `icc`
// embedded.
void write_tagged_png(const QString& path, const QImage& image, const QByteArray& icc);

// An 8-bit sRGB value of a linear light value in [0, 1], and back.
int srgb_encoded(double linear);
double srgb_linear(int value);

}  // namespace photokit
