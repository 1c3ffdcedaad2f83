// Fitting with the real renderer and a real font: the fitted texts, drawn,
// leave the photo frames untouched.
#include "project/project.h"
#include "render/render.h"
#include "wordbox/wordbox.h"

#include <QDirIterator>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QString system_font(const QString& name) {
  QDirIterator it("/usr/share/fonts", {name}, QDir::Files, QDirIterator::Subdirectories);
  return it.hasNext() ? it.next() : QString();
}

// Bounding box of the ink drawn for t on a transparent W x H image.
std::optional<QRect> ink(const project::TextItem& t, int W, int H) {
  QImage img(W, H, QImage::Format_RGBA8888);
  img.fill(Qt::transparent);
  render::draw_text(img, t, false);
  const QImage a = img.convertToFormat(QImage::Format_ARGB32);
  int x0 = W, y0 = H, x1 = -1, y1 = -1;
  for (int y = 0; y < H; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    for (int x = 0; x < W; ++x) {
      if (qAlpha(row[x]) == 0) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return std::nullopt;
  return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

}  // namespace

TEST(TextFittingRenderer, FittedTextsStayOffThePhotos) {
  const QString font = system_font("DejaVuSans.ttf");
  ASSERT_FALSE(font.isEmpty()) << "DejaVu Sans is part of the build machine's fonts";

  // Double page 60 x 30 cm (raster 1400 x 700): a photo over the left page's
  // lower part and one over the top of the right page's left half.
  project::Project prj(60, 30);
  project::Spread sp({project::Cell(0.0, 0.35, 0.5, 0.65, "a.jpg"), project::Cell(0.5, 0.0, 0.25, 0.6, "b.jpg")});
  auto add = [&](const QString& text, double x, double y, double size) -> project::TextItem& {
    sp.texts.emplace_back(text, x, y);
    auto& t = sp.texts.back();
    t.size = size;
    t.font = font;
    t.shadow = false;
    return t;
  };
  add("Ngọc Anh & Minh Quân", 0.25, 0.5, 0.08);                   // over the left photo
  add("Mãi mãi bên nhau – 20·10·2026", 0.62, 0.3, 0.05);          // over the right photo
  add("Tình yêu không phải là nhìn nhau, mà là cùng nhau nhìn về một hướng. "
      "Chúc hai bạn trăm năm hạnh phúc.",
      0.8, 0.6, 0.035);                                           // paragraph beside the right photo
  add("Ký ức", 0.9, 0.1, 0.05);                                    // already clear

  const int W = wordbox::W_PX, H = 700;
  const auto cells = wordbox::_cells_px(prj, sp, W, H);
  ASSERT_FALSE(wordbox::_clear(sp.texts[0], cells, W, H, std::nullopt, true));
  ASSERT_TRUE(wordbox::_clear(sp.texts[3], cells, W, H, std::nullopt, true));

  const int changed = wordbox::fit_spread(prj, sp);
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(sp.texts[3].x, 0.9);

  for (const auto& t : sp.texts) {
    EXPECT_TRUE(wordbox::_clear(t, cells, W, H, std::nullopt, true)) << t.text.toStdString();
    const auto box = render::text_bbox(t, W, H);
    const auto drawn = ink(t, W, H);
    ASSERT_TRUE(drawn.has_value()) << t.text.toStdString();
    // The measured box holds the drawn ink ...
    EXPECT_GE(drawn->left(), std::floor(box.x0) - 1);
    EXPECT_GE(drawn->top(), std::floor(box.y0) - 1);
    EXPECT_LE(drawn->right(), std::ceil(box.x1) + 1);
    EXPECT_LE(drawn->bottom(), std::ceil(box.y1) + 1);
    // ... so the ink covers under 2 % of the box's area inside any frame.
    double covered = 0.0;
    for (const auto& c : cells) {
      const QRect cr(QPoint(int(std::ceil(c.x0)), int(std::ceil(c.y0))), QPoint(int(c.x1) - 1, int(c.y1) - 1));
      const QRect in = cr.intersected(*drawn);
      if (!in.isEmpty()) covered += double(in.width()) * in.height();
    }
    EXPECT_LT(covered, 0.02 * std::max(1.0, (box.x1 - box.x0) * (box.y1 - box.y0))) << t.text.toStdString();
  }
  // Moved texts do not land on one another (their boxes may touch).
  for (std::size_t i = 0; i < sp.texts.size(); ++i)
    for (std::size_t j = i + 1; j < sp.texts.size(); ++j)
      EXPECT_EQ(wordbox::_overlap(render::text_bbox(sp.texts[i], W, H), {render::text_bbox(sp.texts[j], W, H)}), 0.0)
          << i << " and " << j;
}
