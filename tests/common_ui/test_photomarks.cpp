// The tray's marks of photos it cannot use: a photo the loader cannot read
// and one whose file is gone, each with its mark and reason, following the
// files as they change on disk.
#include "common/photomarks.h"
#include "common/photos.h"
#include "common/thumbs.h"
#include "photokit/photos.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdio>

using namespace ui::common;

namespace {

void write_photo(const QString& path, int shade) {
  photokit::write_jpeg(path, cv::Mat(120, 180, CV_8UC3, cv::Scalar(shade, 120, 200 - shade)));
}

// A JPEG cut off half way, as a card reader leaves it.
void write_cut_photo(const QString& path) {
  const QString whole = path + ".whole.jpg";
  photokit::write_jpeg(whole, photokit::marked(400, 300));
  QByteArray data = QByteArray::fromStdString(fixtures::read_all(whole));
  QFile::remove(whole);
  fixtures::write_all(path, data.left(data.size() / 2).toStdString());
}

QListWidgetItem* item_of(const PhotoTray& tray, const QString& path) {
  for (int i = 0; i < tray.list->count(); ++i)
    if (tray.list->item(i)->data(Qt::UserRole).toString() == path) return tray.list->item(i);
  return nullptr;
}

// The colour at the middle of the mark's badge.
QColor badge(const PhotoTray& tray, const QString& path) {
  const QImage img = item_of(tray, path)->icon().pixmap(110, 110).toImage();
  return img.pixelColor(42, 41);  // inside the badge, beside its glyph
}

}  // namespace

TEST(PhotoMarks, UnreadableAndMissingPhotosAreMarkedAndFollowTheirFiles) {
  ThumbLoader::get()->clear();
  fixtures::TempDir dir;
  const QString good = dir.file("DSC_0001.jpg"), cut = dir.file("DSC_9999_cut.jpg"), gone = dir.file("DSC_0404.jpg");
  write_photo(good, 60);
  write_cut_photo(cut);
  PhotoTray tray;
  tray.resize(300, 500);
  tray.show();
  tray.set_paths({good, cut, gone});
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray.fault(cut).has_value() && ThumbLoader::get()->pending() == 0; }, 10000));

  EXPECT_FALSE(tray.fault(good));
  ASSERT_TRUE(tray.fault(cut));
  EXPECT_TRUE(tray.fault(cut)->startsWith("Không đọc được ảnh: DSC_9999_cut.jpg")) << tray.fault(cut)->toStdString();
  EXPECT_EQ(tray.fault(gone), QString("Không tìm thấy ảnh"));
  EXPECT_EQ(item_of(tray, good)->toolTip(), good);
  EXPECT_EQ(item_of(tray, cut)->toolTip(), *tray.fault(cut) + "\n" + cut);
  EXPECT_EQ(item_of(tray, gone)->toolTip(), "Không tìm thấy ảnh\n" + gone);
  // Each mark is drawn on its tile: a red badge, a grey one, none.
  const QColor red = badge(tray, cut), grey = badge(tray, gone), plain = badge(tray, good);
  EXPECT_GT(red.red(), 200);
  EXPECT_LT(red.green(), 130);
  EXPECT_NEAR(grey.red(), 0x8a, 12);
  EXPECT_NEAR(grey.blue(), 0xa0, 12);
  EXPECT_NE(plain, red);
  EXPECT_NE(plain, grey);

  // The broken photo is copied again whole, the missing one comes back and
  // the good one goes: the marks follow.
  write_photo(cut, 200);
  write_photo(gone, 120);
  ASSERT_TRUE(QFile::remove(good));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !tray.fault(cut) && !tray.fault(gone) && tray.fault(good) && ThumbLoader::get()->pending() == 0; },
      10000));
  EXPECT_EQ(tray.fault(good), QString("Không tìm thấy ảnh"));
  EXPECT_EQ(item_of(tray, cut)->toolTip(), cut);
  EXPECT_EQ(item_of(tray, good)->toolTip(), "Không tìm thấy ảnh\n" + good);
  EXPECT_EQ(badge(tray, good), grey);  // the old thumbnail is not shown
  ASSERT_TRUE(QTest::qWaitFor([&] { return badge(tray, cut) != red; }, 5000));
  ThumbLoader::get()->clear();
}

namespace {

void set_mtime(const QString& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A new file of `bytes` put in the place of `path` by a rename, keeping the
// modification time.
void replace_by_rename(const QString& path, const std::string& bytes, time_t mtime) {
  fixtures::write_all(path + ".new", bytes);
  set_mtime(path + ".new", mtime);
  ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
}

}  // namespace

TEST(PhotoMarks, ChangesPastTheWatchBoundAreLookedAtOffTheGuiThread) {
  ThumbLoader::get()->set_decoder([](const QString&, int) { return QImage(8, 8, QImage::Format_RGB32); });
  fixtures::TempDir dir;
  const time_t when = 1700000000;
  QStringList paths;
  for (int i = 0; i < 10; ++i) {
    paths << dir.file(QString("IMG_%1.jpg").arg(i));
    fixtures::write_all(paths.back(), "0123456789");
    set_mtime(paths.back(), when);
  }
  const QString gone = dir.file("IMG_404.jpg");
  paths << gone;

  // Three files watched one by one; every look at a file counted by thread.
  std::atomic<int> on_gui{0}, elsewhere{0};
  QThread* gui = QThread::currentThread();
  MarksSeams seams;
  seams.files_watched_max = 3;
  seams.stamp = [&](const QString& p) {
    ++(QThread::currentThread() == gui ? on_gui : elsewhere);
    return file_stamp(p);
  };
  PhotoList list;
  PhotoMarks marks(&list, seams);
  QSet<QString> refreshed;
  QObject::connect(&marks, &PhotoMarks::refreshed, [&](const QSet<QString>& p) { refreshed |= p; });

  marks.set_paths(paths);
  EXPECT_EQ(on_gui.load(), 3);  // the watched ones
  EXPECT_FALSE(marks.fault(gone));  // not looked at yet
  ASSERT_TRUE(QTest::qWaitFor([&] { return marks.fault(gone) == PHOTO_MISSING; }, 10000));
  EXPECT_EQ(elsewhere.load(), 8);
  EXPECT_EQ(refreshed, QSet<QString>{gone});

  // The same list again looks at nothing.
  refreshed.clear();
  on_gui = 0;
  elsewhere = 0;
  marks.set_paths(paths);
  EXPECT_EQ(on_gui.load() + elsewhere.load(), 0);

  // Replaced with the same modification time: past the bound by a file of
  // another size and by one of the same size (another file); a watched one
  // rewritten in place with another size. A file of the folder that stays as
  // it was is looked at but not refreshed.
  replace_by_rename(paths[8], "0123456789abcdef", when);
  replace_by_rename(paths[9], "abcdefghij", when);
  fixtures::write_all(paths[1], "0123456789abcdefghij");
  set_mtime(paths[1], when);
  const QSet<QString> expected{paths[1], paths[8], paths[9]};
  ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed == expected; }, 10000))
      << refreshed.size() << " refreshed";
  EXPECT_EQ(on_gui.load(), 0);  // the folder was looked at off the GUI thread
  EXPECT_GT(elsewhere.load(), 3);
  for (const QString& p : paths.mid(0, 10)) EXPECT_FALSE(marks.fault(p)) << p.toStdString();

  // Past the bound, a file rewritten in place (which changes nothing of its
  // folder) is looked at too.
  refreshed.clear();
  {
    QFile f(paths[7]);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("rewritten in place");
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed == QSet<QString>{paths[7]}; }, 10000));
  EXPECT_EQ(on_gui.load(), 0);

  // A photo that comes back is looked at again.
  refreshed.clear();
  marks.set_paths({paths[8], gone});
  fixtures::write_all(gone, "0123456789");
  ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed == QSet<QString>{gone}; }, 10000));
  EXPECT_FALSE(marks.fault(gone));
  EXPECT_EQ(on_gui.load(), 0);
  ThumbLoader::get()->set_decoder({});
  ThumbLoader::get()->clear();
}
