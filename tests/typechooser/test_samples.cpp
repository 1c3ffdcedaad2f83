/*
 * Checks font samples by their pixels and by the cache behind them. sample_pixmap() gives nothing
 * for a font it can't read and otherwise a transparent pixmap, which it keeps for the next equal
 * request. The delegate tests paint single rows into an image and watch sample_cache_size() to
 * learn which sample was drawn. That cache is shared by the tests in one run, so each copies its
 * font into a folder of its own and compares sizes before and after, not fixed totals.
 */
#include "typechooser/typechooser.h"

#include "support/paths.h"
#include "testkit/fixtures.h"
#include "testkit/fontkit.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <gtest/gtest.h>

using fixtures::TempDir;
using typechooser::sample_pixmap;

namespace {

// Left, top, right, bottom of the pixels with any opacity; (-1…) when none.
QRect ink_of(const QImage& img, const QRect& within) {
  // Starts as a null rectangle, which united() ignores, so the first inked pixel sets it. QRect's
  // right and bottom are inclusive, hence <= in the loops. The area must lie within the image.
  QRect r;
  for (int y = within.top(); y <= within.bottom(); ++y)
    for (int x = within.left(); x <= within.right(); ++x)
      if (qAlpha(img.pixel(x, y)) > 0) r = r.united(QRect(x, y, 1, 1));
  return r;
}

}  // namespace

TEST(FontSamples, SampleIsTransparentWithInkTwoPixelsInAndCentred) {
  TempDir t;
  const QString font = fontkit::copy_dejavu("DejaVuSans.ttf", t.file("s.ttf"));
  const auto pm = sample_pixmap(font, "Hằng", 200, 42);
  ASSERT_TRUE(pm.has_value());
  EXPECT_EQ(pm->size(), QSize(200, 42));
  // Fixes the pixel format, whatever the pixmap uses inside.
  const QImage img = pm->toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(img.pixel(199, 41)), 0);
  const QRect ink = ink_of(img, img.rect());
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_EQ(ink.left(), 2);
  // Compares the gap above the ink with the one below. An odd remainder can't be halved, so one
  // pixel is allowed: ink 27 high leaves 15 rows, split 7 and 8.
  EXPECT_LE(std::abs(ink.top() - (41 - ink.bottom())), 1);
  // The darkest-covered pixel is the sample colour, fully opaque.
  bool opaque = false;
  // Stops at the first match; one pixel with exactly this colour and full alpha is enough.
  for (int y = 0; y < 42 && !opaque; ++y)
    for (int x = 0; x < 200 && !opaque; ++x)
      opaque = img.pixel(x, y) == qRgba(232, 230, 227, 255);
  EXPECT_TRUE(opaque);
  // 26 px font for 42 px: about the same ink as the text drawn at 26 px.
  EXPECT_GT(ink.height(), 20);
  EXPECT_LT(ink.height(), 34);
}

TEST(FontSamples, CacheKeyIsPathTextSizeAndColour) {
  TempDir t;
  const QString font = fontkit::copy_dejavu("DejaVuSerif.ttf", t.file("k.ttf"));
  const auto a = sample_pixmap(font, "An", 100, 24);
  const auto b = sample_pixmap(font, "An", 100, 24);
  ASSERT_TRUE(a && b);
  // Equal keys mean that the second call returned the stored pixmap and didn't draw a new one.
  EXPECT_EQ(a->cacheKey(), b->cacheKey());
  // One pixel more in width is already another entry.
  const auto wider = sample_pixmap(font, "An", 101, 24);
  const auto red = sample_pixmap(font, "An", 100, 24, render::Rgb{255, 0, 0});
  const auto other = sample_pixmap(font, "Bình", 100, 24);
  for (const auto& p : {wider, red, other}) {
    ASSERT_TRUE(p.has_value());
    EXPECT_NE(p->cacheKey(), a->cacheKey());
  }
  EXPECT_EQ(sample_pixmap(font, "An", 100, 24, render::Rgb{255, 0, 0})->cacheKey(), red->cacheKey());
}

TEST(FontSamples, BrokenFontGivesNothingUntilReplaced) {
  TempDir t;
  fontkit::write_broken(t.file("b.ttf"));
  EXPECT_FALSE(sample_pixmap(t.file("b.ttf"), "An", 100, 24).has_value());
  // Asked twice, so the answer holds whether or not the first failure was remembered.
  EXPECT_FALSE(sample_pixmap(t.file("b.ttf"), "An", 100, 24).has_value());
  EXPECT_FALSE(sample_pixmap(t.file("missing.ttf"), "An", 100, 24).has_value());
  // The same path now holds a good font. A failure remembered by path alone would still give
  // nothing here.
  fontkit::copy_dejavu("DejaVuSans.ttf", t.file("b.ttf"));
  EXPECT_TRUE(sample_pixmap(t.file("b.ttf"), "An", 100, 24).has_value());
}

TEST(FontSamples, CacheIsEmptiedWholeOncePastFifteenHundred) {
  TempDir t;
  const QString font = fontkit::copy_dejavu("DejaVuSans.ttf", t.file("c.ttf"));
  // Each pass asks for a new width and so adds a new entry. The loop runs up to a size and not a
  // number of passes, because earlier tests may have left samples behind.
  int w = 1;
  while (typechooser::sample_cache_size() < 1501) ASSERT_TRUE(sample_pixmap(font, "x", w++, 4).has_value());
  // The limit is checked when the next sample comes, so the cache can stand at 1501 for a while.
  EXPECT_EQ(typechooser::sample_cache_size(), 1501u);
  ASSERT_TRUE(sample_pixmap(font, "x", w++, 4).has_value());
  // Only the new sample is left: the cache is cleared as a whole, not trimmed entry by entry.
  EXPECT_EQ(typechooser::sample_cache_size(), 1u);
}

TEST(FontSamples, ListSamplesAreStoredOnDisk) {
  TempDir t;
  const QString font = fontkit::copy_dejavu("DejaVuSans.ttf", t.file("d.ttf"));
  const QDir dir(paths::USER_DIR() + "/font_samples");
  // The folder may already hold samples from other tests, so only the increase counts.
  const auto before = dir.entryList({"*.png"}, QDir::Files).size();
  const auto pm = sample_pixmap(font, typechooser::SAMPLE, 150, 24);
  ASSERT_TRUE(pm.has_value());
  const QStringList files = dir.entryList({"*.png"}, QDir::Files);
  EXPECT_EQ(files.size(), before + 1);
  // A preview text is not stored.
  ASSERT_TRUE(sample_pixmap(font, "Chữ đang gõ", 150, 24).has_value());
  // Storing typed text would leave a file behind for each wording tried.
  EXPECT_EQ(dir.entryList({"*.png"}, QDir::Files).size(), before + 1);
}

namespace {

struct Row {
  QImage image;
  std::size_t drawn = 0;  // samples added to the cache by the paint
};

// One row painted by the delegate onto a transparent image of the row's size.
Row paint_row(const QString& name, const QString& path, int width, QStyle::State state = QStyle::State_Enabled) {
  QStandardItemModel model;
  // The model takes ownership in appendRow(), so the item isn't deleted here.
  auto* item = new QStandardItem(name);
  item->setData(path, typechooser::PATH_ROLE);
  model.appendRow(item);
  typechooser::FontDelegate delegate;
  QStyleOptionViewItem opt;
  opt.rect = QRect(0, 0, width, 40);
  opt.state = state;
  Row row;
  row.image = QImage(width, 40, QImage::Format_ARGB32);
  // A new QImage has undefined contents, and ink_of() would take stray alpha for ink.
  row.image.fill(Qt::transparent);
  const std::size_t before = typechooser::sample_cache_size();
  QPainter p(&row.image);
  delegate.paint(&p, opt, model.index(0, 0));
  // The painter has to let go of the image before it is read or returned.
  p.end();
  row.drawn = typechooser::sample_cache_size() - before;
  return row;
}

}  // namespace

TEST(FontDelegate, RowsShowTheNameAboveTheSample) {
  TempDir t;
  const QString font = fontkit::copy_dejavu("DejaVuSans.ttf", t.file("row.ttf"));
  typechooser::FontDelegate d;
  // The size doesn't depend on the row: an empty option and an invalid index are enough.
  EXPECT_EQ(d.sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(260, 40));

  const Row row = paint_row("row", font, 330);
  EXPECT_EQ(row.drawn, 1u);
  const QRect name = ink_of(row.image, QRect(0, 0, 330, 14));
  ASSERT_FALSE(name.isEmpty());
  EXPECT_GE(name.left(), 6);
  EXPECT_GE(name.top(), 1);
  // The lower part of the row, from 14 down to 39, where the sample is drawn.
  const QRect sample = ink_of(row.image, QRect(0, 14, 330, 26));
  ASSERT_FALSE(sample.isEmpty());
  // 6 is the row's own margin, and 2 is the gap that the sample keeps inside its pixmap.
  EXPECT_EQ(sample.left(), 6 + 2);
  EXPECT_LE(sample.bottom(), 37);
  // The row's sample is the cached 318 × 24 one.
  const std::size_t cached = typechooser::sample_cache_size();
  // 330 less 6 on each side is 318. The cache not growing shows that the row had already asked for
  // exactly this size.
  EXPECT_TRUE(sample_pixmap(font, typechooser::SAMPLE, 318, 24).has_value());
  EXPECT_EQ(typechooser::sample_cache_size(), cached);

  // Narrow rows still get a 60 px sample.
  const Row narrow = paint_row("row", font, 50);
  EXPECT_EQ(narrow.drawn, 1u);
  const std::size_t now = typechooser::sample_cache_size();
  EXPECT_TRUE(sample_pixmap(font, typechooser::SAMPLE, 60, 24).has_value());
  EXPECT_EQ(typechooser::sample_cache_size(), now);
}

TEST(FontDelegate, DefaultEntryHasNoSampleAndSelectionWinsOverHover) {
  // With an empty path there is no font to draw, so just the name appears and the cache doesn't
  // grow.
  const Row plain = paint_row("(Mặc định)", "", 330);
  EXPECT_EQ(plain.drawn, 0u);
  EXPECT_FALSE(ink_of(plain.image, QRect(0, 0, 330, 14)).isEmpty());
  EXPECT_TRUE(ink_of(plain.image, QRect(0, 16, 330, 24)).isEmpty());
  EXPECT_EQ(qAlpha(plain.image.pixel(329, 39)), 0);  // no background of its own

  struct Case {
    QStyle::State state;
    QRgb corner;
  };
  // The first case sets both states and expects the selection colour; the other two give each
  // colour alone.
  const Case cases[] = {
      {QStyle::State_Selected | QStyle::State_MouseOver, qRgb(0x3a, 0x32, 0x24)},
      {QStyle::State_Selected, qRgb(0x3a, 0x32, 0x24)},
      {QStyle::State_MouseOver, qRgb(0x2a, 0x2b, 0x30)},
  };
  // The bottom right corner is away from the text, so it shows the plain background.
  for (const Case& c : cases) EXPECT_EQ(paint_row("(Mặc định)", "", 330, c.state).image.pixel(329, 39), c.corner);
}

TEST(FontSamples, EachFileDrawsItsOwnFaceAtRegularWeight) {
  TempDir t;
  // Adds up the alpha of all pixels, which measures how much ink was laid down, soft edges
  // included.
  auto inked = [](const QString& font) {
    const QImage img = sample_pixmap(font, "Hằng Nga", 200, 42)->toImage().convertToFormat(QImage::Format_ARGB32);
    long sum = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) sum += qAlpha(img.pixel(x, y));
    return sum;
  };
  const long regular = inked(fontkit::copy_dejavu("DejaVuSans.ttf", t.file("r.ttf")));
  const long bold = inked(fontkit::copy_dejavu("DejaVuSans-Bold.ttf", t.file("b.ttf")));
  // Asks for at least a fifth more ink. Multiplying before dividing keeps the integer sum from
  // losing precision.
  EXPECT_GT(bold, regular * 6 / 5);  // the bold file is not drawn as the family's regular face
}
