// Spread canvas state, geometry, hit testing, selection look-ups and the
// module-wide preview cache.
#include "canvaskit.h"
#include "common/thumbs.h"
#include "render/render.h"
#include "testkit/fixtures.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <QFile>
#include <gtest/gtest.h>

using pagewright::SpreadCanvas;

namespace {

// This fixture doesn't hand the project to the canvas. Tests call set_project() themselves, so the
// state before that can be checked too.
struct CanvasState : ::testing::Test {
  fixtures::TempDir dir;
  std::shared_ptr<canvaskit::FaceLog> log = std::make_shared<canvaskit::FaceLog>();
  project::Project prj = canvaskit::plain_project();
  SpreadCanvas canvas{canvaskit::services(log)};

  void SetUp() override { canvas.resize(448, 298); }
};

TEST_F(CanvasState, StartsEmptyWithTheWidgetSettings) {
  EXPECT_EQ(canvas.prj, nullptr);
  EXPECT_EQ(canvas.idx, 0);
  EXPECT_FALSE(canvas.sel_cell || canvas.sel_text || canvas._press || canvas._drop_hover || canvas._drag_target);
  EXPECT_EQ(canvas._mode, SpreadCanvas::Mode::none);
  EXPECT_FALSE(canvas._space);
  EXPECT_TRUE(canvas.show_guides);
  EXPECT_TRUE(canvas.auto_face);
  EXPECT_TRUE(canvas.acceptDrops());
  EXPECT_TRUE(canvas.hasMouseTracking());
  EXPECT_EQ(canvas.focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(canvas.minimumSize(), QSize(400, 250));
  EXPECT_EQ(canvas.spread(), nullptr);
  // Without a spread there is no aspect to fit, so the result is the null rectangle and not the
  // widget's own area.
  EXPECT_TRUE(canvas.view_rect().isEmpty());
  EXPECT_EQ(canvas.view_rect(), QRectF());
}

TEST_F(CanvasState, SetProjectBringsTheIndexIntoRangeAndClearsTheSelection) {
  struct Case {
    int spreads, asked, expected;
    bool shown;
  };
  // An index past the end becomes the last one (5 of 3 spreads gives 2) and a negative one becomes
  // 0. With no spreads it is 0 too, but nothing is shown.
  const Case cases[] = {{3, 5, 2, true}, {3, -1, 0, true}, {3, 1, 1, true}, {0, 0, 0, false}, {0, 4, 0, false}};
  for (const Case& c : cases) {
    project::Project p;
    for (int i = 0; i < c.spreads; ++i) p.spreads.emplace_back();
    // The ids belong to no item. They only need to be present so that clearing them can be seen.
    canvas.sel_cell = "c1";
    canvas.sel_text = "t1";
    // Each round writes to the same key, so the count stays at 1 unless set_project() empties the
    // cache.
    canvas._text_cache.put({}, QPixmap(2, 2));
    // The spies start before the call, so a signal sent from within set_project() would be
    // counted.
    QSignalSpy a(&canvas, &SpreadCanvas::about_to_change), ch(&canvas, &SpreadCanvas::changed),
        sel(&canvas, &SpreadCanvas::selection_changed);
    canvas.set_project(&p, c.asked);
    EXPECT_EQ(canvas.idx, c.expected) << c.spreads << " " << c.asked;
    EXPECT_EQ(canvas.spread() != nullptr, c.shown);
    if (c.shown) {
      EXPECT_EQ(canvas.spread(), &p.spreads[std::size_t(c.expected)]);
    }
    EXPECT_FALSE(canvas.sel_cell || canvas.sel_text);
    EXPECT_EQ(canvas._text_cache.size(), 1u);  // caches are kept
    EXPECT_EQ(a.count() + ch.count() + sel.count(), 0);
    // The project ends with this round of the loop, so the canvas must let go of its pointer
    // first.
    canvas.set_project(nullptr);
  }
}

TEST_F(CanvasState, IndexWrittenOutOfRangeShowsNothing) {
  canvas.set_project(&prj);
  // idx is a plain field and writing it checks nothing. spread() tests the range itself, and the
  // hit tests must cope with getting no spread.
  canvas.idx = 1;
  EXPECT_EQ(canvas.spread(), nullptr);
  EXPECT_EQ(canvas.cell_at({100, 100}), nullptr);
  EXPECT_EQ(canvas.text_at({100, 100}), nullptr);
  canvas.idx = -1;
  EXPECT_EQ(canvas.spread(), nullptr);
}

TEST_F(CanvasState, ViewRectExamples) {
  struct Case {
    QSize widget;
    double w_cm, h_cm;
    QRectF expected;
  };
  // A margin of 24 is taken off each side, the largest rectangle of the spread's aspect is fitted
  // into the rest and then centred. At 1000 × 300 the height leaves 252, so the width is 504 and x
  // is (1000 - 504) / 2 = 248.
  const Case cases[] = {
      {{448, 298}, 60, 30, {24, 49, 400, 200}},
      {{800, 600}, 30, 30, {124, 24, 552, 552}},
      {{1000, 300}, 60, 30, {248, 24, 504, 252}},  // height decides
      {{449, 299}, 60, 30, {24, 49.25, 401, 200.5}},  // fractions are kept
  };
  for (const Case& c : cases) {
    project::Project p = canvaskit::plain_project(c.w_cm, c.h_cm);
    canvas.set_project(&p);
    canvas.resize(c.widget);
    EXPECT_EQ(canvas.view_rect(), c.expected) << c.widget.width() << "x" << c.widget.height();
  }
}

TEST_F(CanvasState, CellRectIsTheRendererBoxAtTheViewCorner) {
  canvas.resize(449, 299);  // view (24, 49.25, 401 × 200.5): boxes of a 401 × 200 rendering
  // With margin and gap the boxes are no longer plain fractions of the view, so the results agree
  // only if the canvas uses the renderer's own calculation.
  prj.spreads[0].margin = 0.03;
  prj.spreads[0].gap = 0.01;
  prj.spreads[0].cells = {project::Cell(0, 0, 0.5, 1), project::Cell(0.5, 0, 0.5, 1)};
  canvas.set_project(&prj);
  for (const project::Cell& c : prj.spreads[0].cells) {
    const render::Box b = render::cell_px(prj.spreads[0], c, 401, 200);
    EXPECT_EQ(canvas.cell_rect(c), QRectF(24 + b.x0, 49.25 + b.y0, b.width(), b.height()));
  }
}

TEST_F(CanvasState, TopmostCellWinsAndEveryCellTakesPart) {
  project::Cell under(0, 0, 0.6, 1), over(0.4, 0, 0.6, 1);  // overlap from x 0.4 to 0.6
  // The upper cell has no photo, to show that an empty frame is hit and also covers the cell below
  // it.
  over.photo = "";
  prj.spreads[0].cells = {under, over};
  canvas.set_project(&prj);
  // view (24, 49, 400, 200): the overlap spans widget x 184..264
  struct Case {
    QPointF pos;
    std::optional<QString> id;
  };
  // At x 224 both cells lie under the point, and the one later in the list wins. The last two
  // points are left of the view and below its bottom edge at 249.
  const Case cases[] = {{{100, 100}, under.id}, {{224, 100}, over.id}, {{400, 100}, over.id},
                        {{10, 100}, std::nullopt}, {{224, 260}, std::nullopt}};
  for (const Case& c : cases) {
    const project::Cell* hit = canvas.cell_at(c.pos);
    EXPECT_EQ(hit ? std::optional<QString>(hit->id) : std::nullopt, c.id) << c.pos.x() << "," << c.pos.y();
  }
}

TEST_F(CanvasState, HiddenTextsAreNeverHitAndTheHitBoxIsFourPixelsWider) {
  // The hidden text follows the visible one at the same place, so it would win the hit if it were
  // not skipped.
  project::TextItem visible("Mai & Nam", 0.5, 0.5), hidden("Mai & Nam", 0.5, 0.5), alone("Lan", 0.2, 0.2);
  hidden.hidden = true;
  alone.hidden = true;
  prj.spreads[0].texts = {visible, hidden, alone};
  canvas.set_project(&prj);
  // The expected box comes from the renderer at the view's size and is then moved to the view's
  // corner (24, 49). This holds whatever font is in use.
  const render::Box b = render::text_bbox(visible, 400, 200);
  const QRectF ink(24 + b.x0, 49 + b.y0, b.width(), b.height());
  struct Case {
    QPointF pos;
    std::optional<QString> id;
  };
  const Case cases[] = {
      {ink.center(), visible.id},                                 // the hidden one lies on top
      {ink.topLeft() - QPointF(3.5, 3.5), visible.id},           // inside the 4-pixel margin
      {QPointF(ink.right() + 3.9, ink.center().y()), visible.id},
      {QPointF(ink.right() + 4.5, ink.center().y()), std::nullopt},
      {QPointF(24 + 0.2 * 400, 49 + 0.2 * 200), std::nullopt},   // only the hidden "Lan"
  };
  for (const Case& c : cases) {
    const project::TextItem* hit = canvas.text_at(c.pos);
    EXPECT_EQ(hit ? std::optional<QString>(hit->id) : std::nullopt, c.id) << c.pos.x() << "," << c.pos.y();
  }
  EXPECT_EQ(canvas.text_rect(visible), ink.adjusted(-4, -4, 4, 4));
}

TEST_F(CanvasState, SelectionIsLookedUpByIdInTheShownSpread) {
  project::Spread second;
  second.cells = {project::Cell(0, 0, 1, 1)};
  second.texts = {project::TextItem("khác", 0.5, 0.5)};
  prj.spreads[0].cells = {project::Cell(0, 0, 0.5, 1), project::Cell(0.5, 0, 0.5, 1)};
  prj.spreads[0].texts = {project::TextItem("a", 0.3, 0.3)};
  prj.spreads[0].texts[0].hidden = true;
  prj.spreads.push_back(second);
  canvas.set_project(&prj);

  // Only ids are stored. The item is searched for in the shown spread at each call.
  canvas.sel_cell = prj.spreads[0].cells[1].id;
  canvas.sel_text = prj.spreads[0].texts[0].id;
  EXPECT_EQ(canvas.selected_cell(), &prj.spreads[0].cells[1]);
  EXPECT_EQ(canvas.selected_text(), &prj.spreads[0].texts[0]);  // hidden texts are not skipped

  // The selection follows the item, not its place in the list.
  std::swap(prj.spreads[0].cells[0], prj.spreads[0].cells[1]);
  // After the exchange the selected cell is at place 0, so a stored index or pointer would now
  // give the wrong one.
  EXPECT_EQ(canvas.selected_cell(), &prj.spreads[0].cells[0]);

  canvas.sel_cell = prj.spreads[1].cells[0].id;  // a cell of another spread
  canvas.sel_text = prj.spreads[1].texts[0].id;
  EXPECT_EQ(canvas.selected_cell(), nullptr);
  EXPECT_EQ(canvas.selected_text(), nullptr);
  EXPECT_TRUE(canvas.sel_cell && canvas.sel_text);  // left unchanged
  // The ids were kept while they matched nothing, so showing their spread makes the selection
  // valid again.
  canvas.idx = 1;
  EXPECT_EQ(canvas.selected_cell(), &prj.spreads[1].cells[0]);
  canvas.idx = 7;
  EXPECT_EQ(canvas.selected_cell(), nullptr);
}

TEST_F(CanvasState, PreviewIsMadeOnceAndUnreadablePhotosAreTriedAgain) {
  const QString path = canvaskit::write_photo(dir.file("a.png"), 2400, 1200, Qt::red);
  const auto first = pagewright::_photo_pixmap(path);
  ASSERT_TRUE(first);
  // The longer side is brought down to 1600 and the shape is kept: 2400 × 1200 becomes 1600 × 800.
  EXPECT_EQ(first->size(), QSize(1600, 800));
  const auto second = pagewright::_photo_pixmap(path);
  ASSERT_TRUE(second);
  // Equal cache keys mean that both pixmaps share the same data, so the photo wasn't decoded a
  // second time.
  EXPECT_EQ(first->cacheKey(), second->cacheKey());

  const QString later = dir.file("later.png");
  // A failed load leaves no entry behind, which is why the same path works as soon as the file has
  // been written.
  EXPECT_FALSE(pagewright::_photo_pixmap(later));
  const auto paths = pagewright::photo_pixmap_paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), later), 0);
  canvaskit::write_photo(later, 30, 20, Qt::blue);
  EXPECT_TRUE(pagewright::_photo_pixmap(later));  // not remembered as missing

  // A photo whose file went away is not shown from memory; back, it shows.
  ASSERT_TRUE(QFile::rename(path, path + ".bak"));
  // The preview was in the cache, so this fails only if the file is checked on each call. The
  // stale entry must go as well.
  EXPECT_FALSE(pagewright::_photo_pixmap(path));
  const auto held = pagewright::photo_pixmap_paths();
  EXPECT_EQ(std::count(held.begin(), held.end(), path), 0);
  ASSERT_TRUE(QFile::rename(path + ".bak", path));
  EXPECT_TRUE(pagewright::_photo_pixmap(path));

  // A file that is no picture says why; it is not decoded again unchanged.
  const QString text = dir.file("vanban.jpg");
  {
    // The inner block closes the file, and so writes its content to disk, before the preview code
    // reads it.
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12, 15, 27");
  }
  QString why;
  EXPECT_FALSE(pagewright::_photo_pixmap(text, &why));
  EXPECT_TRUE(why.startsWith("Không đọc được ảnh: vanban.jpg (")) << why.toStdString();
  // Emptied so that the second call has to give the reason again, even though the file isn't
  // decoded anew.
  why.clear();
  EXPECT_FALSE(pagewright::_photo_pixmap(text, &why));
  EXPECT_TRUE(why.startsWith("Không đọc được ảnh: vanban.jpg ("));
}

TEST_F(CanvasState, PreviewCacheKeepsEightyOneAndDropsTheFirstAdded) {
  QStringList paths;
  // One photo more than the cache holds. The cache is shared by the whole process, but loading the
  // first 81 pushes out whatever earlier tests left in it.
  for (int i = 0; i < 82; ++i)
    paths << canvaskit::write_photo(dir.file(QString("p%1.png").arg(i)), 8, 6, QColor(i, 100, 50));
  for (int i = 0; i < 81; ++i) {
    ASSERT_TRUE(pagewright::_photo_pixmap(paths[i]));
    // If a hit renewed the entry, p0 would move to the back and p1 would stand at the front below.
    if (i == 40) pagewright::_photo_pixmap(paths[0]);  // a hit does not refresh the entry
  }
  auto held = pagewright::photo_pixmap_paths();
  ASSERT_EQ(held.size(), 81u);
  EXPECT_EQ(held.front(), paths[0]);
  // The 82nd photo takes the place of the one added first, so p0 goes and p1 moves to the front.
  ASSERT_TRUE(pagewright::_photo_pixmap(paths[81]));
  held = pagewright::photo_pixmap_paths();
  EXPECT_EQ(held.size(), 81u);
  EXPECT_EQ(held.front(), paths[1]);
  EXPECT_EQ(held.back(), paths[81]);
}

TEST_F(CanvasState, PreviewCacheIsEmptiedWhileTheApplicationGoesAway) {
  // Runs as a separate program, since what happens while an application shuts down can't be seen
  // from inside this one.
  const QString probe = QCoreApplication::applicationDirPath() + "/pagewright_exit_probe";
  QProcess p;
  p.start(probe, {});
  ASSERT_TRUE(p.waitForFinished(60000));
  // A crash at shutdown shows in the exit status, a failure reported by the probe in its exit
  // code, so both are checked.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}

// Counts paint events of a shown widget.
struct PaintCounter : QObject {
  int paints = 0;
  // Returning false lets the event go on to the widget.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(CanvasState, AnyFinishedThumbnailRepaints) {
  canvas.set_project(&prj);
  canvas.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
  PaintCounter counter;
  canvas.installEventFilter(&counter);
  // Lets the paints from showing the window pass before the count is set back to 0.
  QTest::qWait(20);
  counter.paints = 0;
  // The signal is sent by hand for a path that no cell of the spread uses, so the canvas must
  // repaint without looking at which photo has finished.
  emit ui::common::ThumbLoader::get()->ready("/elsewhere/not-on-this-spread.jpg", QPixmap(4, 4));
  // Waits up to 2 seconds, since an update is painted later from the event loop and not within the
  // signal.
  for (int i = 0; i < 200 && counter.paints == 0; ++i) QTest::qWait(10);
  EXPECT_GT(counter.paints, 0);
  // The counter ends with this test body, before the canvas, which belongs to the fixture.
  canvas.removeEventFilter(&counter);
}

}  // namespace
