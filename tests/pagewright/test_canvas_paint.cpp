// Painting of the spread canvas, checked pixel by pixel on offscreen
// renderings, and the render caches behind it.
#include "canvaskit.h"
#include "common/style.h"
#include "common/thumbs.h"
#include "testkit/fixtures.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using canvaskit::distance;
using canvaskit::over;
using pagewright::SpreadCanvas;

namespace {

// The tests treat a pixel of GROUND as outside the spread and a pixel near BG as spread background
// that nothing covers, so both must keep matching what the canvas and plain_project() give.
const QColor GROUND("#141518");
const QColor BG("#204060");
const QColor GREY(128, 128, 128);

// Widget 448 × 298 with aspect 2: the view rectangle is (24, 49, 400, 200),
// so a cell (0, 0, 0.5, 1) covers widget x 24..224, y 49..249.
struct Painting : ::testing::Test {
  // Members are destroyed in reverse order, so the canvas goes first, while the project it points
  // to, the log and the photo folder still exist. Keep canvas last.
  fixtures::TempDir dir;
  std::shared_ptr<canvaskit::FaceLog> log = std::make_shared<canvaskit::FaceLog>();
  project::Project prj = canvaskit::plain_project();
  SpreadCanvas canvas{canvaskit::services(log)};

  // The pixel positions in these tests rest on this size: 448 less 24 on each side gives a view
  // 400 wide, aspect 2 makes it 200 high, and (298 - 200) / 2 puts its top at 49.
  void SetUp() override {
    canvas.resize(448, 298);
    canvas.set_project(&prj);
  }
  // Looked up afresh at each call, because tests replace prj or grow its spread list, and a
  // reference kept across that could dangle.
  project::Spread& s() { return prj.spreads[0]; }
  // Writes a square photo into the test's folder and returns its path. With right given, the right
  // half takes that colour, which shows whether a photo was mirrored. The usual cell is 200 × 200,
  // so the square photo fits it without cropping.
  QString photo(const QString& name, QColor c, std::optional<QColor> right = std::nullopt) {
    return canvaskit::write_photo(dir.file(name), 400, 400, c, right);
  }
  QColor at(const QImage& img, int x, int y) { return img.pixelColor(x, y); }
};

TEST_F(Painting, GroundShadowBackgroundAndPhoto) {
  // The cell takes the left half only, leaving x 224..424 free to show the background.
  s().cells = {project::Cell(0, 0, 0.5, 1, photo("red.png", Qt::red))};
  const QImage img = canvaskit::paint(canvas);
  EXPECT_EQ(at(img, 2, 2), GROUND);
  // The spread ends at x 424, so 427 lies in the shadow: black at alpha 90 blended over the
  // ground. The tolerance of 1 absorbs rounding in the blend.
  EXPECT_LE(distance(at(img, 427, 150), over(QColor(0, 0, 0, 90), GROUND)), 1);  // shadow right of the spread
  EXPECT_LE(distance(at(img, 350, 150), BG), 1);
  // The centre of the cell, then a point two pixels in from its corner (24, 49), which proves that
  // the photo reaches the edge of the frame.
  EXPECT_LE(distance(at(img, 124, 149), Qt::red), 2);
  EXPECT_LE(distance(at(img, 26, 51), Qt::red), 2);
}

TEST_F(Painting, EmptyStatesShowOnlyTheGroundAndTheHint) {
  project::Project none;
  struct Case {
    project::Project* p;
    int idx;
  };
  // Three ways to have no spread to show: no project, a project without spreads, and an index past
  // the end of the list.
  const Case cases[] = {{nullptr, 0}, {&none, 0}, {&prj, 3}};
  for (const Case& c : cases) {
    canvas.set_project(c.p);
    // Written after set_project(), which would bring an index of 3 back into range and so hide the
    // third case.
    canvas.idx = c.idx;
    const QImage img = canvaskit::paint(canvas);
    // Text is antialiased, so exact positions and colours can't be relied on. Pixels close to the
    // hint colour are counted instead, and more than 20 of them mean the hint was drawn. For the
    // spread, a single pixel near BG is already a failure.
    int hint = 0, spread = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor px = at(img, x, y);
        if (distance(px, BG) < 8) ++spread;
        if (distance(px, QColor("#8d8a83")) < 20) ++hint;
      }
    EXPECT_EQ(spread, 0);
    EXPECT_GT(hint, 20);
    EXPECT_EQ(at(img, 224, 270), GROUND);  // no footer
  }
}

TEST_F(Painting, MirrorAndMasks) {
  const QString rb = photo("rb.png", Qt::red, QColor(Qt::blue));
  // Shape: left half opaque, right half transparent.
  QImage shape(40, 40, QImage::Format_RGBA8888);
  // A new QImage holds undefined pixels, so the right half is transparent only because of this
  // fill.
  shape.fill(Qt::transparent);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) shape.setPixelColor(x, y, Qt::white);
  const QString shape_path = dir.file("shape.png");
  ASSERT_TRUE(shape.save(shape_path));

  struct Case {
    const char* name;
    bool flip;
    QString mask;
    double radius;
    QColor left, right, corner;  // at x 44 / 204 of the cell row y 149, and at (25, 50)
  };
  // Mirroring turns the photo but not the shape: "mirrored shape" has blue on the left, yet the
  // right half is still cut away to the background. In the last case the corner stays red although
  // radius 1 alone would cut it off, as "rounded" shows, so a shape replaces the rounding instead
  // of adding to it.
  const Case cases[] = {
      {"plain", false, "", 0, Qt::red, Qt::blue, Qt::red},
      {"mirrored", true, "", 0, Qt::blue, Qt::red, Qt::blue},
      {"rounded", false, "", 1, Qt::red, Qt::blue, BG},
      {"shape", false, shape_path, 0, Qt::red, BG, Qt::red},
      {"mirrored shape", true, shape_path, 0, Qt::blue, BG, Qt::blue},
      {"shape wins over rounding", false, shape_path, 1, Qt::red, BG, Qt::red},
  };
  for (const Case& c : cases) {
    project::Cell cell(0, 0, 0.5, 1, rb);
    cell.flip = c.flip;
    cell.mask = c.mask;
    s().cells = {cell};
    // The radius belongs to the spread, not the cell, so it must be set in each case or it would
    // carry over from the one before.
    s().radius = c.radius;
    const QImage img = canvaskit::paint(canvas);
    EXPECT_LE(distance(at(img, 44, 149), c.left), 3) << c.name;
    EXPECT_LE(distance(at(img, 204, 149), c.right), 3) << c.name;
    EXPECT_LE(distance(at(img, 25, 50), c.corner), 3) << c.name;
  }
}

TEST_F(Painting, MissingPhotoAndBadgeColours) {
  // Badge: 70 × 18, right edge 4 left of the cell's (224), bottom 4 above its (249).
  const int bx = 224 - 4 - 70 + 1, by = 249 - 4 - 18 + 9;
  struct Case {
    double dpi;
    // No value means that no badge is expected and the bare photo must show at the probe.
    std::optional<QColor> badge;
  };
  // The limits are 200 and 150, and both belong to the better side: 200 has no badge and 150 is
  // still amber. The comparison uses the unrounded value, so 199.6 gets a badge and 149.99 is red
  // although they round to 200 and 150.
  const Case cases[] = {{300, std::nullopt},
                        {200, std::nullopt},
                        {199.6, QColor(200, 140, 20, 210)},
                        {150, QColor(200, 140, 20, 210)},
                        {149.99, QColor(200, 40, 40, 220)},
                        {0.4, QColor(200, 40, 40, 220)}};
  const QString grey = photo("grey.png", GREY);
  for (const Case& c : cases) {
    log->dpi_answer = c.dpi;
    // Photo and frame size are the same in each case, so the cache is replaced by an empty one.
    // Otherwise a dpi remembered from the previous case could answer instead of the new
    // dpi_answer.
    canvas._dpi_cache = pagewright::ClearingMap<SpreadCanvas::DpiKey, double>(SpreadCanvas::DPI_LIMIT);
    s().cells = {project::Cell(0, 0, 0.5, 1, grey)};
    const QImage img = canvaskit::paint(canvas);
    // The probe is (151, 236): one pixel in from the badge's left edge at 150 and 9 below its top
    // at 227, beside the text rather than on it.
    EXPECT_LE(distance(at(img, bx, by), c.badge ? over(*c.badge, GREY) : GREY), 2) << c.dpi;
  }
  // An unreadable photo: the missing-photo fill, and still its badge.
  log->dpi_answer = 0.4;
  // This file was never written. The fill is sampled near the cell's corner, and the badge must
  // then blend over that fill instead of over the grey photo.
  s().cells = {project::Cell(0, 0, 0.5, 1, dir.file("gone.jpg"))};
  const QImage img = canvaskit::paint(canvas);
  EXPECT_LE(distance(at(img, 30, 55), QColor("#55302f")), 1);
  EXPECT_LE(distance(at(img, bx, by), over(QColor(200, 40, 40, 220), QColor("#55302f"))), 2);
}

// The message of a missing photo stays inside a narrow frame: its pixels lie
// within the cell, and a photo that comes back is shown without a gesture.
TEST_F(Painting, AMissingPhotosMessageFitsItsFrameAndTheBackPhotoShows) {
  // Only the path is made here. The file doesn't exist until later in the test, so the first
  // painting has to show the message.
  const QString back = dir.file("back.png");
  s().cells = {project::Cell(0.1, 0, 0.12, 1, back)};  // 48 px wide: widget x 64..112
  QImage img = canvaskit::paint(canvas);
  int inside = 0;
  // Scans the whole view and not just the cell, so that text running out over a neighbouring area
  // is found as well.
  for (int y = 49; y < 249; ++y)
    for (int x = 24; x < 424; ++x) {
      // The wide tolerance of 40 also catches the blended edges of letters, which would otherwise
      // spill out unnoticed.
      if (distance(at(img, x, y), QColor("#ffd2cf")) > 40) continue;
      EXPECT_TRUE(x >= 64 && x < 112) << x << "," << y;
      ++inside;
    }
  EXPECT_GT(inside, 10);

  // Counts paint events before the canvas gets them. Returning false passes each event on, so the
  // canvas still paints normally.
  struct Paints : QObject {
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      n += e->type() == QEvent::Paint;
      return false;
    }
  } paints;
  // The rest needs a shown widget: a hidden one gets no paint events when it asks for an update.
  canvas.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
  canvas.installEventFilter(&paints);
  // Lets the paint events caused by showing the window run out, so that a later rise in the count
  // can be put down to the photo's return.
  QTest::qWait(50);
  const int before = paints.n;
  canvaskit::write_photo(back, 400, 400, Qt::red);
  // Waits up to 4 seconds (400 × 10 ms) and stops at the first new paint. No mouse or key event is
  // sent, so the canvas must notice the file by itself.
  for (int i = 0; i < 400 && paints.n == before; ++i) QTest::qWait(10);
  EXPECT_GT(paints.n, before);
  img = canvaskit::paint(canvas);
  EXPECT_LE(distance(at(img, 88, 149), Qt::red), 3);
}

TEST_F(Painting, BadgeAndFooterTexts) {
  const std::pair<double, QString> badges[] = {
      {199.6, "200 dpi"}, {150, "150 dpi"}, {149.99, "⚠ 150 dpi"}, {112.9, "⚠ 113 dpi"}, {112.5, "⚠ 112 dpi"}};
  // The warning sign depends on the unrounded value and the number on the rounded one, hence "⚠
  // 150 dpi" for 149.99. The tie 112.5 gives 112, so rounding halves upwards would fail here.
  for (const auto& [d, text] : badges) EXPECT_EQ(pagewright::badge_text(d), text) << d;

  project::Project p(60, 30);
  p.spreads.resize(12);
  // The index counts from 0 and the text from 1, so index 2 reads 3/12. Sizes drop needless
  // decimals but keep real ones: 60 stays 60, and 30.48 keeps both digits.
  EXPECT_EQ(pagewright::footer_text(p, 2), "Tờ 3/12 · 60×30 cm");
  project::Project q(25.4, 30.48);
  q.spreads.resize(1);
  EXPECT_EQ(pagewright::footer_text(q, 0), "Tờ 1/1 · 25.4×30.48 cm");
}

TEST_F(Painting, EmptyFramesDropTargetAndSelection) {
  // Two frames without photos side by side: an ordinary one and a fixed one, which must be told
  // apart by their fill.
  project::Cell free_cell(0, 0, 0.5, 1), fixed(0.5, 0, 0.5, 1);
  fixed.fixed = true;
  s().cells = {free_cell, fixed};
  QImage img = canvaskit::paint(canvas);
  EXPECT_LE(distance(at(img, 30, 60), over(QColor(0, 0, 0, 40), BG)), 1);
  EXPECT_LE(distance(at(img, 230, 60), over(QColor(120, 120, 120, 110), BG)), 1);
  EXPECT_LE(distance(at(img, 24, 100), QColor("#9a978f")), 60);  // dashed outline along the left edge

  project::Cell shaped(0, 0, 0.5, 1);
  // An empty frame with a shape gets the same fill as a fixed one, though its fixed flag isn't
  // set. The shape file needn't exist for this.
  shaped.mask = dir.file("any-shape.png");
  s().cells = {shaped};
  img = canvaskit::paint(canvas);
  EXPECT_LE(distance(at(img, 30, 60), over(QColor(120, 120, 120, 110), BG)), 1);

  s().cells = {project::Cell(0, 0, 0.5, 1, photo("grey.png", GREY))};
  // The hover state and the selection are set directly and together, so that one image shows both
  // the highlight and which of the two is drawn on top.
  canvas._drop_hover = s().cells[0].id;
  canvas.sel_cell = s().cells[0].id;
  img = canvaskit::paint(canvas);
  const QColor lit = over(QColor(224, 180, 90, 70), GREY);
  EXPECT_LE(distance(at(img, 124, 120), lit), 2);
  EXPECT_LE(distance(at(img, 25, 120), ui::common::ACCENT), 2);  // outline over the highlight
  // Without this reset the highlight in the next image could still come from the drop hover and
  // would prove nothing about _drag_target.
  canvas._drop_hover.reset();
  canvas._drag_target = s().cells[0].id;
  img = canvaskit::paint(canvas);
  EXPECT_LE(distance(at(img, 124, 120), lit), 2);
}

TEST_F(Painting, SpineGuide) {
  struct Case {
    double w_cm;
    bool guides;
    bool shown;
  };
  // A 60 × 30 spread has a guide when guides are on. A 45 × 30 one has none even then.
  const Case cases[] = {{60, true, true}, {60, false, false}, {45, true, false}};
  for (const Case& c : cases) {
    prj = canvaskit::plain_project(c.w_cm, 30);
    canvas.set_project(&prj);
    canvas.show_guides = c.guides;
    // Read after set_project(), since the aspect changes the view: at 45 × 30 the height of 250
    // decides and the width becomes 375. The centre is x 224 for both sizes.
    const QRectF r = canvas.view_rect();
    const QImage img = canvaskit::paint(canvas);
    const int cx = int(r.center().x());
    int lit = 0;
    // The rows next to the top and bottom edges are left out so that the border isn't counted.
    // Columns cx - 1 and cx are both searched, as a thin line centred on 224 may land on either
    // side of it.
    for (int y = int(r.top()) + 2; y < int(r.bottom()) - 2; ++y)
      for (int x = cx - 1; x <= cx; ++x)
        if (distance(at(img, x, y), BG) > 8) ++lit;
    // At 60 × 30 the scan covers 196 rows in two columns. Asking for more than 20 differing pixels
    // leaves room for a broken line but not for a few stray ones.
    EXPECT_EQ(lit > 20, c.shown) << c.w_cm << " " << c.guides << " lit " << lit;
  }
}

TEST_F(Painting, TextsHiddenTextsAndTheirCache) {
  const QImage bare = canvaskit::paint(canvas);
  // The twin agrees with t in text, place and colour but is an item of its own, so a cache that
  // told texts apart by item would hold two layers.
  project::TextItem t("Mai & Nam", 0.5, 0.5), twin("Mai & Nam", 0.5, 0.5);
  t.color = "#ffff00";
  twin.color = "#ffff00";
  t.hidden = true;
  s().texts = {t};
  // The hidden text is also selected, to show that hiding suppresses the selection outline as well
  // as the letters.
  canvas.sel_text = t.id;
  EXPECT_EQ(canvaskit::paint(canvas), bare);  // neither drawn nor outlined
  EXPECT_EQ(canvas._text_cache.size(), 0u);

  s().texts[0].hidden = false;
  s().texts.push_back(twin);
  const QImage shown = canvaskit::paint(canvas);
  EXPECT_NE(shown, bare);
  EXPECT_EQ(canvas._text_cache.size(), 1u);  // two items that draw alike share one layer
  // text_rect() includes a margin around the letters, and the selection outline runs along its
  // edge. That is why the accent colour is looked for at the middle of the left side.
  const QRectF box = canvas.text_rect(s().texts[0]);
  int yellow = 0;
  for (int y = int(box.top()); y < int(box.bottom()); ++y)
    for (int x = int(box.left()); x < int(box.right()); ++x)
      if (distance(at(shown, x, y), QColor(255, 255, 0)) < 40) ++yellow;
  EXPECT_GT(yellow, 30);
  EXPECT_LE(distance(at(shown, int(box.left()), int(box.center().y())), ui::common::ACCENT), 90);

  s().texts[0].x = 0.3;  // a moved text makes a new entry; the old one stays
  canvaskit::paint(canvas);
  EXPECT_EQ(canvas._text_cache.size(), 2u);
}

TEST_F(Painting, BackgroundCacheKeysAndLimit) {
  // The layer covers the upper half of the spread, widget y 49..149, so y 60 must be red and y 240
  // still background.
  s().layers = {jsonio::Json{{"x", 0}, {"y", 0}, {"w", 1}, {"h", 0.5}, {"color", "#ff0000"}}};
  QImage img = canvaskit::paint(canvas);
  EXPECT_LE(distance(at(img, 100, 60), Qt::red), 1);
  EXPECT_LE(distance(at(img, 100, 240), BG), 1);
  EXPECT_EQ(canvas._bg_cache.size(), 1u);

  // push_back() may move the spreads to new memory. The canvas isn't harmed, because it holds the
  // project and an index.
  prj.spreads.push_back(s());  // the same background on another spread
  // The cells now differ between the two spreads. The cache count must not rise, so cells play no
  // part in the background's key.
  prj.spreads[1].cells = {project::Cell(0, 0, 0.2, 0.2)};
  canvas.idx = 1;
  canvaskit::paint(canvas);
  EXPECT_EQ(canvas._bg_cache.size(), 1u);
  canvas.resize(600, 400);  // another view size renders again
  canvaskit::paint(canvas);
  EXPECT_EQ(canvas._bg_cache.size(), 2u);

  for (int i = 0; i < 5; ++i) {
    prj.spreads[1].bg = QString("#10%1010").arg(i);
    canvaskit::paint(canvas);
  }
  // Two entries from before and five new bg values make 7. The next new value doesn't push out one
  // old entry: it empties the map and stays there alone, so the count falls to 1.
  EXPECT_EQ(canvas._bg_cache.size(), 7u);
  prj.spreads[1].bg = "#abcdef";
  canvaskit::paint(canvas);
  EXPECT_EQ(canvas._bg_cache.size(), 1u);

  prj.spreads[1].layers.clear();  // neither bg_photo nor layers: nothing rendered
  prj.spreads[1].bg = "#123456";
  canvaskit::paint(canvas);
  EXPECT_EQ(canvas._bg_cache.size(), 1u);
}

TEST_F(Painting, MaskCachesStoreOnlyRealMasks) {
  // With zero for both last arguments there is nothing to mask. The call is repeated because an
  // empty result must neither be stored nor change the second answer.
  EXPECT_FALSE(canvas._mask_img(100, 80, 0, 0));
  EXPECT_FALSE(canvas._mask_img(100, 80, 0, 0));
  EXPECT_EQ(canvas._mask_cache.size(), 0u);
  const auto m = canvas._mask_img(100, 80, 0.2, 0.5);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), QSize(100, 80));
  // The corner is cut away while the centre stays fully opaque.
  EXPECT_EQ(qAlpha(m->pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(m->pixel(50, 40)), 255);
  EXPECT_TRUE(canvas._mask_img(100, 80, 0.2001, 0.4996));  // same key after rounding
  EXPECT_EQ(canvas._mask_cache.size(), 1u);

  // A shape that can't be read isn't remembered either, so it can still be picked up once its file
  // appears.
  EXPECT_FALSE(canvas._shape_img(dir.file("none.png"), 50, 50));
  EXPECT_EQ(canvas._shape_cache.size(), 0u);
}

TEST_F(Painting, SwapGhostNeedsALoadedThumbnail) {
  const QString src = photo("ghost.png", Qt::green);
  // The source frame covers x 24..124. The pointer later sits at x 320, over the empty second
  // frame and well away from the photo itself.
  s().cells = {project::Cell(0, 0, 0.25, 1, src), project::Cell(0.25, 0, 0.75, 1)};
  log->dpi_answer = 300;
  const QImage before = canvaskit::paint(canvas);
  // Puts the canvas into the middle of a swap without mouse events. _drag_target stays unset, so
  // no highlight can disturb the comparison with the earlier image.
  canvas._mode = SpreadCanvas::Mode::swap;
  canvas._press = SpreadCanvas::Press{};
  canvas._press->cell = s().cells[0].id;
  canvas._press->cur = QPointF(320, 150);
  auto* thumbs = ui::common::ThumbLoader::get();
  // The loader is shared by the whole process and may hold thumbnails from other tests, so it is
  // emptied before checking that no ghost is drawn.
  thumbs->clear();
  EXPECT_EQ(canvaskit::paint(canvas), before);  // no thumbnail yet: no ghost

  // The spy must exist before the request, or a quick ready signal could be missed.
  QSignalSpy ready(thumbs, &ui::common::ThumbLoader::ready);
  thumbs->request(src);
  ASSERT_TRUE(ready.wait(10000));
  const QImage ghost = canvaskit::paint(canvas);
  // Top-left corner 45 left of and 34 above the pointer, 90 wide.
  const QColor seen = at(ghost, 320, 150);
  // The ghost lets a quarter of the picture beneath shine through: 191 of 255 is about three
  // quarters. Its left edge is at 320 - 45 = 275, so x 272 just outside it must be unchanged.
  EXPECT_LE(distance(seen, over(QColor(0, 255, 0, 191), at(before, 320, 150))), 3);
  EXPECT_EQ(at(ghost, 272, 150), at(before, 272, 150));
  thumbs->clear();
}

}  // namespace
