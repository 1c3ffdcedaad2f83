// The canvas's cached layer (ground, background and cells kept between
// paints): after every kind of change the painted pixels equal those of a
// canvas that draws every cell on each paint, on opaque and premultiplied
// targets, and the layer is kept when only marks, texts or overlays change.
#include "canvaskit.h"
#include "testkit/fixtures.h"

#include <QPainter>

#include <gtest/gtest.h>

using pagewright::SpreadCanvas;

namespace {

// The target format is a parameter because the layer depends on it. Both canvases start from the
// same magenta, so pixels that neither paints compare equal.
QImage painted(SpreadCanvas& canvas, QImage::Format format) {
  QImage img(canvas.size(), format);
  img.fill(Qt::magenta);
  canvas.render(&img);
  return img;
}

// Two canvases share one project and one face log and differ in whether they keep a layer. A
// change to the project reaches both at once, so any difference in pixels comes from the caching.
struct Layered : ::testing::Test {
  fixtures::TempDir dir;
  std::shared_ptr<canvaskit::FaceLog> log = std::make_shared<canvaskit::FaceLog>();
  project::Project prj = canvaskit::plain_project();
  SpreadCanvas canvas{canvaskit::services(log)};
  SpreadCanvas direct{canvaskit::services(log)};  // paints every cell itself
  QString missing;
  // Target formats compared; each format has a layer of its own.
  std::vector<QImage::Format> formats{QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied};

  void SetUp() override {
    log->dpi_answer = 180;  // amber badges on every photo
    direct.layer_cache = false;
    for (SpreadCanvas* c : {&canvas, &direct}) {
      c->resize(449, 301);  // view rectangle at a fractional height and top
      c->set_project(&prj);
    }
    // The opaque area is off centre, with 4 pixels free on the left and 6 on the right, so a
    // shifted or mirrored mask changes the picture.
    QImage shape(40, 40, QImage::Format_RGBA8888);
    shape.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the drawing is finished before the image
    // is saved.
    QPainter(&shape).fillRect(QRect(4, 4, 30, 24), Qt::white);
    const QString shape_path = dir.file("shape.png");
    ASSERT_TRUE(shape.save(shape_path));
    // Two-coloured halves make panning and mirroring visible, which a flat colour would hide.
    const QString rb = canvaskit::write_photo(dir.file("rb.png"), 300, 200, Qt::red, QColor(Qt::blue));
    const QString green = canvaskit::write_photo(dir.file("g.png"), 200, 300, Qt::green, QColor(Qt::yellow));
    // No file is written under this path here; a later test creates it to let the photo turn up.
    missing = dir.file("later.png");

    project::Spread& s = prj.spreads[0];
    s.gap = 0.02;
    s.margin = 0.03;
    s.radius = 0.1;
    s.layers = {jsonio::Json{{"x", 0}, {"y", 0.8}, {"w", 1}, {"h", 0.2}, {"color", "#c0a060"}, {"opacity", 0.5}}};
    project::Cell flipped(0.5, 0, 0.25, 0.5, green), shaped(0.75, 0, 0.25, 0.5, rb), fixed(0.5, 0.5, 0.25, 0.5);
    flipped.flip = true;
    shaped.mask = shape_path;
    fixed.fixed = true;
    // Tests address these by index: 0 is the large photo on the left, 1 the mirrored one, 2 the
    // masked one, 3 the empty fixed frame and 4 the cell with the missing file.
    s.cells = {project::Cell(0, 0, 0.5, 1, rb), flipped, shaped, fixed, project::Cell(0.75, 0.5, 0.25, 0.5, missing)};
    project::TextItem names("Mai & Nam", 0.3, 0.3), plain("12 · 12 · 2026", 0.7, 0.9);
    names.size = 0.12;
    plain.shadow = false;
    plain.color = "#203040";
    s.texts = {names, plain};
  }

  project::Spread& s() { return prj.spreads[0]; }

  // The same view state on the direct canvas, then both paints compared.
  void expect_same(const std::string& what) {
    // Selection, hover, drag state, size and font belong to each canvas and not to the project. A
    // new view field that affects painting has to be copied here as well, or the comparison fails
    // for the wrong reason.
    direct.idx = canvas.idx;
    direct.sel_cell = canvas.sel_cell;
    direct.sel_text = canvas.sel_text;
    direct._drop_hover = canvas._drop_hover;
    direct._drag_target = canvas._drag_target;
    direct.show_guides = canvas.show_guides;
    direct._mode = canvas._mode;
    direct._press = canvas._press;
    direct.resize(canvas.size());
    direct.setFont(canvas.font());
    for (QImage::Format f : formats) {
      const QImage a = painted(canvas, f), b = painted(direct, f);
      ASSERT_EQ(a.size(), b.size()) << what;
      EXPECT_TRUE(a == b) << what << " (format " << int(f) << ")";
    }
  }
  // QImage changes its cache key when its pixels are altered or another image takes its place, so
  // an equal key means that the layer was kept. Zero stands for no layer yet.
  qint64 layer_key() const { return canvas._layer ? canvas._layer->image.cacheKey() : 0; }
  void run_marks_texts_and_overlays();
};

TEST_F(Layered, MarksTextsAndOverlaysDrawOverTheKeptLayer) {
  for (QImage::Format f : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
    // One format per run, so that layer_key() describes the same target from the first paint to
    // the last.
    formats = {f};
    run_marks_texts_and_overlays();
  }
}

void Layered::run_marks_texts_and_overlays() {
  // Restored at the end, because the second format runs on the same fixture and needs the texts
  // back in place.
  const project::Spread before = s();
  expect_same("first paint");
  const qint64 first = layer_key();
  ASSERT_NE(first, 0);
  EXPECT_EQ(canvas._layer->image.size(), canvas.size());

  canvas.sel_cell = s().cells[0].id;
  expect_same("cell selected");
  canvas.sel_cell = s().cells[2].id;
  expect_same("shaped cell selected");
  canvas.sel_cell.reset();
  canvas.sel_text = s().texts[0].id;
  expect_same("text selected");
  canvas._drop_hover = s().cells[3].id;
  expect_same("drop hover on an empty frame");
  canvas._drop_hover.reset();
  // Puts the canvas in the middle of a swap by hand: cell 0 was pressed, the pointer is at (200,
  // 150) and cell 1 is the target. The three fields are reset together afterwards.
  canvas._drag_target = s().cells[1].id;
  canvas._mode = SpreadCanvas::Mode::swap;
  canvas._press = SpreadCanvas::Press{};
  canvas._press->cell = s().cells[0].id;
  canvas._press->cur = QPointF(200, 150);
  expect_same("swap target");
  canvas._drag_target.reset();
  canvas._mode = SpreadCanvas::Mode::none;
  canvas._press.reset();
  // Each step must also restore what lay under the old text position, which the kept layer
  // supplies.
  for (int i = 0; i < 4; ++i) {
    s().texts[0].x += 0.07;
    s().texts[1].y -= 0.05;
    expect_same("texts moved " + std::to_string(i));
  }
  s().texts[1].hidden = true;
  expect_same("text hidden");
  canvas.show_guides = false;
  expect_same("no spine guide");
  EXPECT_EQ(layer_key(), first);  // none of these drew the cells again
  s() = before;
  canvas.show_guides = true;
}

TEST_F(Layered, CellAndViewChangesDrawTheLayerAgain) {
  expect_same("first paint");
  qint64 last = layer_key();
  // Compares pixels first, since that paint is what renews the layer, and then takes the new key
  // as the base for the next step.
  auto changed = [&](const std::string& what) {
    expect_same(what);
    EXPECT_NE(layer_key(), last) << what;
    last = layer_key();
  };
  s().cells[0].zoom = 1.6;
  changed("zoomed");
  for (double ox : {-0.6, 0.1, 0.9}) {
    s().cells[0].ox = ox;
    s().cells[0].oy = -ox / 2;
    changed("panned to " + std::to_string(ox));
  }
  s().cells[1].flip = false;
  changed("mirror off");
  s().radius = 0.3;
  changed("corner radius");
  log->dpi_answer = 120;
  // Emptied on both canvases, or the remembered 180 would hide the new answer of 120 and the
  // badges would stay amber.
  canvas._dpi_cache = pagewright::ClearingMap<SpreadCanvas::DpiKey, double>(SpreadCanvas::DPI_LIMIT);
  direct._dpi_cache = pagewright::ClearingMap<SpreadCanvas::DpiKey, double>(SpreadCanvas::DPI_LIMIT);
  changed("red badges");
  // Nothing in the project changes here; the appearing file alone has to make the kept layer
  // outdated.
  canvaskit::write_photo(missing, 100, 100, Qt::cyan);  // the missing photo turns up
  changed("photo found");
  s().bg = "#405020";
  changed("background colour");
  // Resizing one canvas is enough: expect_same brings the other to the same size, and likewise to
  // the same font.
  canvas.resize(640, 380);
  changed("resized");
  QFont f = canvas.font();
  f.setPixelSize(17);
  canvas.setFont(f);
  changed("font");
}

TEST_F(Layered, MarkedCellsTouchingLaterCellsAreDrawnInOrder) {
  s().gap = 0;  // neighbours share their edges
  s().margin = 0;
  expect_same("touching cells");
  // Marks each cell in turn together with its successor, wrapping from cell 4 to cell 0. With
  // shared edges, the outline of a marked cell meets neighbours that are drawn after it.
  for (std::size_t i = 0; i < s().cells.size(); ++i) {
    canvas.sel_cell = s().cells[i].id;
    canvas._drop_hover = s().cells[(i + 1) % s().cells.size()].id;
    expect_same("selected " + std::to_string(i));
  }
  // An overlapping later frame lies over the selection outline.
  s().cells.push_back(project::Cell(0.3, 0.2, 0.4, 0.4, s().cells[0].photo));
  // The added frame covers x 0.3 to 0.7 and so overlaps cell 0, which ends at 0.5. Being last in
  // the list, it is drawn on top.
  canvas.sel_cell = s().cells[0].id;
  expect_same("overlapped selection");
}

}  // namespace
