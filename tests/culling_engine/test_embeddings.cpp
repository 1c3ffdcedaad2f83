/*
 * Checks the reader for numpy arrays and archives, and the embedder that turns an image into 32
 * numbers with a network and a projection read from such an archive. The reader tests build their
 * input byte by byte, so that one detail at a time can be wrong. The embedder tests write a toy
 * model into a temporary folder and make their own Embedder on it, apart from the process-wide
 * one. The model files must be in place before the first embed, because the outcome of that load
 * is final.
 */
#include "culling/embeddings.h"

#include "engine_fixtures.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>

#include <zip.h>

using culling::Embedder;

namespace {

// Builds an NPY file: magic, version, header length, header, data. The text is padded with spaces
// so that the data starts at a multiple of 64. A 59-character header in version 1 needs 10 + 59 +
// 1 = 70 bytes, so it grows to 118 with its newline and the data starts at 128.
QByteArray npy(const QString& header, const QByteArray& data, char major = 1) {
  QByteArray h = header.toLatin1();
  const int fixed = major == 1 ? 10 : 12;
  while ((fixed + h.size() + 1) % 64) h += ' ';
  h += '\n';
  QByteArray out("\x93NUMPY", 6);
  out += major;
  out += char(0);
  // The stored length counts the padding and the newline. It is written lowest byte first, in two
  // bytes for version 1 and four for later ones, hence the fixed part of 10 or 12.
  const auto n = static_cast<quint32>(h.size());
  out += char(n & 0xff);
  out += char((n >> 8) & 0xff);
  if (major != 1) {
    out += char((n >> 16) & 0xff);
    out += char(n >> 24);
  }
  return out + h + data;
}

// Copies the floats as they lie in memory, which matches '<f4' on a little-endian machine.
QByteArray floats(std::initializer_list<float> v) {
  QByteArray b(static_cast<qsizetype>(v.size() * 4), 0);
  std::memcpy(b.data(), std::data(v), b.size());
  return b;
}

double norm2(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x * x;
  return s;
}

// Most decimal fractions have no exact binary form, so x * 10000 is only required to lie within a
// millionth of a whole number.
bool four_decimals(double x) { return std::fabs(x * 1e4 - std::nearbyint(x * 1e4)) < 1e-6; }

}  // namespace

TEST(Npy, ReadsPlainLittleEndianFloats) {
  const auto a = culling::read_npy(npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }",
                                       floats({1, 2, 3, 4, 5, 6.5f})));
  EXPECT_EQ(a.shape, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(a.values, (std::vector<double>{1, 2, 3, 4, 5, 6.5}));

  double d[2] = {0.1, -3.0};  // 0.1 has no exact float32 form
  const auto b = culling::read_npy(npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }",
                                       QByteArray(reinterpret_cast<const char*>(d), 16), 2));
  // Exact equality shows that doubles are not narrowed to float on the way. This array also uses
  // the version 2 header with its longer length field.
  EXPECT_EQ(b.values, (std::vector<double>{0.1, -3.0}));
}

// The data is six floats, 24 bytes. A shape of 7 would need 28 and one of 5 only 20, and both are
// refused: the size must match exactly, not merely suffice.
TEST(Npy, RejectsAnythingElse) {
  const QByteArray six = floats({1, 2, 3, 4, 5, 6});
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"big-endian", npy("{'descr': '>f4', 'fortran_order': False, 'shape': (6,), }", six)},
      {"pickled objects", npy("{'descr': '|O', 'fortran_order': False, 'shape': (6,), }", six)},
      {"integers", npy("{'descr': '<i4', 'fortran_order': False, 'shape': (6,), }", six)},
      {"Fortran order", npy("{'descr': '<f4', 'fortran_order': True, 'shape': (2, 3), }", six)},
      {"short data", npy("{'descr': '<f4', 'fortran_order': False, 'shape': (7,), }", six)},
      {"long data", npy("{'descr': '<f4', 'fortran_order': False, 'shape': (5,), }", six)},
      {"extra key", npy("{'descr': '<f4', 'fortran_order': False, 'shape': (6,), 'x': 1, }", six)},
      {"not a dictionary", npy("'descr': '<f4', 'fortran_order': False, 'shape': (6,)", six)},
      {"bad magic", QByteArray("\x93NUMPZ\x01\x00\x00\x00", 10) + six},
      {"empty", QByteArray()},
  };
  for (const auto& c : cases) EXPECT_THROW(culling::read_npy(c.bytes), std::runtime_error) << c.what;
}

TEST(Npy, ReadsNumpyArchivesStoredAndDeflated) {
  for (const char* variant : {"good", "compressed"}) {
    QTemporaryDir dir;
    enginefx::write_toy_models(dir.path(), variant);
    // Without a list of names the whole archive is read, in its stored order, and the names come
    // back without ".npy".
    const auto arrays = culling::read_npz(dir.filePath(culling::EMB_PCA));
    ASSERT_EQ(arrays.size(), 2u) << variant;
    EXPECT_EQ(arrays[0].first, "mu");
    EXPECT_EQ(arrays[0].second.shape, (std::vector<std::size_t>{48}));
    EXPECT_EQ(arrays[1].first, "w");
    EXPECT_EQ(arrays[1].second.shape, (std::vector<std::size_t>{32, 48}));
  }
  EXPECT_THROW(culling::read_npz("/nonexistent/x.npz"), std::runtime_error);
}

namespace {

// An NPZ archive of deflated members (name, bytes).
void write_npz(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& members) {
  int err = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, bytes] : members) {
    // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
    // members must stay alive until then.
    zip_source_t* src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    const zip_int64_t at = zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(at, 0);
    // Level 1 is the fastest compression, which is enough to shrink zeros.
    zip_set_file_compression(z, zip_uint64_t(at), ZIP_CM_DEFLATE, 1);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// The shape always agrees with the data, so the archives built from it can only be refused for
// their size or their names.
QByteArray vector_npy(int n) {
  return npy(QString("{'descr': '<f4', 'fortran_order': False, 'shape': (%1,), }").arg(n), QByteArray(n * 4, '\0'));
}

}  // namespace

TEST(Npy, ArchivesAreReadWithinBoundsAndOnlyWhatIsAsked) {
  QTemporaryDir dir;
  // 100 MiB of zeros each, a few hundred KB once deflated.
  const QByteArray bomb = vector_npy(25 << 20);
  const QString spare = dir.filePath("spare.npz"), greedy = dir.filePath("greedy.npz"), twice = dir.filePath("twice.npz");
  write_npz(spare, {{"junk.npy", bomb}, {"mu.npy", vector_npy(8)}, {"more.npy", bomb}, {"w.npy", vector_npy(256)}});
  write_npz(greedy, {{"mu.npy", vector_npy(8)}, {"w.npy", bomb}});
  // "mu.npy" and "mu" are different members of the archive but name the same array once the suffix
  // is dropped.
  write_npz(twice, {{"mu.npy", vector_npy(8)}, {"mu", vector_npy(8)}});

  // Started only after the large arrays and archives exist, so their memory is not counted against
  // the reader.
  fixtures::PeakGrowth peak;
  const auto arrays = culling::read_npz(spare, {"mu", "w"});
  ASSERT_EQ(arrays.size(), 2u);
  EXPECT_EQ(arrays[0].first, "mu");
  EXPECT_EQ(arrays[1].second.shape, (std::vector<std::size_t>{256}));
  if (peak.ok()) {
    // Unpacking even one junk member would take 100 MiB, so a limit of 40 tells the two behaviours
    // apart.
    EXPECT_LT(peak.mib(), 40);  // the junk members are never unpacked
  }
  // Each refusal has its own reason in the message. /dev/zero never ends, so it has to be turned
  // away by its file type and not after reading.
  const struct {
    QString path;
    QString reason;
  } refused[] = {
      {greedy, QString("mảng “w” lớn hơn %1 MB khi giải nén").arg(culling::NPZ_MAX_BYTES >> 20)},
      {twice, "có hai mảng cùng tên “mu”"},
      {"/dev/zero", "không phải tệp thông thường"},
      {dir.path(), "không phải tệp thông thường"},
      {dir.filePath("gone.npz"), "không tìm thấy tệp"},
  };
  for (const auto& c : refused) {
    fixtures::PeakGrowth each;
    try {
      culling::read_npz(c.path, {"mu", "w"});
      // Reached only if nothing was thrown; without it an accepted file would pass silently.
      ADD_FAILURE() << "read " << c.path.toStdString();
    } catch (const UserError& e) {
      const QString want = "Không đọc được tệp “" + QFileInfo(c.path).fileName() + "” (" + c.reason + ").";
      EXPECT_EQ(e.text(), want);
    }
    if (each.ok()) {
      EXPECT_LT(each.mib(), 40) << c.path.toStdString();
    }
  }
  // A shape whose product wraps to what the data holds.
  const QString wrapped("{'descr': '<f4', 'fortran_order': False, 'shape': (4294967296, 4294967296), }");
  // 2^32 * 2^32 is 2^64, which wraps to 0 in 64 bits and would seem to fit empty data.
  for (const QByteArray& data : {QByteArray(), QByteArray(4, '\0')})
    EXPECT_THROW(culling::read_npy(npy(wrapped, data)), std::runtime_error);
  // Here the element count, 2^62, still fits in 64 bits. Only the multiplication by 4 bytes per
  // float wraps to 0, so that step needs its own check.
  EXPECT_THROW(culling::read_npy(npy("{'descr': '<f4', 'fortran_order': False, 'shape': (4611686018427387904,), }",
                                     QByteArray())),
               std::runtime_error);
}

TEST(Embedder, MeetsTheModelContract) {
  QTemporaryDir dir;
  enginefx::write_toy_models(dir.path());
  Embedder e(dir.path());
  ASSERT_TRUE(e.available());

  // At 224 x 224 the resize is the identity, so numpy's computation of the
  // toy model is the exact expectation: normalisation, RGB order, class token
  // of the first output, projection and rounding.
  const QImage im = enginefx::to_qimage(enginefx::scene(3, 224, 224));
  const auto got = e.embed(im);
  const auto want = enginefx::python_embedding(im);
  ASSERT_EQ(got.size(), 32u);
  ASSERT_EQ(want.size(), 32u);
  // Both sides are rounded to four decimals, so values close to a rounding edge may differ by one
  // step of 0.0001. The tolerance allows one step but not two.
  for (int k = 0; k < 32; ++k) EXPECT_NEAR(got[k], want[k], 1.5e-4) << k;
  for (double x : got) EXPECT_TRUE(four_decimals(x)) << x;
  EXPECT_NEAR(norm2(got), 1.0, 1e-3);

  // Alpha is dropped, not blended; any size is squashed to the input.
  QImage rgba = im.convertToFormat(QImage::Format_RGBA8888);
  // Alpha runs from 0 to 223 across each row while the colours stay the same, so blending would
  // change the embedding.
  for (int y = 0; y < rgba.height(); ++y)
    for (int x = 0; x < rgba.width(); ++x) rgba.scanLine(y)[x * 4 + 3] = static_cast<uchar>(x);
  EXPECT_EQ(e.embed(rgba), got);
  const auto wide = e.embed(enginefx::to_qimage(enginefx::scene(3, 1280, 853)));
  EXPECT_EQ(wide.size(), 32u);
  EXPECT_NEAR(norm2(wide), 1.0, 1e-3);
}

TEST(Embedder, ThreadsAtOnceGiveTheVectorsOfOneAtATime) {
  QTemporaryDir dir;
  enginefx::write_toy_models(dir.path());
  Embedder e(dir.path(), 2);  // four threads share two networks
  ASSERT_TRUE(e.available());
  std::vector<QImage> images;
  std::vector<std::vector<double>> serial;
  for (int i = 0; i < 6; ++i) {
    images.push_back(enginefx::to_qimage(enginefx::scene(10 + i, 320, 240)));
    serial.push_back(e.embed(images.back()));
  }
  // Sized in advance so that each thread writes only to its own row and no lock is needed.
  std::vector<std::vector<std::vector<double>>> parallel(4, std::vector<std::vector<double>>(6));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Thread t starts at image t, so different images are in work at the same time and a mix-up
      // between networks would show.
      for (int rep = 0; rep < 3; ++rep)
        for (int i = 0; i < 6; ++i) parallel[t][(i + t) % 6] = e.embed(images[(i + t) % 6]);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(parallel[t], serial) << t;
  // The second constructor argument is an upper bound that holds however many threads call at
  // once.
  EXPECT_LE(e.networks(), 2);
}

// The projected vector has length 0, so normalising must not divide by it: the result is 32 zeros,
// not NaN and not an empty vector.
TEST(Embedder, AllZeroProjectionGivesZeros) {
  QTemporaryDir dir;
  enginefx::write_toy_models(dir.path(), "zero");
  Embedder e(dir.path());
  EXPECT_EQ(e.embed(enginefx::to_qimage(enginefx::scene(1, 64, 64))), std::vector<double>(32, 0.0));
}

// Absent files are not an error: embed returns an empty vector without throwing, unlike the broken
// files in the next test.
TEST(Embedder, MissingModelIsFinal) {
  QTemporaryDir dir;
  Embedder e(dir.path());
  const QImage im = enginefx::to_qimage(enginefx::scene(1, 64, 64));
  EXPECT_TRUE(e.embed(im).empty());
  EXPECT_FALSE(e.available());
  enginefx::write_toy_models(dir.path());  // installed while running: not picked up
  EXPECT_TRUE(e.embed(im).empty());
  EXPECT_FALSE(e.available());
}

TEST(Embedder, FailedLoadIsRememberedAndEmbeddingsStayEmpty) {
  const QImage im = enginefx::to_qimage(enginefx::scene(1, 64, 64));
  for (const char* variant :
       {"garbage-model", "other-input", "fortran", "big-endian", "object", "narrow", "no-mu"}) {
    QTemporaryDir dir;
    enginefx::write_toy_models(dir.path(), variant);
    Embedder e(dir.path());
    // The first call reports the failure by throwing; the later one below returns an empty vector
    // instead, so the error is raised once per embedder.
    EXPECT_THROW(e.embed(im), std::exception) << variant;
    // The kept reason is what the culling tab shows the user.
    const QString why = e.failure();
    EXPECT_FALSE(why.isEmpty()) << variant;
    // string_view compares the text; == on the bare pointers would compare addresses.
    if (std::string_view(variant) == "narrow")
      EXPECT_TRUE(why.contains(QStringLiteral("không phải 32 × độ rộng"))) << why.toStdString();
    if (std::string_view(variant) == "no-mu")
      EXPECT_TRUE(why.contains(QStringLiteral("“mu”"))) << why.toStdString();
    // Repaired files are not reloaded either: the outcome is final.
    enginefx::write_toy_models(dir.path());
    EXPECT_TRUE(e.embed(im).empty()) << variant;
    EXPECT_FALSE(e.available()) << variant;
  }
}

// Here the projection is stored as doubles, the other element type the array reader accepts.
TEST(Embedder, AcceptsDoubleArchive) {
  QTemporaryDir dir;
  enginefx::write_toy_models(dir.path(), "float64");
  Embedder e(dir.path());
  EXPECT_EQ(e.embed(enginefx::to_qimage(enginefx::scene(1, 64, 64))).size(), 32u);
}
