// The real tesseract reads a drawn chat screenshot, and its text gives the
// customer's codes.
#include "ocr/ocr.h"
#include "tools/tools.h"

#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>

namespace {

// Draws a chat screenshot, saves it as a PNG and lets the installed tesseract read it through
// ocr::read_text. The codes parsed from that text must equal those parsed from the typed sentence,
// so a misread word does no harm as long as the codes are right. The test is skipped where
// tesseract is not installed, but fails if the font cannot be loaded.
TEST(RealOcr, ScreenshotOfTheSampleMessageGivesItsCodes) {
  if (QStandardPaths::findExecutable("tesseract").isEmpty()) GTEST_SKIP() << "tesseract is not installed";
  const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_GE(id, 0);
  QFont font(QFontDatabase::applicationFontFamilies(id).front());

  // A phone chat: the status line, the contact, then the customer's bubble.
  QImage shot(1080, 560, QImage::Format_RGB888);
  shot.fill(QColor(245, 245, 245));
  {
    // The inner block ends the painter before the image is saved.
    QPainter p(&shot);
    p.setRenderHint(QPainter::Antialiasing);
    font.setPixelSize(26);
    p.setFont(font);
    p.setPen(Qt::black);
    // The clock and the battery level put numbers into the picture that must not turn up as codes.
    p.drawText(40, 50, QStringLiteral("10:45"));
    p.drawText(930, 50, QStringLiteral("85%"));
    font.setPixelSize(32);
    p.setFont(font);
    p.drawText(40, 140, QStringLiteral("Chị Hương"));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRect(30, 200, 1010, 200), 28, 28);
    p.setPen(Qt::black);
    // The message breaks between "và" and 6300, as a narrow bubble would, so the parser has to
    // cope with a line break there.
    p.drawText(60, 280, QStringLiteral("Em lấy 6244-6250, 6260, 6262 và"));
    p.drawText(60, 350, QStringLiteral("6300 đến 6305 nhé"));
  }
  fixtures::TempDir dir;
  const QString file = dir.file("chụp màn hình.png");
  ASSERT_TRUE(shot.save(file));

  const auto [text, error] = ocr::read_text(file);
  EXPECT_EQ(error, QString());
  EXPECT_EQ(tools::parse_codes(text),
            tools::parse_codes(QStringLiteral("Em lấy 6244-6250, 6260, 6262 và 6300 đến 6305 nhé")))
      << text.toStdString();
}

}  // namespace
