// Every template drawn at preview width with a drawn photo and a Vietnamese
// couple, written to the test output to be looked at.
#include "standeekit.h"

#include "testkit/fixtures.h"

#include <QPainter>

#include <gtest/gtest.h>

TEST(StandeeLook, EveryTemplateAtPreviewWidth) {
  fixtures::TempDir dir;
  const QString photo = standeekit::drawn_photo(dir.file("couple.jpg"), 1500, 1000);
  // Eight boards of 520 px with 10 px gaps: 8 × 530 + 10 = 4250 wide, and 1387 plus 5 px above and
  // below gives 1397.
  QImage sheet(8 * 530 + 10, 1397, QImage::Format_RGB888);
  sheet.fill(QColor(60, 60, 60));
  QPainter sp(&sheet);
  int i = 0;
  for (const auto& [id, label] : standee::TEMPLATES()) {
    standee::StandeeSpec s;
    s.template_ = id;
    s.photo = photo;
    s.subtitle = QStringLiteral("Ngọc Hân & Đức Minh");
    s.place = QStringLiteral("Nhà hàng Sen Vàng, Huế");
    s.welcome = QStringLiteral("Chào mừng đến lễ thành hôn");
    // The remainder keeps the index inside the palette table, however many templates there are.
    const auto& pal = standee::PALETTES()[size_t(i) % standee::PALETTES().size()];
    s.bg = pal.bg;
    s.accent = pal.accent;
    s.font = i % 3 == 0 ? "serif" : i % 3 == 1 ? "script" : "sans";
    const QImage im = standee::render(s, 520);
    // The sheet's fixed tile positions depend on this size, so a mismatch stops the test.
    ASSERT_EQ(im.size(), QSize(520, 1387)) << id.toStdString();
    ASSERT_EQ(im.format(), QImage::Format_RGB888);
    EXPECT_TRUE(im.save(standeekit::output_dir() + "/" + id + ".png"));
    // The eighth board starts at 3720 and ends at 4240, leaving the last 10 px as margin.
    sp.drawImage(10 + 530 * i, 5, im);
    ++i;
  }
  sp.end();
  EXPECT_TRUE(sheet.save(standeekit::output_dir() + "/contact_sheet.png"));
}
