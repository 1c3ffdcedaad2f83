// Wheel zoom, key commands and photo drops of the spread canvas driven by
// synthetic events.
#include "canvaskit.h"
#include "common/mime.h"
#include "testkit/fixtures.h"

#include <QApplication>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

using namespace canvaskit;
using pagewright::SpreadCanvas;

namespace {

// Widget 448 × 298, aspect 2: the view is (24, 49, 400, 200) and the four
// cells are quarters of it, side by side: cell i covers x 24 + 100 i ..
// 124 + 100 i, y 49..249; below y 249 lies the margin of the widget.
struct Input : ::testing::Test {
  std::shared_ptr<FaceLog> faces = std::make_shared<FaceLog>();
  project::Project prj = plain_project();
  SpreadCanvas canvas{services(faces)};
  // Must follow the canvas it connects to. It listens from before SetUp, so a test that expects an
  // empty log without clearing it also relies on resizing and setting the project emitting none of
  // the recorded signals.
  SignalLog log{canvas};

  void SetUp() override {
    for (int i = 0; i < 4; ++i) prj.spreads[0].cells.emplace_back(0.25 * i, 0, 0.25, 1);
    // Placed near the lower right of the view, around (384, 229), well below the y 100 at which
    // on() points, so pointer input there meets the cells.
    prj.spreads[0].texts = {project::TextItem("Mai", 0.9, 0.9)};
    canvas.resize(448, 298);
    canvas.set_project(&prj);
  }
  project::Cell& cell(int i) { return prj.spreads[0].cells[std::size_t(i)]; }
  // The horizontal middle of cell i: its left edge 24 + 100 i plus half its width of 100, so cell
  // 2 gives x 274.
  static QPointF on(int i) { return {74.0 + 100 * i, 100}; }
  // QStringList::value returns an empty string past the end, so a short list also clears the
  // remaining cells. A list of one photo leaves cells 1 to 3 empty.
  void photos(const QStringList& p) {
    for (int i = 0; i < 4; ++i) cell(i).photo = p.value(i);
  }
};

// Zoom is multiplied by 1.08 for each 120 units of vertical angle, with fractions as powers: 60
// gives the square root of 1.08 and 240 gives 1.1664. The result stays within 1 and 6, so 5.9 *
// 1.08 = 6.372 becomes 6. The cell under the pointer gets selected too, without a selection signal
// of its own.
TEST_F(Input, WheelZoomsThePhotoUnderThePointer) {
  struct Case {
    QPoint angle;
    double zoom, expected;
  };
  const Case cases[] = {
      {{0, 120}, 1.0, 1.08},        {{0, 240}, 1.0, 1.1664},     {{0, 60}, 1.0, std::sqrt(1.08)},
      {{0, -120}, 1.0, 1.0},        {{0, -240}, 2.0, 2.0 / 1.1664}, {{0, 120}, 5.9, 6.0},
      {{120, 0}, 2.5, 2.5},         // horizontal only: no zoom, still an edit
  };
  for (const Case& c : cases) {
    photos({"/p/a.jpg", "/p/b.jpg"});
    cell(1).zoom = c.zoom;
    cell(1).ox = 0.4;
    canvas.sel_cell.reset();
    log.clear();
    wheel(canvas, on(1), c.angle);
    EXPECT_NEAR(cell(1).zoom, c.expected, 1e-12) << c.angle.y() << " at " << c.zoom;
    EXPECT_EQ(cell(1).ox, 0.4);
    EXPECT_EQ(canvas.sel_cell, cell(1).id);
    EXPECT_EQ(log.events, (QStringList{"about", "changed"}));
  }
}

TEST_F(Input, WheelOutsidePhotosDoesNothing) {
  photos({"/p/a.jpg"});
  // An empty cell, a point outside the view at the top left, and a point below the cells, as y 280
  // is past their end at 249.
  const QPointF places[] = {on(2), {10, 10}, {200, 280}};
  for (const QPointF& p : places) wheel(canvas, p, {0, 120});
  EXPECT_TRUE(log.events.isEmpty());
  EXPECT_EQ(cell(0).zoom, 1.0);
  EXPECT_FALSE(canvas.sel_cell);
}

// Holding a key down can deliver repeated presses and releases marked as autorepeat. The third
// step is such a release and must keep the hand cursor; the last one is the real release and ends
// it.
TEST_F(Input, SpaceIsHeldUntilTheRealRelease) {
  struct Step {
    bool press, autorepeat;
    bool space;
    Qt::CursorShape cursor;
  };
  const Step steps[] = {{true, false, true, Qt::OpenHandCursor},
                        {true, true, true, Qt::OpenHandCursor},
                        {false, true, true, Qt::OpenHandCursor},
                        {true, true, true, Qt::OpenHandCursor},
                        {false, false, false, Qt::ArrowCursor}};
  for (const Step& s : steps) {
    key(canvas, Qt::Key_Space, s.press, s.autorepeat);
    EXPECT_EQ(canvas._space, s.space);
    EXPECT_EQ(canvas.cursor().shape(), s.cursor);
  }
  canvas.set_project(nullptr);  // no spread: Space still works
  key(canvas, Qt::Key_Space);
  EXPECT_TRUE(canvas._space);
  key(canvas, Qt::Key_Space, false);
  EXPECT_FALSE(canvas._space);
  EXPECT_TRUE(log.events.isEmpty());
}

// Each row sets the whole selection and cell state, sends one key and compares everything that key
// could touch. A selected text takes Delete and Backspace before the selected cell does, while F
// and R look at the cell alone.
TEST_F(Input, KeyCommands) {
  struct Case {
    const char* name;
    int key;
    bool text_selected;
    int cell_selected;  // -1 none
    QString photo;       // of cell 1
    QStringList events;
    int texts_left;
    QString photo_after;
    bool flipped;
    // Calls to the face service. R on an empty cell makes none, yet it still resets the zoom and
    // counts as an edit.
    int framed;
  };
  const QStringList edit{"about", "changed"};
  const Case cases[] = {
      {"Delete takes the text first", Qt::Key_Delete, true, 1, "/p/b.jpg", edit, 0, "/p/b.jpg", false, 0},
      {"Backspace as well", Qt::Key_Backspace, true, 1, "/p/b.jpg", edit, 0, "/p/b.jpg", false, 0},
      {"then the photo", Qt::Key_Delete, false, 1, "/p/b.jpg", edit, 1, "", false, 0},
      {"an empty cell is left alone", Qt::Key_Delete, false, 1, "", {}, 1, "", false, 0},
      {"nothing selected", Qt::Key_Backspace, false, -1, "/p/b.jpg", {}, 1, "/p/b.jpg", false, 0},
      {"F mirrors", Qt::Key_F, false, 1, "/p/b.jpg", edit, 1, "/p/b.jpg", true, 0},
      {"F on an empty cell", Qt::Key_F, false, 1, "", edit, 1, "", true, 0},
      {"F without a cell", Qt::Key_F, true, -1, "/p/b.jpg", {}, 1, "/p/b.jpg", false, 0},
      {"R reframes", Qt::Key_R, false, 1, "/p/b.jpg", edit, 1, "/p/b.jpg", false, 1},
      {"R on an empty cell", Qt::Key_R, false, 1, "", edit, 1, "", false, 0},
      {"another key", Qt::Key_X, true, 1, "/p/b.jpg", {}, 1, "/p/b.jpg", false, 0},
  };
  for (const Case& c : cases) {
    // Recreated for every row because the deleting rows remove it. The selection below must read
    // its id afterwards, from the new item.
    prj.spreads[0].texts = {project::TextItem("Mai", 0.9, 0.9)};
    cell(1).photo = c.photo;
    cell(1).flip = false;
    // Any value other than 1 would do: it lets the checks below tell a reset by R from an
    // untouched zoom.
    cell(1).zoom = 2;
    canvas.sel_text = c.text_selected ? std::optional<QString>(prj.spreads[0].texts[0].id) : std::nullopt;
    canvas.sel_cell = c.cell_selected < 0 ? std::nullopt : std::optional<QString>(cell(c.cell_selected).id);
    faces->offsets.clear();
    log.clear();
    key(canvas, c.key);
    EXPECT_EQ(log.events, c.events) << c.name;
    EXPECT_EQ(int(prj.spreads[0].texts.size()), c.texts_left) << c.name;
    EXPECT_EQ(cell(1).photo, c.photo_after) << c.name;
    EXPECT_EQ(cell(1).flip, c.flipped) << c.name;
    EXPECT_EQ(int(faces->offsets.size()), c.framed) << c.name;
    if (c.key == Qt::Key_R && c.cell_selected >= 0) {
      EXPECT_EQ(cell(1).zoom, 1.0);
    }
    if (c.texts_left == 0) {
      EXPECT_FALSE(canvas.sel_text);
    }
    // Compares two truth values: for R the zoom must no longer be 2, and for every other key it
    // must still be 2.
    EXPECT_EQ(cell(1).zoom == 2.0, c.key != Qt::Key_R) << c.name;  // only R touches the zoom
  }
}

// Index 5 lies past the project's single spread. A cell is selected all the same, so that the keys
// are stopped by the missing spread and not by an empty selection.
TEST_F(Input, KeysWithoutASpreadDoNothing) {
  canvas.idx = 5;
  canvas.sel_cell = cell(0).id;
  const int keys[] = {Qt::Key_Delete, Qt::Key_F, Qt::Key_R, Qt::Key_X};
  for (int k : keys) key(canvas, k);
  EXPECT_TRUE(log.events.isEmpty());
}

// Drag data of the private type and of file URLs.
std::unique_ptr<QMimeData> private_data(const QByteArray& bytes) {
  // Takes raw bytes instead of a string list, so a test can also pass malformed text.
  auto d = std::make_unique<QMimeData>();
  d->setData(ui::common::MIME_PHOTOS, bytes);
  return d;
}
std::unique_ptr<QMimeData> url_data(const QList<QUrl>& urls) {
  auto d = std::make_unique<QMimeData>();
  d->setUrls(urls);
  return d;
}

// One photo replaces the target's and selects that cell. Several photos go to empty frames from
// the target on, wrapping past the last cell, and what finds no frame is passed on through the add
// signal. With no empty frame, the target and the cells after it are overwritten. Outside all
// cells nothing is edited and the whole list goes to the signal.
TEST_F(Input, DropsFillCells) {
  struct Case {
    const char* name;
    QStringList before;   // photos of cells 0..3
    QStringList dropped;
    int at;               // cell index, -1 outside every cell
    QStringList after;
    QStringList events;
    std::optional<int> selected;
  };
  const QStringList edit{"about", "changed"};
  const Case cases[] = {
      {"one photo replaces", {"/p/a", "/p/b"}, {"/n/1.jpg"}, 1, {"/p/a", "/n/1.jpg", "", ""}, edit, 1},
      {"one photo into an empty frame", {}, {"/n/1.jpg"}, 2, {"", "", "/n/1.jpg", ""}, edit, 2},
      {"empty frames from the target on, wrapping", {"", "/p/b", "/p/c", ""}, {"/n/1.jpg", "/n/2.jpg", "/n/3.jpg"}, 1,
       {"/n/2.jpg", "/p/b", "/p/c", "/n/1.jpg"}, {"about", "changed", "add:/n/3.jpg"}, std::nullopt},
      {"all filled: the target and the next", {"/p/a", "/p/b", "/p/c", "/p/d"}, {"/n/1.jpg", "/n/2.jpg"}, 3,
       {"/n/2.jpg", "/p/b", "/p/c", "/n/1.jpg"}, edit, std::nullopt},
      {"outside every cell", {"", "/p/b"}, {"/n/1.jpg", "/n/2.jpg"}, -1, {"", "/p/b", "", ""},
       {"add:/n/1.jpg|/n/2.jpg"}, std::nullopt},
  };
  for (const Case& c : cases) {
    photos(c.before);
    canvas.sel_cell.reset();
    log.clear();
    faces->offsets.clear();
    const QPointF where = c.at < 0 ? QPointF(200, 280) : on(c.at);
    // The private type carries one UTF-8 path per line.
    const auto data = private_data(c.dropped.join('\n').toUtf8());
    EXPECT_TRUE(drop(canvas, where, *data)) << c.name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cell(i).photo, c.after.value(i)) << c.name << " cell " << i;
    EXPECT_EQ(log.events, c.events) << c.name;
    EXPECT_EQ(canvas.sel_cell, c.selected ? std::optional<QString>(cell(*c.selected).id) : std::nullopt) << c.name;
    EXPECT_FALSE(canvas._drop_hover);
    // every filled cell was framed
    int filled = 0;
    // Counts the cells whose photo differs from before; each of these must have asked the face
    // service once. Cells missing from the short `before` lists read as empty.
    for (int i = 0; i < 4; ++i) filled += c.after.value(i) != c.before.value(i) ? 1 : 0;
    EXPECT_EQ(int(faces->offsets.size()), filled) << c.name;
  }
}

TEST_F(Input, DropDataIsReadAsTheTypeSays) {
  fixtures::TempDir dir;
  struct Case {
    const char* name;
    std::unique_ptr<QMimeData> data;
    bool accepted;
    QString photo;  // of cell 0 after the drop
  };
  // Filled by push_back because a case owns its data through unique_ptr, which an initializer list
  // could not move from.
  std::vector<Case> cases;
  cases.push_back({"trailing line feed", private_data("/n/1.jpg\n"), true, "/n/1.jpg"});
  // The bytes 0xff and 0xfe never occur in UTF-8. The drop is refused rather than filled with a
  // path of replacement characters.
  cases.push_back({"invalid UTF-8", private_data("/n/\xff\xfe.jpg"), false, ""});
  cases.push_back({"only line feeds", private_data("\n\n"), false, ""});
  cases.push_back({"local photo file", url_data({QUrl::fromLocalFile("/n/ảnh cưới.JPG")}), true, "/n/ảnh cưới.JPG"});
  // Refused at the drop although a drag with such a link is let in, as the drag test below shows:
  // the URLs are examined when dropped.
  cases.push_back({"web links only", url_data({QUrl("https://example.com/a.jpg")}), false, ""});
  cases.push_back({"not a photo", url_data({QUrl::fromLocalFile("/n/notes.txt")}), false, ""});
  cases.push_back({"non-photos are skipped",
                   url_data({QUrl::fromLocalFile("/n/notes.txt"), QUrl::fromLocalFile("/n/2.png")}), true, "/n/2.png"});
  {
    auto both = private_data("/n/private.jpg");
    both->setUrls({QUrl::fromLocalFile("/n/url.jpg")});
    cases.push_back({"private type wins over URLs", std::move(both), true, "/n/private.jpg"});
  }
  for (const Case& c : cases) {
    cell(0).photo.clear();
    log.clear();
    EXPECT_EQ(drop(canvas, on(0), *c.data), c.accepted) << c.name;
    EXPECT_EQ(cell(0).photo, c.photo) << c.name;
    // A refused drop must leave no trace: not even the signal that announces a change may have
    // been sent.
    EXPECT_EQ(log.events.isEmpty(), !c.accepted) << c.name;
  }
}

// Entering is decided by the kind of data, so a web link passes and plain text does not. Moving
// then tracks the cell under the pointer.
TEST_F(Input, DragEnterMoveAndLeave) {
  const auto photos_data = private_data("/n/1.jpg");
  auto text_only = std::make_unique<QMimeData>();
  text_only->setText("hello");
  EXPECT_TRUE(drag_enter(canvas, on(0), *photos_data));
  EXPECT_TRUE(drag_enter(canvas, on(0), *url_data({QUrl("https://example.com/")})));
  EXPECT_FALSE(drag_enter(canvas, on(0), *text_only));

  QDragMoveEvent over(on(2).toPoint(), Qt::CopyAction, photos_data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&canvas, &over);
  EXPECT_TRUE(over.isAccepted());
  EXPECT_EQ(canvas._drop_hover, cell(2).id);
  // Still inside the widget but on no cell: the drag stays accepted while the hover mark goes.
  QDragMoveEvent between({10, 10}, Qt::CopyAction, photos_data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&canvas, &between);
  EXPECT_TRUE(between.isAccepted());
  EXPECT_FALSE(canvas._drop_hover);
  // Sets the hover mark again, so that the leave event has something to clear.
  QApplication::sendEvent(&canvas, &over);
  QDragLeaveEvent leave;
  QApplication::sendEvent(&canvas, &leave);
  EXPECT_FALSE(canvas._drop_hover);
  EXPECT_TRUE(log.events.isEmpty());
}

}  // namespace
