#pragma once
// The PNG writer for outputs made from a photo: Qt's encoder, with the
// photo's resolution, ICC profile and EXIF put in as their own chunks.
#include <QByteArray>
#include <QImage>

namespace imaging {

struct PngOptions {
  int dpi = 0;      // pHYs in dots per inch; 0 keeps none
  QByteArray icc;   // iCCP; empty for none
  QByteArray exif;  // eXIf, TIFF-form EXIF; empty for none
};

// The image as PNG bytes, transparency kept. The chunks follow IHDR; any
// pHYs, iCCP, sRGB or eXIf of Qt's own that they stand for is left out.
// Throws std::invalid_argument for a null image and std::runtime_error
// when the encoder fails.
QByteArray encode_png(const QImage& image, const PngOptions& opt = {});

}  // namespace imaging
