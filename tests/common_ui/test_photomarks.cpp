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
