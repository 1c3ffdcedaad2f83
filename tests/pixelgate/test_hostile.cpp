// Damaged and crafted photo files: each fails at once with a finished
// Vietnamese message, without a large allocation (a hang shows as the test's
// time-out); memory of ordinary loads.
#include "photokit/photos.h"
#include "pixelgate/pixelgate.h"
#include "testkit/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// ---- memory of this process ----

using fixtures::PeakGrowth;
using fixtures::status_kb;

// Loads the photo with 64 MiB of address space to spare and exits: 0 for a
// LoadError saying the photo is too large, otherwise another code.
[[noreturn]] void load_with_little_memory(const QString& path) {
  // The limit is built on what the process has mapped already, because RLIMIT_AS counts the whole
  // address space and not just new memory. VmSize is in kB, hence the factor 1024.
  const rlim_t now = rlim_t(status_kb("VmSize")) * 1024;
  const rlimit limit{now + (64 << 20), now + (64 << 20)};
  setrlimit(RLIMIT_AS, &limit);
  try {
    pixelgate::load(path);
    // The exit code tells what happened: 3 the photo loaded, 4 a LoadError with another text, 5
    // some other exception. Ending the child here also keeps it from running on into the rest of
    // the test.
    fixtures::exit_child(3);
  } catch (const pixelgate::LoadError& e) {
    const QString want = u("Không đọc được ảnh: ") + QFileInfo(path).fileName() + u(" (ảnh quá lớn để mở");
    fixtures::exit_child(QString::fromUtf8(e.what()).startsWith(want) ? 0 : 4);
  } catch (...) {
    fixtures::exit_child(5);
  }
}

// ---- crafted files ----

std::vector<uint8_t> encode(const char* ext, const cv::Mat& m, const std::vector<int>& params = {}) {
  // Throws on failure, so a test can't go on with an empty buffer and take the resulting load
  // error for the one it wanted.
  std::vector<uint8_t> buf;
  if (!cv::imencode(ext, m, buf, params)) throw std::runtime_error("cannot encode");
  return buf;
}

void write_bytes(const QString& path, const std::vector<uint8_t>& b) {
  fixtures::write_all(path, std::string(b.begin(), b.end()));
}

std::vector<uint8_t> read_bytes(const QString& path) {
  const std::string s = fixtures::read_all(path);
  return {s.begin(), s.end()};
}

// A small real JPEG whose frame header is rewritten to declare w x h.
std::vector<uint8_t> jpeg_declaring(int w, int h, bool progressive) {
  std::vector<uint8_t> b = encode(".jpg", photokit::marked(64, 48),
                                  {cv::IMWRITE_JPEG_QUALITY, 80, cv::IMWRITE_JPEG_PROGRESSIVE, progressive ? 1 : 0});
  // Looks for the baseline (C0) or progressive (C2) frame header. After the marker come two bytes
  // of length and one of precision, then height before width, both high byte first. A width of
  // 32767 is written as 7F FF. The compressed data still covers just 64 x 48 pixels, so it runs
  // out early.
  for (size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
      b[i + 5] = uint8_t(h >> 8), b[i + 6] = uint8_t(h);
      b[i + 7] = uint8_t(w >> 8), b[i + 8] = uint8_t(w);
      return b;
    }
  }
  throw std::runtime_error("no frame header");
}

// A PNG whose first chunk after IHDR declares 2^31 - 1 bytes of text.
std::vector<uint8_t> png_with_huge_chunk() {
  std::vector<uint8_t> b = encode(".png", photokit::marked(40, 30));
  // IHDR takes 25 bytes: 4 of length, 4 of type, 13 of data and 4 of CRC. The picture's size
  // therefore stays readable, while the pixel data is gone.
  b.resize(8 + 25);  // signature and IHDR with its CRC
  const uint8_t chunk[] = {0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'};
  b.insert(b.end(), std::begin(chunk), std::end(chunk));
  // The file really ends at 1024 bytes, so the declared length can't be met by reading on.
  b.resize(1024, 'x');
  return b;
}

// A valid TIFF whose first directory names itself as the next one.
std::vector<uint8_t> tiff_with_loop(const QString& scratch) {
  photokit::write_tiff(scratch, cv::Mat(30, 40, CV_8UC3, cv::Scalar(10, 20, 30)), 2);
  std::vector<uint8_t> b = read_bytes(scratch);
  // Reads low byte first, as in a TIFF that begins with II.
  auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
  const uint32_t ifd = u32(4);
  const uint32_t count = uint32_t(b[ifd]) | uint32_t(b[ifd + 1]) << 8;
  // A directory is a count of two bytes, entries of 12 bytes each and the offset of the next
  // directory. One entry at offset 8 puts that field at 8 + 2 + 12 = 22. Writing the directory's
  // own offset there closes the loop, and the image entries stay intact.
  const size_t next = ifd + 2 + 12 * count;
  for (int k = 0; k < 4; ++k) b[next + k] = uint8_t(ifd >> (8 * k));
  return b;
}

// A TIFF of one directory without an image, naming itself as the next one.
std::vector<uint8_t> tiff_loop_without_image() {
  return {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, directory at 8
          1, 0, 0xFE, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0,  // NewSubfileType = 0
          8, 0, 0, 0};                                  // next directory: itself
}

// A progressive JPEG whose first scan (with the Huffman table before it) is
// repeated 600 times before its end: every scan is a pass over the picture.
std::vector<uint8_t> jpeg_with_many_scans() {
  std::vector<uint8_t> b = encode(".jpg", photokit::marked(64, 48), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  // Inside compressed data, FF 00 stands for a plain FF byte and FF D0 to FF D7 are restart marks.
  // Neither ends a scan, so both are passed over.
  auto marker = [&](size_t i) { return b[i] == 0xFF && b[i + 1] != 0 && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7); };
  size_t sos = 2;
  while (!(b[sos] == 0xFF && b[sos + 1] == 0xDA)) ++sos;
  // Steps back from the first scan to the Huffman table before it, so each repeated copy brings
  // along the table it needs.
  size_t from = sos;
  while (!(b[from] == 0xFF && b[from + 1] == 0xC4)) --from;
  // Skips the scan header by its length field first, then goes through the compressed data to the
  // next real marker, where the copy ends.
  size_t end = sos + 2 + (size_t(b[sos + 2]) << 8 | b[sos + 3]);
  while (!marker(end)) ++end;
  const std::vector<uint8_t> scan(b.begin() + long(from), b.begin() + long(end));
  // The two bytes of EOI are left off, since decoders stop there and wouldn't see the added scans;
  // the marker is put back after the last copy.
  std::vector<uint8_t> out(b.begin(), b.end() - 2);  // without EOI
  for (int k = 0; k < 600; ++k) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::vector<uint8_t> cut_in_half(std::vector<uint8_t> b) {
  b.resize(b.size() / 2);
  return b;
}

}  // namespace

TEST(Hostile, CraftedFilesFailFastWithAFinishedMessage) {
  fixtures::TempDir dir;
  const std::vector<uint8_t> photo = encode(".jpg", photokit::marked(400, 300), {cv::IMWRITE_JPEG_QUALITY, 90});
  const std::vector<uint8_t> progressive =
      encode(".jpg", photokit::marked(400, 300), {cv::IMWRITE_JPEG_QUALITY, 90, cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  const QString too_large = u("ảnh quá lớn để mở"), cut = u("tệp ảnh bị thiếu dữ liệu");
  // The expected reason depends on max_side. Decoded in full, 32767 x 32768 pixels in RGB would
  // take about 3 GiB and are refused as too large. With a side of 1280 the same baseline file is
  // expected to get as far as its missing data. A progressive file is refused either way, as its
  // scans each refine the whole picture and can't be finished row by row.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<int> max_side;
    QString reason;  // how the reason starts
  } cases[] = {
      {"huge.jpg", jpeg_declaring(32767, 32768, false), std::nullopt, too_large},
      {"huge.jpg", jpeg_declaring(32767, 32768, false), 1280, cut},
      {"huge_progressive.jpg", jpeg_declaring(20000, 20000, true), 1280, too_large},
      {"huge_progressive.jpg", jpeg_declaring(20000, 20000, true), std::nullopt, too_large},
      {"cut.jpg", cut_in_half(photo), 800, cut},
      {"cut_progressive.jpg", cut_in_half(progressive), 800, cut},
      {"chunk.png", png_with_huge_chunk(), 800, cut},
      {"loop.tif", tiff_loop_without_image(), 800, u("dữ liệu ảnh bị hỏng")},
      {"scans.jpg", jpeg_with_many_scans(), 800, u("dữ liệu ảnh bị hỏng")},
  };
  for (const auto& c : cases) {
    for (const pixelgate::Shrink how : {pixelgate::Shrink::Whole, pixelgate::Shrink::Streamed}) {
      const QString path = dir.file(u(c.name));
      write_bytes(path, c.bytes);
      const std::string what =
          std::string(c.name) + " at " + std::to_string(c.max_side.value_or(0)) + " shrink " + std::to_string(int(how));
      // Created after the file is written, so that the growth measured belongs to the load alone.
      PeakGrowth peak;
      try {
        pixelgate::load(path, c.max_side, how);
        ADD_FAILURE() << "no error for " << what;
      } catch (const pixelgate::LoadError& e) {
        const QString msg = QString::fromUtf8(e.what());
        const QString head = u("Không đọc được ảnh: ") + u(c.name) + " (";
        // Only the start of the reason is compared, because some messages go on with details such
        // as the picture's size; the closing bracket shows that the text wasn't cut off.
        EXPECT_TRUE(msg.startsWith(head + c.reason)) << what << ": " << msg.toStdString();
        EXPECT_TRUE(msg.endsWith(")")) << what << ": " << msg.toStdString();
      } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": not a LoadError: " << e.what();
      }
      if (peak.ok()) {
        // The smaller of the huge pictures, 20000 x 20000, would need over 1100 MiB as RGB, so a
        // decoder that allocates by the declared size is far above this.
        EXPECT_LT(peak.mib(), 300) << what;
      }
    }
  }
}

// The same kinds of file that load may refuse must still report the size their header declares:
// for the PNG it stands before the oversized chunk, for the TIFF in the first directory of the
// loop.
TEST(Hostile, SizeOfReadsHeadersWithoutLargeAllocations) {
  fixtures::TempDir dir;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::pair<int, int> want;
  } cases[] = {
      {"huge.jpg", jpeg_declaring(32767, 32768, false), {32767, 32768}},
      {"huge_progressive.jpg", jpeg_declaring(20000, 20000, true), {20000, 20000}},
      {"chunk.png", png_with_huge_chunk(), {40, 30}},
      {"loop.tif", tiff_with_loop(dir.file("plain.tif")), {40, 30}},
  };
  for (const auto& c : cases) {
    const QString path = dir.file(u(c.name));
    write_bytes(path, c.bytes);
    PeakGrowth peak;
    EXPECT_EQ(pixelgate::size_of(path), c.want) << c.name;
    if (peak.ok()) {
      EXPECT_LT(peak.mib(), 300) << c.name;
    }
  }
}

TEST(Hostile, WhatIsNotARegularFileIsRefusedBeforeAnythingReadsIt) {
  fixtures::TempDir dir;
  // Opening a pipe for reading normally blocks until someone writes, so a loader that opens first
  // and checks later would hang here. The .nef name sends the second pipe down the RAW path.
  const fixtures::Fifo pipe(dir.file("pipe.jpg")), raw_pipe(dir.file("pipe.nef"));
  // These devices deliver bytes without end, so reading one to its end would go on until memory
  // runs out.
  ASSERT_TRUE(QFile::link("/dev/zero", dir.file("zero.jpg")));
  ASSERT_TRUE(QFile::link("/dev/urandom", dir.file("noise.cr2")));
  ASSERT_TRUE(QDir().mkpath(dir.file("folder.png")));
  // The head differs by file name: .nef and .cr2 are reported as RAW, the others as pictures. The
  // device behind a link doesn't appear; the message names the link.
  const struct {
    QString path;
    const char* head;
  } cases[] = {
      {"/dev/zero", "Không đọc được ảnh: zero"},
      {"/dev/urandom", "Không đọc được ảnh: urandom"},
      {dir.file("pipe.jpg"), "Không đọc được ảnh: pipe.jpg"},
      {dir.file("zero.jpg"), "Không đọc được ảnh: zero.jpg"},  // a link is followed
      {dir.file("folder.png"), "Không đọc được ảnh: folder.png"},
      {dir.file("pipe.nef"), "Không đọc được RAW: pipe.nef"},
      {dir.file("noise.cr2"), "Không đọc được RAW: noise.cr2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // Spans all the calls of a case, so the 40 MiB below apply to loading, caching and the header
    // queries together.
    PeakGrowth peak;
    for (const pixelgate::Shrink how : {pixelgate::Shrink::Whole, pixelgate::Shrink::Streamed}) {
      for (std::optional<int> side : {std::optional<int>(), std::optional<int>(800)}) {
        try {
          pixelgate::load(c.path, side, how);
          ADD_FAILURE() << "loaded";
        } catch (const pixelgate::LoadError& e) {
          EXPECT_EQ(std::string(e.what()), std::string(c.head) + " (không phải tệp thông thường)");
        }
      }
    }
    EXPECT_THROW(pixelgate::cached(c.path, 512), pixelgate::LoadError);
    // 3 x 2 is what size_of gives when it can't find a size, as it does for absent files and plain
    // text; like metadata with its orientation of 1, it answers without throwing.
    EXPECT_EQ(pixelgate::size_of(c.path), std::make_pair(3, 2));
    EXPECT_FALSE(pixelgate::streams(c.path));
    EXPECT_EQ(pixelgate::metadata(c.path).orientation, 1);
    if (peak.ok()) {
      EXPECT_LT(peak.mib(), 40);
    }
  }
  // Asked last, after every call that takes a path has had its chance to open the pipes.
  EXPECT_EQ(pipe.opened(), 0);
  EXPECT_EQ(raw_pipe.opened(), 0);
}

TEST(Hostile, DirectoryLoopInATiffEndsAtTheFirstImage) {
  fixtures::TempDir dir;
  const QString path = dir.file("loop.tif");
  write_bytes(path, tiff_with_loop(dir.file("plain.tif")));
  const QImage im = pixelgate::load(path, 800);
  // The limit of 800 is above the picture's longer side, and a load doesn't enlarge, so the stored
  // size comes back.
  EXPECT_EQ(im.size(), QSize(40, 30));
  EXPECT_EQ(im.pixelColor(5, 5), QColor(10, 20, 30));
}

TEST(Hostile, OrdinaryFilesNameTheFileAndAReasonInVietnamese) {
  fixtures::TempDir dir;
  // A JPEG whose Huffman table is nonsense.
  std::vector<uint8_t> bogus = encode(".jpg", photokit::marked(64, 48));
  // In a Huffman segment the marker, length and table number take 5 bytes, then 16 counts follow,
  // one for each code length. Setting them all to 255 declares 4080 codes, while a table holds at
  // most 256. Only the first table is spoiled.
  for (size_t i = 2; i + 4 < bogus.size(); ++i)
    if (bogus[i] == 0xFF && bogus[i + 1] == 0xC4) {
      std::fill(bogus.begin() + long(i) + 5, bogus.begin() + long(i) + 21, 0xFF);
      break;
    }
  // A GIF whose screen is 65535 x 65535 pixels.
  const char gif[] = "GIF89a\xff\xff\xff\xff\x80\x00\x00\x00\x00\x00\x0a\xc8\x1e"
                     "\x2c\x00\x00\x00\x00\xff\xff\xff\xff\x00\x02\x02\x44\x01\x00\x3b";
  // The GIF is built with an explicit length because it contains NULs, leaving out the one the
  // literal adds. Its size is reported by size_of although load refuses it.
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // none: no such file
    QString reason;
    std::pair<int, int> size;  // size_of reads the header only
  } cases[] = {
      {"gone.jpg", std::nullopt, u("không tìm thấy tệp"), {3, 2}},
      {"notes.jpg", std::string("this is not a photo at all"), u("không phải tệp ảnh"), {3, 2}},
      {"bogus.jpg", std::string(bogus.begin(), bogus.end()), u("dữ liệu ảnh bị hỏng"), {3, 2}},
      {"wide.gif", std::string(gif, sizeof gif - 1), u("ảnh quá lớn để mở, 65535 × 65535 điểm ảnh"), {65535, 65535}},
  };
  for (const auto& c : cases) {
    const QString path = dir.file(u(c.name));
    // For the case without bytes nothing is written, so the path stays absent and the message for
    // a lost file is tested.
    if (c.bytes) fixtures::write_all(path, *c.bytes);
    for (std::optional<int> side : {std::optional<int>(), std::optional<int>(1280)}) {
      try {
        pixelgate::load(path, side);
        ADD_FAILURE() << "no error for " << c.name;
      } catch (const pixelgate::LoadError& e) {
        // Compared in full, unlike the crafted files, so any added or changed word in these
        // messages has to be matched here.
        EXPECT_EQ(std::string(e.what()), (u("Không đọc được ảnh: ") + u(c.name) + " (" + c.reason + ")").toStdString());
      }
    }
    EXPECT_EQ(pixelgate::size_of(path), c.size) << c.name;
  }
  // The folder is named too, never the full path.
  const QString nested = dir.file(u("Ảnh cưới"));
  ASSERT_TRUE(QDir().mkpath(nested));
  try {
    pixelgate::load(nested + "/IMG_1.jpg");
    ADD_FAILURE() << "no error";
  } catch (const pixelgate::LoadError& e) {
    EXPECT_EQ(std::string(e.what()), "Không đọc được ảnh: IMG_1.jpg (không tìm thấy tệp)");
  }
}

TEST(Memory, TurningAPhotoUprightTakesOneNewImage) {
  fixtures::TempDir dir;
  const int w = 5001, h = 4001;  // odd sizes: padded rows
  // QImage pads rows to four bytes: 3 * 5001 = 15003 becomes 15004, and 4001 such rows are about
  // 57 MiB. The limit below is then about 137 MiB, enough for two images but not for a third.
  const double image_mib = double((3 * w + 3) / 4 * 4) * h / (1 << 20);
  const cv::Mat picture = photokit::marked(w, h);
  // Covers mirroring (2), the half turn (3), the quarter turns (6 and 8) and a mirrored quarter
  // turn (7). From 5 upwards width and height change places.
  for (int orientation : {2, 3, 6, 7, 8}) {
    const QString path = dir.file(QString("o%1.jpg").arg(orientation));
    photokit::write_jpeg(path, picture, 60);
    photokit::set_exif(path, orientation);
    PeakGrowth peak;
    const QImage im = pixelgate::load(path);
    // Read before the checks, while the image is still alive, so their own memory doesn't count.
    const long grown = peak.mib();
    EXPECT_EQ(im.size(), orientation >= 5 ? QSize(h, w) : QSize(w, h)) << orientation;
    // The decoded image and the turned one, with a little to spare.
    if (peak.ok()) {
      EXPECT_LT(grown, 2.4 * image_mib) << orientation;
    }
  }
}

TEST(Memory, AStreamedShrinkNeverHoldsTheFullDecode) {
  fixtures::TempDir dir;
  const QString path = dir.file("big.jpg");
  photokit::write_jpeg(path, photokit::marked(6000, 4000), 60);
  const QSize want(5315, 3543);  // full-scale decode: 1/2 would leave 3000
  // Rows of 3 * 5315 = 15945 bytes are padded to 15948, which makes about 54 MiB for the result.
  // The streamed load may thus grow by about 78 MiB.
  const double out_mib = double((3 * want.width() + 3) / 4 * 4) * want.height() / (1 << 20);
  long grown[2] = {};
  for (const pixelgate::Shrink how : {pixelgate::Shrink::Whole, pixelgate::Shrink::Streamed}) {
    PeakGrowth peak;
    const QImage im = pixelgate::load(path, 5315, how);
    // Relies on the values of the enum: Whole must be 0 and Streamed 1, as the checks below take
    // grown[1] for the streamed load.
    grown[int(how)] = peak.mib();
    EXPECT_EQ(im.size(), want);
    if (!peak.ok()) return;
  }
  // The result and some rows; the whole decode alone would be 69 MiB.
  EXPECT_LT(grown[1], out_mib + 24) << grown[1];
  // Holding the decode and the result together takes about 69 + 54 = 123 MiB, so the streamed load
  // has to stay near the size of its result to be under half of that.
  EXPECT_LT(2 * grown[1], grown[0]) << grown[1] << " vs " << grown[0];
}

TEST(Memory, AllocationFailuresBecomeLoadErrors) {
  // In this style the child starts the test program afresh and runs this test again up to
  // EXPECT_EXIT, so it doesn't inherit a copy of a process whose other threads may hold locks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fixtures::TempDir dir;
  const QString path = dir.file("big.jpg");
  // Decoded, this is 8000 * 8000 * 3 bytes, about 183 MiB, nearly three times the 64 MiB the child
  // may still map. A single flat colour keeps the file itself small.
  photokit::write_jpeg(path, cv::Mat(8000, 8000, CV_8UC3, cv::Scalar(40, 80, 120)), 50);
  // In a child process whose address space leaves no room for the image.
  EXPECT_EXIT(load_with_little_memory(path), testing::ExitedWithCode(0), "");
}

TEST(Metadata, OrientationCaptureTimeAndRawSize) {
  fixtures::TempDir dir;
  const QString jpg = dir.file("a.jpg"), plain = dir.file("plain.png"), dng = dir.file("shot.dng");
  photokit::write_jpeg(jpg, photokit::marked(60, 40));
  photokit::set_exif(jpg, 6, "2024:05:21 14:03:07");
  photokit::write_cv(plain, photokit::marked(60, 40));
  // The sensor size is given as 800 x 600, but orientation 6 is a quarter turn, so raw_size is
  // expected upright as 600 x 800.
  photokit::write_dng(dng, {.width = 800, .height = 600, .orientation = 6});
  // Only the RAW file is expected to have a raw_size. For absent files metadata returns the
  // neutral values, orientation 1 and no time, instead of throwing, whether the name is that of a
  // RAW or not.
  const struct {
    QString path;
    int orientation;
    QString taken;
    std::optional<QSize> raw_size;
  } cases[] = {
      {jpg, 6, "2024:05:21 14:03:07", std::nullopt},
      {plain, 1, "", std::nullopt},
      {dng, 6, "", QSize(600, 800)},
      {dir.file("gone.nef"), 1, "", std::nullopt},
      {dir.file("gone.jpg"), 1, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const pixelgate::Metadata m = pixelgate::metadata(c.path);
    const std::string name = c.path.section('/', -1).toStdString();
    EXPECT_EQ(m.orientation, c.orientation) << name;
    EXPECT_EQ(m.taken, c.taken) << name;
    EXPECT_EQ(m.raw_size, c.raw_size) << name;
  }
}
