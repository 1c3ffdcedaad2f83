#pragma once
// The one JPEG writer of the application (libjpeg-turbo): quality, chroma
// sampling and the print resolution in the JFIF header.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace imaging {

// Chroma sampling: 4:4:4 keeps full colour resolution; 4:2:2 halves it
// across, 4:2:0 across and down.
enum class Chroma { S444, S422, S420 };

struct JpegOptions {
  int quality = 95;               // 1..100, clamped
  Chroma chroma = Chroma::S444;
  int dpi = 0;                    // dots per inch in the header; 0 writes none
  int threads = 1;                // threads one large image may be encoded on; same bytes
  QByteArray icc;                 // an ICC profile to embed (APP2 segments); empty for none
  QByteArray exif;                // TIFF-form EXIF to embed (one APP1 segment); empty for none
};

// The image as JPEG bytes. RGB888, RGB32 and RGBA8888 are read as they are
// (the alpha is dropped, not blended), Grayscale8 gives a one-channel file,
// every other format is converted to RGB888 first. The EXIF and the ICC
// profile follow the JFIF header; an EXIF block too large for its segment,
// or a profile of more than 255 segments, is left out. Throws
// std::invalid_argument for a null image and std::runtime_error when the
// encoder fails.
QByteArray encode_jpeg(const QImage& image, const JpegOptions& opt = {});

// JPEG bytes with the EXIF (an APP1 segment) and the ICC profile (APP2
// segments) put in after SOI and the JFIF header, as encode_jpeg() puts
// them and with its limits; an empty one is left out.
QByteArray with_metadata(QByteArray jpeg, const QByteArray& icc, const QByteArray& exif);

// Writes the JPEG atomically (a temporary file in the same folder, flushed,
// then renamed over `path`): readers see the old file or the whole new one.
// Throws std::ios_base::failure when the file cannot be written.
void write_jpeg(const QImage& image, const QString& path, const JpegOptions& opt = {});

// Writes the JPEG as a new file and never replaces one: a taken name gets
// "_1", "_2" ... before its suffix (safefs::write_free). Returns the path
// written. Throws safefs::Error.
QString write_jpeg_new(const QImage& image, const QString& path, const JpegOptions& opt = {});

}  // namespace imaging
