// Stamping and copying by codes on a destination that fills up: the run
// stops at the first photo the full disk refuses and says so, while one file
// too large for the drive (EFBIG) is listed and the run goes on.
#include "tools/tools.h"

#include "photokit/photos.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <opencv2/core.hpp>

#include <functional>

namespace {

// Random pixels compress badly, which keeps even a small JPEG large enough for the size limits in
// these tests to matter.
QString noise_photo(const fixtures::TempDir& t, const QString& name, int w, int h) {
  cv::Mat bgr(h, w, CV_8UC3);
  cv::randu(bgr, 0, 255);
  const QString path = t.file(name);
  photokit::write_jpeg(path, bgr);
  return path;
}

// Hidden files are listed too, so a temporary file left behind under a dotted name would be
// noticed.
QStringList entries(const QString& folder) {
  QStringList e = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  e.removeAll(".filler");
  return e;
}

using Run = std::function<tools::BatchResult(const QStringList&, const QString&, const tools::ProgressFn&)>;

// Both operations are wrapped in one signature, so each test below puts them through the same
// checks.
const struct {
  const char* name;
  Run run;
} RUNS[] = {
    {"stamping",
     [](const QStringList& photos, const QString& dest, const tools::ProgressFn& progress) {
       // The logo gets a folder of its own, which keeps it out of the listing of the destination.
       fixtures::TempDir t;
       QImage logo(40, 20, QImage::Format_RGBA8888);
       logo.fill(Qt::red);
       logo.save(t.file("logo.png"));
       return tools::stamp_batch(photos, t.file("logo.png"), dest, QStringLiteral("Dưới phải"), 0.15, 0.9, progress);
     }},
    {"copying by codes",
     [](const QStringList& photos, const QString& dest, const tools::ProgressFn& progress) {
       return tools::copy_files(photos, dest, progress);
     }},
};

}  // namespace

TEST(BatchOnAFullDisk, StopsAtTheFirstPhotoTheDiskRefuses) {
  for (const auto& r : RUNS) {
    SCOPED_TRACE(r.name);
    fixtures::TempDir t;
    QStringList photos;
    for (int i = 0; i < 6; ++i) photos << noise_photo(t, QStringLiteral("IMG_%1.jpg").arg(i), 400, 300);
    // One output's size, written where there is room.
    r.run({photos[0]}, t.file("room"), {});
    // Measured on a real output, because stamping writes a new image whose size need not match the
    // input.
    const qint64 one = QFileInfo(t.file("room/IMG_0.jpg")).size();
    ASSERT_GT(one, 64 << 10);

    fixtures::SmallDisk disk(4 << 20);
    if (!disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
    // With outputs of 100000 bytes, 150000 are left free: the first takes 100000 and the second
    // runs out after 50000.
    disk.leave_free(one * 3 / 2);  // the first fits, the second fills the disk part-way
    int handled = 0;
    const tools::BatchResult got = r.run(photos, disk.path(), [&](int done, int) { handled = done; });
    EXPECT_EQ(got.written, 1);
    ASSERT_EQ(got.errors.size(), 1);
    EXPECT_TRUE(got.errors[0].startsWith("IMG_1.jpg: ")) << got.errors[0].toStdString();
    EXPECT_TRUE(got.errors[0].contains("ổ đĩa đã đầy")) << got.errors[0].toStdString();
    EXPECT_EQ(got.stopped, "ổ đĩa đã đầy");
    // The refused photo counts as reached, so one written and one refused make 2 of the 6.
    EXPECT_EQ(got.reached, 2);
    EXPECT_EQ(handled, 2) << "photos after the full disk were still tried";
    EXPECT_EQ(entries(disk.path()), QStringList{"IMG_0.jpg"});  // nothing half-written left
  }
}

TEST(BatchOnAFullDisk, OneFileTooLargeForTheDriveDoesNotStopTheRun) {
  for (const auto& r : RUNS) {
    SCOPED_TRACE(r.name);
    fixtures::TempDir t;
    const QStringList photos{noise_photo(t, "a.jpg", 160, 120), noise_photo(t, "lon.jpg", 1600, 1200),
                             noise_photo(t, "b.jpg", 160, 120), noise_photo(t, "c.jpg", 160, 120)};
    tools::BatchResult got;
    {
      // The limit of 262144 bytes starts after the input photos are written and ends with this
      // block. A 160x120 picture is only 57600 bytes even uncompressed, so just the 1600x1200 one
      // goes over.
      const fixtures::FileSizeLimit limit(256 << 10);
      got = r.run(photos, t.file("out"), {});
    }
    // Two of the three written photos come after the large one, which shows that its failure did
    // not end the run.
    EXPECT_EQ(got.written, 3);
    ASSERT_EQ(got.errors.size(), 1);
    EXPECT_TRUE(got.errors[0].startsWith("lon.jpg: ")) << got.errors[0].toStdString();
    EXPECT_TRUE(got.errors[0].contains("tệp quá lớn cho ổ đĩa đích")) << got.errors[0].toStdString();
    EXPECT_TRUE(got.stopped.isEmpty());
    EXPECT_EQ(entries(t.file("out")), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
  }
}
