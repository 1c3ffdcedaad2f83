// A camera portrait whose ICC profile is stored in damaged or shuffled APP2
// chunks: the EXIF beside it is read all the same (orientation, capture
// time, camera, GPS), a profile whose chunks are all there is joined by
// their numbers, any other set counts as no profile.
#include "photokit/photos.h"
#include "pixelgate/pixelgate.h"
#include "testkit/fixtures.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const QString TAKEN = QStringLiteral("2024:11:23 15:42:07");

QByteArray read(const QString& path) { return QByteArray::fromStdString(fixtures::read_all(path)); }
void write(const QString& path, const QByteArray& b) { fixtures::write_all(path, b.toStdString()); }

// The length field counts its own two bytes but not the marker, high byte first: a payload of 300
// bytes gives 302, stored as 01 2E. It has 16 bits, so a payload may be at most 65533 bytes.
QByteArray segment(uchar marker, const QByteArray& payload) {
  const int len = int(payload.size()) + 2;
  QByteArray s;
  s += char(0xFF);
  s += char(marker);
  s += char(len >> 8);
  s += char(len & 0xFF);
  return s + payload;
}

// The JPEG without its ICC segments, and where APP0 ends (after SOI).
QByteArray without_profile(const QByteArray& jpeg, qsizetype* after_app0) {
  // The two bytes of SOI have no length field, so they are copied before the walk over the
  // segments starts.
  QByteArray out = jpeg.left(2);
  qsizetype at = 2;
  *after_app0 = 2;
  // The walk ends at SOS (0xDA), because compressed data follows it that isn't divided into
  // segments; the return statement appends that rest unchanged.
  while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) != 0xDA) {
    const qsizetype len = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
    const QByteArray seg = jpeg.mid(at, 2 + len);
    // The identifier starts after two marker and two length bytes. Its terminating NUL belongs to
    // it, which is why the length 12 is given explicitly.
    const bool icc = uchar(jpeg[at + 1]) == 0xE2 && seg.mid(4, 12) == QByteArray("ICC_PROFILE\0", 12);
    if (!icc) out += seg;
    // Measured in the output and not in the input, so the position stays right when a profile
    // segment before it was dropped. Without APP0 it remains 2, just behind SOI.
    if (uchar(jpeg[at + 1]) == 0xE0) *after_app0 = out.size();
    at += 2 + len;
  }
  return out + jpeg.mid(at);
}

struct Chunk {
  int number;
  int count;
  int part;  // which third of the profile it holds
};

// `jpeg` (without a profile) with APP2 chunks of `icc` as the chunks say,
// in that order, before its EXIF.
QByteArray with_chunks(const QByteArray& jpeg, qsizetype at, const QByteArray& icc, const std::vector<Chunk>& chunks) {
  // Rounded up so that three parts cover the whole profile: 301 bytes give 101, 101 and 99, as
  // mid() stops at the end of the data.
  const qsizetype third = (icc.size() + 2) / 3;
  QByteArray add;
  for (const Chunk& c : chunks) {
    QByteArray payload("ICC_PROFILE\0", 12);
    // Number and count are one byte each, and numbers start at 1. They are written as given, so
    // they may contradict each other or the part that follows.
    payload += char(c.number);
    payload += char(c.count);
    payload += icc.mid(c.part * third, third);
    add += segment(0xE2, payload);
  }
  QByteArray out = jpeg;
  out.insert(at, add);
  return out;
}

// The profile with another size in its header.
QByteArray declaring(QByteArray icc, qint64 size) {
  // An ICC profile starts with its own size as four bytes, high byte first. The bytes themselves
  // stay as many as before, so only the declaration is wrong.
  for (int i = 0; i < 4; ++i) icc[i] = char((size >> (24 - 8 * i)) & 0xFF);
  return icc;
}

// What carried() keeps, read back.
struct Kept {
  std::string make, model, taken, latitude;
};
// Decodes the bare TIFF block without a JPEG around it. A tag that isn't there gives an empty
// string, so a lost field shows as a failed comparison with its expected text instead of an
// exception.
Kept kept_of(const QByteArray& tiff) {
  Kept k;
  Exiv2::ExifData exif;
  Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(tiff.constData()), uint32_t(tiff.size()));
  auto text = [&](const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string() : it->toString();
  };
  k.make = text("Exif.Image.Make");
  k.model = text("Exif.Image.Model");
  k.taken = text("Exif.Photo.DateTimeOriginal");
  k.latitude = text("Exif.GPSInfo.GPSLatitude");
  return k;
}

}  // namespace

TEST(Chunks, DamagedProfilesKeepTheExifBesideThem) {
  fixtures::TempDir dir;
  // A landscape frame shown upright as a portrait (a quarter turn clockwise).
  const QString camera = dir.file("camera.jpg");
  const QByteArray icc = photokit::write_camera_jpeg(camera, photokit::marked(96, 64), {.orientation = 6});
  {
    // The GPS tags go into the camera file before the profile is taken out, so each case below is
    // built from bytes that already hold them.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(camera).toStdString());
    image->readMetadata();
    image->exifData()["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    image->exifData()["Exif.GPSInfo.GPSLatitude"] = "10/1 46/1 30/1";
    image->writeMetadata();
  }
  qsizetype at = 0;
  const QByteArray plain = without_profile(read(camera), &at);
  // Makes sure a profile was really removed; otherwise the cases would carry the camera's own
  // profile beside the crafted chunks.
  ASSERT_LT(plain.size(), read(camera).size());
  ASSERT_GT(icc.size(), 300);
  write(dir.file("untagged.jpg"), plain);
  write(dir.file("tagged.jpg"), with_chunks(plain, at, icc, {{1, 3, 0}, {2, 3, 1}, {3, 3, 2}}));
  const QImage untagged = pixelgate::load(dir.file("untagged.jpg"));
  const QImage tagged = pixelgate::load(dir.file("tagged.jpg"));
  ASSERT_EQ(untagged.size(), QSize(64, 96));
  // The cases tell a used profile from an ignored one by comparing with these two images, which
  // says nothing unless they differ.
  ASSERT_NE(untagged, tagged) << "the profile must change the loaded values";

  // The set is judged by its numbers, counts and joined bytes, not by its order in the file. With
  // parts reversed under their numbers the numbering is complete, yet joining puts the last third
  // first, so the result doesn't begin with the profile's header.
  const struct {
    const char* name;
    QByteArray icc;
    std::vector<Chunk> chunks;
    bool profile;  // joined and used
  } cases[] = {
      {"stored last first", icc, {{3, 3, 2}, {2, 3, 1}, {1, 3, 0}}, true},
      {"stored out of order", icc, {{2, 3, 1}, {3, 3, 2}, {1, 3, 0}}, true},
      {"parts reversed under their numbers", icc, {{1, 3, 2}, {2, 3, 1}, {3, 3, 0}}, false},
      {"one missing", icc, {{1, 3, 0}, {3, 3, 2}}, false},
      {"one twice", icc, {{1, 3, 0}, {2, 3, 1}, {2, 3, 1}, {3, 3, 2}}, false},
      {"a number twice, another missing", icc, {{1, 3, 0}, {1, 3, 1}, {3, 3, 2}}, false},
      {"counts that disagree", icc, {{1, 3, 0}, {2, 3, 1}, {3, 4, 2}}, false},
      {"numbered beyond the count", icc, {{1, 3, 0}, {2, 3, 1}, {4, 3, 2}}, false},
      {"header larger than the bytes", declaring(icc, icc.size() + 64), {{1, 3, 0}, {2, 3, 1}, {3, 3, 2}}, false},
      {"header smaller than the bytes", declaring(icc, icc.size() - 64), {{1, 3, 0}, {2, 3, 1}, {3, 3, 2}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.file("case.jpg");
    write(path, with_chunks(plain, at, c.icc, c.chunks));

    const pixelgate::Metadata meta = pixelgate::metadata(path);
    EXPECT_EQ(meta.orientation, 6);
    EXPECT_EQ(meta.taken, TAKEN);
    EXPECT_EQ(pixelgate::size_of(path), std::make_pair(64, 96));
    for (const auto how : {pixelgate::Shrink::Whole, pixelgate::Shrink::Streamed}) {
      const QImage loaded = pixelgate::load(path, 48, how);
      // The reference is loaded with the same side and the same way of shrinking, so the profile
      // is the one thing that can make a difference.
      EXPECT_EQ(loaded, pixelgate::load(dir.file(c.profile ? "tagged.jpg" : "untagged.jpg"), 48, how));
      EXPECT_EQ(photokit::marked_corner(loaded), 1) << "turned a quarter clockwise";
    }
    EXPECT_EQ(pixelgate::load(path), c.profile ? tagged : untagged) << "a broken set loads as untagged";

    const pixelgate::Carried carried = pixelgate::carried(path, QSize(64, 96));
    // A joined profile must come back byte for byte as it was before cutting, not merely give the
    // right colours.
    EXPECT_EQ(carried.icc, c.profile ? icc : QByteArray());
    ASSERT_FALSE(carried.exif.isEmpty());
    const Kept k = kept_of(carried.exif);
    EXPECT_EQ(k.make, "Canon");
    EXPECT_EQ(k.model, "EOS R6");
    EXPECT_EQ(k.taken, TAKEN.toStdString());
    EXPECT_EQ(k.latitude, "10/1 46/1 30/1");
  }
}
