// Pointer gestures of the spread canvas driven by synthetic mouse events:
// selection on press, text moves, pans, swaps and the text edit dialog.
#include "canvaskit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace canvaskit;
using pagewright::SpreadCanvas;
using Mode = SpreadCanvas::Mode;

namespace {

// Widget 448 × 298, aspect 2: the view is (24, 49, 400, 200). Cell A covers
// x 24..224, y 49..169, cell B x 224..424; text T1 lies over A at (124, 109),
// text T2 over no cell at (224, 219).
struct Pointer : ::testing::Test {
  // The order of the members matters: canvas needs faces, and log attaches to canvas, so each must
  // come after what it uses.
  std::shared_ptr<FaceLog> faces = std::make_shared<FaceLog>();
  project::Project prj = plain_project();
  SpreadCanvas canvas{services(faces)};
  SignalLog log{canvas};
  std::vector<QString> edits_asked;
  // What the edit dialog returns. No value means cancelled, so a test that doesn't set it can't
  // change a text by accident.
  std::function<std::optional<QString>(const QString&)> answer = [](const QString&) { return std::nullopt; };

  // on_a and on_b lie inside their cells but away from T1. The point empty is inside the view,
  // below the cells, which end at y 169.
  const QPointF on_a{60, 70}, on_b{380, 70}, on_t1{124, 109}, on_t2{224, 219}, empty{400, 240};

  void SetUp() override {
    project::Spread& s = prj.spreads[0];
    s.cells = {project::Cell(0, 0, 0.5, 0.6, "/photos/a.jpg"), project::Cell(0.5, 0, 0.5, 0.6)};
    s.texts = {project::TextItem("Mai", 0.25, 0.3), project::TextItem("Nam", 0.5, 0.85)};
    // Replaces the real dialog, which would block the test. It notes what was asked and then calls
    // answer as it is at that moment, so tests can set answer after SetUp().
    canvas.services.edit_text = [this](QWidget*, const QString& title, const QString& label, const QString& text) {
      edits_asked.push_back(title + "|" + label + "|" + text);
      return answer(text);
    };
    canvas.resize(448, 298);
    canvas.set_project(&prj);
  }
  // These look the item up at each call, so they stay valid after a test has replaced cells or
  // inserted and erased texts.
  project::Cell& A() { return prj.spreads[0].cells[0]; }
  project::Cell& B() { return prj.spreads[0].cells[1]; }
  project::TextItem& T1() { return prj.spreads[0].texts[0]; }
  // Goes to the end point in a single move, so a drag tests the threshold and the final place but
  // not the way between.
  void drag(QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton,
            Qt::KeyboardModifiers mods = Qt::NoModifier) {
    press(canvas, from, button, mods);
    move(canvas, to, button);
    release(canvas, to, button);
  }
};

TEST_F(Pointer, PressSelectsTextsBeforeCells) {
  struct Case {
    const char* name;
    QPointF where;
    Qt::MouseButton button;
    Qt::KeyboardModifiers mods;
    bool space;
    int text, cell;  // index of the selected item, -1 none
    Mode mode;
  };
  // Only the left button without Space can take hold of a text. Otherwise the press goes to the
  // cell underneath, and where there is none it clears the selection. Over a cell, the right
  // button, Space or Alt prepare a pan and the other presses a swap.
  const Case cases[] = {
      {"left on a text", on_t1, Qt::LeftButton, Qt::NoModifier, false, 0, -1, Mode::text},
      {"right on a text over a cell", on_t1, Qt::RightButton, Qt::NoModifier, false, -1, 0, Mode::pan_wait},
      {"left with Space on a text", on_t1, Qt::LeftButton, Qt::NoModifier, true, -1, 0, Mode::pan_wait},
      {"Alt does not matter over texts", on_t1, Qt::LeftButton, Qt::AltModifier, false, 0, -1, Mode::text},
      {"left on a cell", on_a, Qt::LeftButton, Qt::NoModifier, false, -1, 0, Mode::swap_wait},
      {"Alt on a cell", on_a, Qt::LeftButton, Qt::AltModifier, false, -1, 0, Mode::pan_wait},
      {"middle on a cell", on_a, Qt::MiddleButton, Qt::NoModifier, false, -1, 0, Mode::swap_wait},
      {"left on an empty cell", on_b, Qt::LeftButton, Qt::NoModifier, false, -1, 1, Mode::swap_wait},
      {"right on a text over no cell", on_t2, Qt::RightButton, Qt::NoModifier, false, -1, -1, Mode::none},
      {"left on empty space", empty, Qt::LeftButton, Qt::NoModifier, false, -1, -1, Mode::none},
  };
  for (const Case& c : cases) {
    // Both selections start filled, so a case fails if the press sets the new one but forgets to
    // clear the other.
    canvas.sel_text = T1().id;
    canvas.sel_cell = B().id;
    canvas._space = c.space;
    log.clear();
    press(canvas, c.where, c.button, c.mods);
    const auto& s = prj.spreads[0];
    EXPECT_EQ(canvas.sel_text, c.text < 0 ? std::nullopt : std::optional<QString>(s.texts[c.text].id)) << c.name;
    EXPECT_EQ(canvas.sel_cell, c.cell < 0 ? std::nullopt : std::optional<QString>(s.cells[c.cell].id)) << c.name;
    EXPECT_EQ(canvas._mode, c.mode) << c.name;
    // A press that starts no gesture must leave no press data behind, or later moves could act on
    // it.
    EXPECT_EQ(canvas._press.has_value(), c.mode != Mode::none) << c.name;
    // One signal per press, even when both the text and the cell selection change.
    EXPECT_EQ(log.events, QStringList{"sel"}) << c.name;
    // Ends the gesture, so the next case starts from Mode::none.
    release(canvas, c.where, c.button);
    EXPECT_FALSE(canvas._press);
    EXPECT_EQ(canvas._mode, Mode::none);
  }
}

TEST_F(Pointer, TextMovesPastTheThresholdAndStopsAtTheEdges) {
  struct Case {
    QPointF d;
    double x, y;
    QStringList events;
  };
  // Pixels are divided by the view size: (40, -20) gives 0.25 + 40/400 = 0.35 and 0.3 - 20/200 =
  // 0.2. The step (1, 1) is enough to start a move and (1, 0) is not. The far drag would end at -1
  // and 3.3 and is held at 0 and 1.
  const Case cases[] = {
      {{1, 1}, 0.25 + 1 / 400.0, 0.3 + 1 / 200.0, {"sel", "about", "changed"}},
      {{1, 0}, 0.25, 0.3, {"sel"}},
      {{0, 0}, 0.25, 0.3, {"sel"}},
      {{40, -20}, 0.35, 0.2, {"sel", "about", "changed"}},
      {{-500, 600}, 0.0, 1.0, {"sel", "about", "changed"}},
  };
  for (const Case& c : cases) {
    // Put back before each case, because the press only hits the text while it lies at on_t1.
    T1().x = 0.25;
    T1().y = 0.3;
    log.clear();
    drag(on_t1, on_t1 + c.d);
    EXPECT_NEAR(T1().x, c.x, 1e-12) << c.d.x() << "," << c.d.y();
    EXPECT_NEAR(T1().y, c.y, 1e-12) << c.d.x() << "," << c.d.y();
    EXPECT_EQ(log.events, c.events) << c.d.x() << "," << c.d.y();
  }
}

TEST_F(Pointer, ALongTextMoveTakesOneSnapshotAndKeepsItsLastPlace) {
  // "about" must come once, before the first change, and not for each of the 30 moves, so that the
  // whole drag counts as one edit.
  press(canvas, on_t1);
  for (int i = 1; i <= 30; ++i) move(canvas, on_t1 + QPointF(i, 0));
  move(canvas, on_t1 + QPointF(1, 0));  // back within less than 2 pixels of the press
  // The move back to one pixel from the press is ignored even though the drag is under way, so the
  // text keeps its place from the 30th move, 0.325. The release doesn't move it either.
  EXPECT_NEAR(T1().x, 0.25 + 30 / 400.0, 1e-12);
  release(canvas, on_t1);
  EXPECT_EQ(log.events, (QStringList{"sel", "about", "changed"}));
}

TEST_F(Pointer, ASecondButtonStartingAGestureClosesTheOpenEdit) {
  press(canvas, on_t1);
  move(canvas, on_t1 + QPointF(10, 0));
  // The second press has to finish the text move first: its "changed" comes before the "sel" of
  // the new press. Otherwise the pan's "about" would fall inside an edit still open.
  press(canvas, on_a, Qt::RightButton);  // still holding the left button
  move(canvas, on_a + QPointF(0, 10), Qt::LeftButton | Qt::RightButton);
  release(canvas, on_a + QPointF(0, 10), Qt::RightButton);
  // The pan ended with the right button, so releasing the left one must not report a second
  // change.
  release(canvas, on_a + QPointF(0, 10), Qt::LeftButton);
  EXPECT_EQ(log.events, (QStringList{"sel", "about", "changed", "sel", "about", "changed"}));
}

TEST_F(Pointer, PanFollowsThePointerWithinTheSpareRoom) {
  // A is 200 × 120; the 3000 × 2000 photo shows 3000 × 1800 at zoom 1 (no
  // spare room across, 200 down) and 1500 × 900 at zoom 2.
  struct Case {
    double zoom, ox, oy;
    QPointF d;
    double ex, ey;
    bool pans;
  };
  // At zoom 1 one widget pixel is 15 photo pixels and half the spare height is 100, so 6 down
  // gives -6 × 15 / 100 = -0.9. At zoom 2 a pixel is 7.5, with half the spare room 750 across and
  // 550 down: 10 right gives -75/750 = -0.1. Dragging right or down lowers the offset, and results
  // are held to -1..1.
  const Case cases[] = {
      {1, 0, 0, {0, 6}, 0, -0.9, true},
      {1, 0.3, 0, {6, 0}, 0.3, 0, true},    // no spare room across: ox stays
      {1, 0, 0, {0, -60}, 0, 1, true},      // stops at 1
      {2, 0, 0, {10, -20}, -0.1, 20 * 7.5 / 550, true},
      {2, 0.5, -0.5, {-10, 20}, 0.6, -0.5 - 20 * 7.5 / 550, true},
      {2, 0.5, -0.5, {-400, 400}, 1, -1, true},
      {2, 0, 0, {3, 2}, 0, 0, false},       // not past the threshold of 5
  };
  for (const Case& c : cases) {
    A().zoom = c.zoom;
    A().ox = c.ox;
    A().oy = c.oy;
    log.clear();
    press(canvas, on_a, Qt::RightButton);
    move(canvas, on_a + c.d, Qt::RightButton);
    // The closed hand appears only once the threshold is passed, so a plain right click never
    // changes the cursor.
    EXPECT_EQ(canvas.cursor().shape(), c.pans ? Qt::ClosedHandCursor : Qt::ArrowCursor);
    release(canvas, on_a + c.d, Qt::RightButton);
    EXPECT_NEAR(A().ox, c.ex, 1e-12) << c.zoom << " " << c.d.x() << "," << c.d.y();
    EXPECT_NEAR(A().oy, c.ey, 1e-12) << c.zoom << " " << c.d.x() << "," << c.d.y();
    EXPECT_EQ(A().zoom, c.zoom);
    // A pan past the threshold counts as an edit even if the photo can't move, as in the second
    // case.
    EXPECT_EQ(log.events, c.pans ? QStringList({"sel", "about", "changed"}) : QStringList({"sel"}));
    EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
  }
}

TEST_F(Pointer, PanOfACellSqueezedToNothingStaysFinite) {
  struct Case {
    double w, h;
    std::pair<int, int> size;
  };
  // A zero width or height would mean dividing by zero when pixels are turned into offsets. The
  // last case adds a photo of only 3 × 2 pixels.
  const Case cases[] = {{0, 0, {3000, 2000}}, {0, 0.6, {3000, 2000}}, {0.5, 0, {3000, 2000}}, {0, 0, {3, 2}}};
  for (const Case& c : cases) {
    faces->size_answer = c.size;
    // A fresh cell of normal size, because the press has to hit it before it is squeezed.
    A() = project::Cell(0, 0, 0.5, 0.6, "/photos/a.jpg");
    A().zoom = 2;
    press(canvas, on_a, Qt::RightButton);
    A().w = c.w;  // the layout changes under the gesture
    A().h = c.h;
    move(canvas, on_a + QPointF(30, -40), Qt::RightButton);
    release(canvas, on_a + QPointF(30, -40), Qt::RightButton);
    EXPECT_TRUE(std::isfinite(A().ox) && std::isfinite(A().oy)) << c.w << " " << c.h;
    EXPECT_LE(std::abs(A().ox), 1.0);
    EXPECT_LE(std::abs(A().oy), 1.0);
  }
}

TEST_F(Pointer, SpaceTurnsAPressIntoAPanAndTheHoverShowsAHand) {
  key(canvas, Qt::Key_Space);
  // A move with no button held is a hover. With Space down it shows the open hand over a photo,
  // which announces that a press would pan.
  move(canvas, on_a, Qt::NoButton);
  EXPECT_EQ(canvas.cursor().shape(), Qt::OpenHandCursor);
  move(canvas, on_b, Qt::NoButton);  // an empty frame
  EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
  // Zoom 2 gives the photo spare room across. At zoom 1 a sideways drag would leave ox unchanged.
  A().zoom = 2;
  drag(on_a, on_a + QPointF(10, 0));
  EXPECT_NEAR(A().ox, -0.1, 1e-12);
  EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);  // the release restores the arrow
  // Space is still held after the drag, so the next hover brings the hand back.
  move(canvas, on_a, Qt::NoButton);
  EXPECT_EQ(canvas.cursor().shape(), Qt::OpenHandCursor);
  key(canvas, Qt::Key_Space, false);
  move(canvas, on_a, Qt::NoButton);
  EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Pointer, SwapsAndMovesPhotosBetweenFrames) {
  // Right of the view, which ends at x 424, so no cell can be the target.
  const QPointF outside{440, 100};
  struct Case {
    const char* name;
    QString a, b;      // photos before
    QPointF to;
    QString ea, eb;    // photos after
    QStringList events;
    int framed;        // face service calls
  };
  // The first "sel" comes from the press. The second follows the photo to frame B, between the
  // start and the end of the edit.
  const QStringList swapped{"sel", "about", "sel", "changed"};
  // Each photo that lands in a new frame is framed once: one call when it moves into an empty
  // frame, two for an exchange. An empty frame has nothing to give, so dragging from A without a
  // photo only selects A.
  const Case cases[] = {
      {"move into an empty frame", "/p/a.jpg", "", on_b, "", "/p/a.jpg", swapped, 1},
      {"exchange", "/p/a.jpg", "/p/b.jpg", on_b, "/p/b.jpg", "/p/a.jpg", swapped, 2},
      {"back over itself", "/p/a.jpg", "/p/b.jpg", on_a + QPointF(2, 1), "/p/a.jpg", "/p/b.jpg", {"sel"}, 0},
      {"outside every cell", "/p/a.jpg", "/p/b.jpg", outside, "/p/a.jpg", "/p/b.jpg", {"sel"}, 0},
      {"from an empty frame", "", "/p/b.jpg", on_b, "", "/p/b.jpg", {"sel"}, 0},
  };
  for (const Case& c : cases) {
    A().photo = c.a;
    B().photo = c.b;
    // Flip and mask belong to the frame and must stay behind when the photos change places.
    A().flip = true;
    B().mask = "/masks/heart.png";
    A().zoom = B().zoom = 3;
    faces->offsets.clear();
    log.clear();
    press(canvas, on_a);
    // Passing over B makes it the target for a moment. Cases that end elsewhere must lose that
    // target again before the release.
    move(canvas, on_b);  // through B
    if (c.to != on_b) move(canvas, c.to);
    release(canvas, c.to);
    EXPECT_EQ(A().photo, c.ea) << c.name;
    EXPECT_EQ(B().photo, c.eb) << c.name;
    EXPECT_EQ(log.events, c.events) << c.name;
    EXPECT_EQ(int(faces->offsets.size()), c.framed) << c.name;
    EXPECT_TRUE(A().flip);
    EXPECT_EQ(B().mask, "/masks/heart.png");
    const bool done = c.events.size() > 1;
    EXPECT_EQ(canvas.sel_cell, done ? B().id : A().id) << c.name;
    if (done) {
      // The zoom of 3 was chosen for the old photo, so it goes back to 1 in both frames, also in
      // the one left empty.
      EXPECT_EQ(A().zoom, 1.0);  // both reframed
      EXPECT_EQ(B().zoom, 1.0);
    }
    EXPECT_FALSE(canvas._drag_target);
  }
}

TEST_F(Pointer, SwapDragTracksTheTargetAndAClickChangesNothing) {
  press(canvas, on_a);
  move(canvas, on_a + QPointF(3, 2));  // below the threshold: still waiting
  EXPECT_EQ(canvas._mode, Mode::swap_wait);
  move(canvas, on_b);
  EXPECT_EQ(canvas._mode, Mode::swap);
  EXPECT_EQ(canvas._drag_target, B().id);
  // The current pointer position is kept in the press data, and the ghost is drawn from it.
  EXPECT_EQ(canvas._press->cur, on_b);
  move(canvas, on_a);
  EXPECT_FALSE(canvas._drag_target);  // the pressed cell itself is no target
  move(canvas, QPointF(440, 100));
  EXPECT_FALSE(canvas._drag_target);
  // Released with no target, so the swap is given up.
  release(canvas, QPointF(440, 100));

  log.clear();
  press(canvas, on_a);
  release(canvas, on_a);
  EXPECT_EQ(log.events, QStringList{"sel"});
  EXPECT_EQ(canvas.sel_cell, A().id);
}

TEST_F(Pointer, DoubleClickEditsTheTextFoundAgainById) {
  struct Case {
    const char* name;
    std::function<std::optional<QString>(const QString&)> answer;
    QString expected;
    QStringList events;
  };
  // Confirming counts as an edit even when the text comes back unchanged. An empty string is a
  // real answer and empties the text, while no value means cancelled and leaves text and signals
  // alone.
  const Case cases[] = {
      {"confirmed", [](const QString&) { return QString("Mai\nNam"); }, "Mai\nNam", {"about", "changed"}},
      {"unchanged", [](const QString& t) { return t; }, "Mai", {"about", "changed"}},
      {"emptied", [](const QString&) { return QString(); }, "", {"about", "changed"}},
      {"cancelled", [](const QString&) { return std::nullopt; }, "Mai", {}},
  };
  for (const Case& c : cases) {
    T1().text = "Mai";
    answer = c.answer;
    edits_asked.clear();
    log.clear();
    double_click(canvas, on_t1);
    ASSERT_EQ(edits_asked.size(), 1u);
    EXPECT_EQ(edits_asked[0], "Sửa chữ|Nội dung:|Mai");
    EXPECT_EQ(T1().text, c.expected) << c.name;
    EXPECT_EQ(log.events, c.events) << c.name;
  }
}

TEST_F(Pointer, DoubleClickLeavesImagesCellsAndVanishedTextsAlone) {
  answer = [](const QString&) { return QString("mới"); };
  // A text item with a png is a picture and has no words to edit, so the dialog must not open.
  T1().png = "/art/heart.png";
  double_click(canvas, on_t1);
  double_click(canvas, on_a + QPointF(60, 40));
  double_click(canvas, empty);
  EXPECT_TRUE(edits_asked.empty());
  EXPECT_TRUE(log.events.isEmpty());

  // While the dialog is open the text is removed elsewhere: nothing is written.
  T1().png.clear();
  answer = [this](const QString&) {
    // Erasing from inside the dialog makes a pointer to the item taken earlier point to "Nam" or
    // past the end. The answer must be dropped, not written to the text that moved up.
    prj.spreads[0].texts.erase(prj.spreads[0].texts.begin());
    return QString("mới");
  };
  double_click(canvas, on_t1);
  EXPECT_EQ(edits_asked.size(), 1u);
  EXPECT_TRUE(log.events.isEmpty());
  ASSERT_EQ(prj.spreads[0].texts.size(), 1u);
  EXPECT_EQ(prj.spreads[0].texts[0].text, "Nam");

  // Texts added meanwhile move the item in memory: it is still the one written.
  prj.spreads[0].texts.insert(prj.spreads[0].texts.begin(), project::TextItem("Mai", 0.25, 0.3));
  // The id is the only thing that still identifies the item after the insertions that follow.
  const QString id = prj.spreads[0].texts[0].id;
  answer = [this](const QString&) {
    // Twenty insertions at the front shift the item each time and make the list move to new
    // memory, so neither its old address nor its old index would find it.
    for (int i = 0; i < 20; ++i) prj.spreads[0].texts.insert(prj.spreads[0].texts.begin(), project::TextItem("x", 0.9, 0.9));
    return QString("mới");
  };
  double_click(canvas, on_t1);
  // Taken after the double click, when the list has stopped changing.
  const auto& texts = prj.spreads[0].texts;
  const auto it = std::find_if(texts.begin(), texts.end(), [&](const project::TextItem& t) { return t.id == id; });
  ASSERT_NE(it, texts.end());
  EXPECT_EQ(it->text, "mới");
  EXPECT_EQ(log.events, (QStringList{"about", "changed"}));
}

}  // namespace
