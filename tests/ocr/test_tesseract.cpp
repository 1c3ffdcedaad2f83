// read_text with the real tesseract on a drawn chat screenshot.
#include "ocr/ocr.h"

#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>

namespace {

// Depends on the machine: skipped when no tesseract is found on the search path, but failing when
// the font file cannot be loaded.
TEST(Tesseract, ReadsPhotoNumbersAndVietnameseFromScreenshot) {
  if (QStandardPaths::findExecutable("tesseract").isEmpty()) GTEST_SKIP() << "tesseract is not installed";
  // A fixed font keeps the drawn text the same on each machine. The id is -1 when loading fails.
  const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_GE(id, 0);
  const QString family = QFontDatabase::applicationFontFamilies(id).front();

  // Wide enough to be read at its own size.
  QImage shot(1300, 240, QImage::Format_RGB888);
  shot.fill(Qt::white);
  {
    // The inner block ends the painter before the image is saved.
    QPainter p(&shot);
    QFont font(family);
    font.setPixelSize(34);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(34, 68, QStringLiteral("IMG_4821 4833 5012"));
    p.drawText(34, 136, QStringLiteral("Chị chọn giúp em mấy ảnh này nhé"));
  }
  fixtures::TempDir dir;
  const QString file = dir.file("tin nhắn.png");
  ASSERT_TRUE(shot.save(file));

  const auto [text, error] = ocr::read_text(file);
  EXPECT_EQ(error, QString());
  EXPECT_TRUE(text.contains("IMG_4821 4833 5012")) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("chọn giúp em")) && text.contains(QStringLiteral("ảnh")))
      << text.toStdString();
  // One line break for two drawn lines: no blank line between them and none at the end.
  EXPECT_EQ(text.count('\n'), 1) << text.toStdString();
}

}  // namespace
