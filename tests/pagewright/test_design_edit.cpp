// The design tab's editing concerns: layout suggestions, the properties
// panel and spread style, the album size, texts, quotes, the album-wide text
// actions and the edits of the selected text.
#include "canvaskit.h"
#include "pagewright/design_props.h"
#include "pagewright/design_suggest.h"
#include "pagewright/designtab.h"
#include "piecetray/piecetray.h"
#include "quotes/quotes.h"
#include "render/render.h"
#include "testkit/fontkit.h"
#include "wordbox/wordbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using pagewright::DesignTab;
using project::Cell;
using project::Project;
using project::Spread;
using project::TextItem;

// A tab bound to a project held here, with fake dialogs; counts snapshots,
// changes and messages.
struct Desk {
  // The tab reaches the project through a callback that returns a reference, so a test can replace
  // the spreads without building a new tab. Members are destroyed in reverse order, so the tab
  // goes before the project and the counters its callbacks write to.
  Project project;
  int snapshots = 0;
  QStringList informed;
  // An empty optional plays the cancelled dialog.
  std::optional<QString> typed;        // what the text input dialog answers
  QString offered;                     // the start text it was given
  std::optional<QColor> colour;        // what the colour dialog answers
  int colour_asked = 0;
  std::unique_ptr<DesignTab> tab;
  // Declared after the tab it listens to, so it is destroyed first.
  std::unique_ptr<QSignalSpy> changes;
  QTemporaryDir dir;

  // The callbacks capture this, so a Desk has to stay at the address where it was built. The fakes
  // go into the services before the tab is made from them.
  Desk() {
    pagewright::DesignServices s;
    s.canvas = canvaskit::services(std::make_shared<canvaskit::FaceLog>());
    s.prompts.information = [this](QWidget*, const QString& title, const QString& text) {
      informed << title + ": " + text;
    };
    s.prompts.input_text = [this](QWidget*, const QString&, const QString&, const QString& text) {
      offered = text;
      return typed;
    };
    s.prompts.pick_color = [this](QWidget*, const QString&, const QColor&) {
      ++colour_asked;
      return colour;
    };
    // The quote catalogue is empty: no entries and a single genre, so tests pass their own quote
    // text.
    s.catalog.count = [] { return 0; };
    s.catalog.genres = [] { return std::vector<std::pair<QString, QString>>{{"all", "Tất cả"}}; };
    tab = std::make_unique<DesignTab>([this]() -> Project& { return project; }, [this] { ++snapshots; }, s);
    changes = std::make_unique<QSignalSpy>(tab.get(), &DesignTab::project_changed);
  }
  // A photo of w × h pixels.
  QString photo(const QString& name, int w, int h) {
    // One flat colour is enough, as the tests depend on the pixel size and the path. The .jpg
    // ending makes QImage pick the format.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(120, 140, 160));
    const QString path = dir.filePath(name + ".jpg");
    img.save(path);
    return path;
  }
  // Counting starts after the load, so whatever loading itself reports does not show up in a
  // test's numbers.
  void open(std::vector<Spread> spreads, int idx = 0) {
    project.spreads = std::move(spreads);
    tab->load_project(idx);
    reset();
  }
  // Clears what the tab has reported, but leaves the prepared dialog answers and the last offered
  // text as they are.
  void reset() {
    snapshots = 0;
    changes->clear();
    informed.clear();
  }
  // Dereferences the canvas's current spread, so a spread must be open. Take the reference anew
  // after opening another one.
  Spread& sp() { return *tab->canvas->spread(); }
};

Spread spread_of(std::vector<Cell> cells) { return Spread(std::move(cells)); }

}  // namespace

// ---------------------------------------------------------------- suggestions

TEST(DesignSuggest, EveryLayoutHoldsTheSpreadsPhotos) {
  // Each round has its own Desk, so snapshots and seed start afresh. The n photos stand side by
  // side in columns 1/n wide; for n = 4 they begin at 0, 0.25, 0.5 and 0.75.
  for (int n = 1; n <= 8; ++n) {
    Desk d;
    std::vector<Cell> cells;
    for (int i = 0; i < n; ++i) cells.emplace_back(i / double(n), 0, 1.0 / n, 1, d.photo(QString::number(i), 300, 200));
    d.open({spread_of(cells)});
    d.tab->refresh_suggestions();
    ASSERT_FALSE(d.tab->_suggestions.empty()) << n;
    EXPECT_LE(d.tab->_suggestions.size(), 16u);
    EXPECT_EQ(d.tab->layout_list->count(), int(d.tab->_suggestions.size()));
    // One frame for each photo: fewer would lose photos, more would leave holes.
    for (const auto& L : d.tab->_suggestions) EXPECT_EQ(L.rects.size(), std::size_t(n)) << n;
    EXPECT_EQ(d.tab->layout_list->item(0)->text(), QString::fromStdString(d.tab->_suggestions[0].name));
    // Applies the last suggestion rather than the first, so a lower-ranked layout is tried too.
    d.tab->_apply_layout_item(d.tab->layout_list->item(d.tab->layout_list->count() - 1));
    EXPECT_EQ(d.snapshots, 1);
    // A layout may hand the photos to its frames in another order, so both lists are sorted first.
    // Equal lists then mean that no photo was lost or doubled.
    QStringList now = d.sp().photos(), before;
    for (const Cell& c : cells) before << c.photo;
    now.sort();
    before.sort();
    EXPECT_EQ(now, before) << n;
  }
}

TEST(DesignSuggest, AnEmptySpreadGetsPlaceholderFramesAndGreyPictures) {
  // The aspects are width over height, so 0.667 is an upright frame and 1.5 a landscape one. Four
  // frames give upright, two landscape, upright.
  EXPECT_EQ(pagewright::suggest::placeholder_aspects(4), (std::vector<double>{0.667, 1.5, 1.5, 0.667}));
  EXPECT_EQ(pagewright::suggest::placeholder_aspects(1), (std::vector<double>{0.667}));
  Desk d;
  d.open({Spread()});
  // Without photos to count, the number of frames comes from this spin box.
  d.tab->n_cells->setValue(4);
  d.tab->refresh_suggestions();
  ASSERT_FALSE(d.tab->_suggestions.empty());
  const auto& L = d.tab->_suggestions[0];
  EXPECT_EQ(L.rects.size(), 4u);
  // The thumbnail lookup returns a null pixmap, so the frames are filled with plain grey. At
  // aspect 2.0 the picture is 140 wide and 140 / 2 = 70 high.
  const QImage pic = pagewright::suggest::picture(L, 2.0, {}, [](const QString&) { return QPixmap(); }).toImage();
  EXPECT_EQ(pic.size(), QSize(140, 70));
  const auto& r = L.rects[0];
  // Rects are fractions of the spread. The middle of the first frame, times 140 and 70, gives a
  // pixel well inside the fill and away from its edges.
  EXPECT_EQ(pic.pixelColor(int((r.x + r.w / 2) * 140), int((r.y + r.h / 2) * 70)), QColor("#a9a49a"));
  d.tab->_apply_layout_item(d.tab->layout_list->item(0));
  ASSERT_EQ(d.sp().cells.size(), 4u);
  for (const Cell& c : d.sp().cells) EXPECT_TRUE(c.photo.isEmpty());
  EXPECT_EQ(d.snapshots, 1);

  // The spread now holds four empty frames, yet the suggestions have one: empty frames do not
  // count as photos, so the spin box still decides.
  d.tab->n_cells->setValue(1);
  d.tab->refresh_suggestions();
  EXPECT_EQ(d.tab->_suggestions[0].rects.size(), 1u);
}

TEST(DesignSuggest, PicturesFollowTheAlbumAspect) {
  // A single frame covering the whole spread, so the middle column shows grey wherever nothing is
  // drawn over it.
  layouts::Layout L{{{0, 0, 1, 1}}, {0}, 0, "x"};
  const auto none = [](const QString&) { return QPixmap(); };
  const QImage wide = pagewright::suggest::picture(L, 2.0, {}, none).toImage();
  const QImage square = pagewright::suggest::picture(L, 1.0, {}, none).toImage();
  EXPECT_EQ(wide.size(), QSize(140, 70));
  EXPECT_EQ(square.size(), QSize(140, 140));
  // Counts the pixels in column 70, the middle of a picture 140 wide, that differ from the frame
  // grey. The top and bottom rows are left out so that the frame's edge is not counted.
  const auto dashed = [](const QImage& img) {
    int dark = 0;
    for (int y = 1; y < img.height() - 1; ++y) dark += img.pixelColor(70, y) != QColor("#a9a49a");
    return dark;
  };
  EXPECT_GT(dashed(wide), 10);  // the spine's dashes
  EXPECT_EQ(dashed(square), 0);
  // A cached thumbnail is drawn into its frame.
  QPixmap red(60, 40);
  red.fill(Qt::red);
  const QImage drawn =
      pagewright::suggest::picture(L, 2.0, {"/a.jpg"}, [&](const QString&) { return red; }).toImage();
  // Pixel (30, 35) lies in the left half at mid-height, clear of the spine at x = 70, so it shows
  // the thumbnail alone.
  EXPECT_EQ(drawn.pixelColor(30, 35), QColor(Qt::red));
}

TEST(DesignSuggest, AStaleListIsRefusedAndMadeAnew) {
  Desk d;
  d.open({Spread()});
  d.tab->n_cells->setValue(4);
  d.tab->refresh_suggestions();
  ASSERT_EQ(d.tab->_suggestions[0].rects.size(), 4u);
  // Three photos arrive before the list is refreshed.
  for (int i = 0; i < 3; ++i) d.sp().cells.emplace_back(i / 3.0, 0, 1 / 3.0, 1, d.photo(QString::number(i), 200, 300));
  // The item still describes four frames while the spread has three photos. Applying it would not
  // fit, so the tab leaves the spread alone and takes no snapshot.
  d.tab->_apply_layout_item(d.tab->layout_list->item(0));
  EXPECT_EQ(d.snapshots, 0);
  EXPECT_EQ(d.sp().cells.size(), 3u);
  EXPECT_EQ(d.tab->_suggestions[0].rects.size(), 3u);  // the list was made anew
}

// Five frames, three of them with photos. The suggestions are made for the three photos, and
// applying one removes the two empty frames.
TEST(DesignSuggest, ApplyingDropsEmptyFramesKeepsTheTextSelection) {
  Desk d;
  std::vector<Cell> cells;
  for (int i = 0; i < 3; ++i) cells.emplace_back(i * 0.2, 0, 0.2, 1, d.photo(QString::number(i), 300, 200));
  cells.emplace_back(0.6, 0, 0.2, 1);
  cells.emplace_back(0.8, 0, 0.2, 1);
  Spread s = spread_of(cells);
  s.texts.emplace_back("Chữ", 0.5, 0.5);
  d.open({s});
  d.tab->canvas->sel_text = d.sp().texts[0].id;
  d.tab->canvas->sel_cell = d.sp().cells[0].id;
  d.tab->refresh_suggestions();
  d.tab->_apply_layout_item(d.tab->layout_list->item(0));
  EXPECT_EQ(d.sp().cells.size(), 3u);
  for (const Cell& c : d.sp().cells) EXPECT_FALSE(c.photo.isEmpty());
  EXPECT_EQ(d.tab->canvas->sel_text, d.sp().texts[0].id);
  // The frames were laid out anew, so the cell selection is dropped, while the text was not
  // touched and stays selected.
  EXPECT_FALSE(d.tab->canvas->sel_cell.has_value());
  EXPECT_EQ(d.changes->count(), 1);
}

TEST(DesignSuggest, RematchSwapsMismatchedPhotosAndNeedsTwo) {
  Desk d;
  const QString tall = d.photo("tall", 200, 400), wide = d.photo("wide", 400, 200);
  Cell a(0, 0, 0.6, 0.5, tall);  // wide frame (aspect 2.4 on a 60 × 30 album)
  // 0.2 × 60 = 12 cm by 30 cm gives aspect 0.4, but the photo is 400 × 200, aspect 2. The other
  // frame has the opposite mismatch, so a swap improves both.
  Cell b(0.6, 0, 0.2, 1, wide);  // tall frame
  a.zoom = 2;
  d.open({spread_of({a, b})});
  d.tab->rematch();
  EXPECT_EQ(d.sp().cells[0].photo, wide);
  EXPECT_EQ(d.sp().cells[1].photo, tall);
  // The zoom of 2 was set for the photo that left, so the new one starts at 1.
  EXPECT_DOUBLE_EQ(d.sp().cells[0].zoom, 1.0);
  EXPECT_EQ(d.snapshots, 1);

  // A photo and an empty frame: with fewer than two photos there is nothing to exchange, and no
  // snapshot is taken.
  d.open({spread_of({Cell(0, 0, 1, 1, tall), Cell(0, 0, 1, 1)})});
  d.tab->rematch();
  EXPECT_EQ(d.snapshots, 0);
}

TEST(DesignSuggest, NextLayoutsRaisesTheSeedAndRefreshesAtOnce) {
  Desk d;
  d.open({spread_of({Cell(0, 0, 1, 1, d.photo("a", 300, 200)), Cell(0, 0, 1, 1, d.photo("b", 300, 200))})});
  // The list is checked right after the click, with no event loop run in between, so the refresh
  // cannot wait for a timer.
  d.tab->button_for("next_layouts")->click();
  EXPECT_GT(d.tab->layout_list->count(), 0);
  d.tab->button_for("next_layouts")->click();
  EXPECT_EQ(d.tab->layout_seed, 2);
  // Browsing suggestions changes the list and not the project, so there is nothing to undo.
  EXPECT_EQ(d.snapshots, 0);
}

// ---------------------------------------------------------------- properties

TEST(DesignProps, RefillShowsTheModelAndWritesNothingBack) {
  Desk d;
  Spread s = spread_of({Cell(0, 0, 0.5, 1, "/a.jpg"), Cell(0.5, 0, 0.5, 1)});
  s.gap = 0.008;
  s.margin = 0.03;
  TextItem t("Xin chào", 0.5, 0.5);
  t.opacity = 0.29;
  t.bold = true;
  t.align = "left";
  s.texts.push_back(t);
  TextItem art(QString(), 0.5, 0.5);
  art.png = "/chu/a.png";
  art.png_w = 0.3;
  s.texts.push_back(art);
  d.open({s});
  // Gap and margin are shown in thousandths: 0.008 becomes 8 and 0.03 becomes 30.
  EXPECT_EQ(d.tab->gap->value(), 8);
  EXPECT_EQ(d.tab->margin->value(), 30);

  d.tab->canvas->sel_text = d.sp().texts[0].id;
  d.tab->_sel_changed();
  // In floating point 0.29 × 100 falls just below 29 and is cut down to 28. The slider therefore
  // cannot show the stored value exactly, which makes any write-back visible in the opacity check
  // further down.
  EXPECT_EQ(d.tab->t_opacity->value(), 28);
  EXPECT_TRUE(d.tab->t_bold->isChecked());
  // The combo shows a Vietnamese label and keeps the model's value as item data. Code that needs
  // the value has to read the data, not the text.
  EXPECT_EQ(d.tab->t_align->currentText(), "Trái");
  EXPECT_EQ(d.tab->t_align->currentData().toString(), "left");
  EXPECT_EQ(d.tab->t_text->toPlainText(), "Xin chào");
  EXPECT_TRUE(d.tab->t_text->isEnabled());
  EXPECT_DOUBLE_EQ(d.sp().texts[0].opacity, 0.29);
  d.tab->canvas->sel_text = d.sp().texts[1].id;
  d.tab->_sel_changed();
  // For an image the size slider shows its width in thousandths, so 0.3 gives 300.
  EXPECT_EQ(d.tab->t_size->value(), 300);

  // Zoom works on a photo, so it is enabled only while the selected frame has one.
  d.tab->canvas->sel_cell = d.sp().cells[1].id;  // an empty frame
  d.tab->_sel_changed();
  EXPECT_FALSE(d.tab->zoom->isEnabled());
  d.tab->canvas->sel_cell = d.sp().cells[0].id;
  d.tab->_sel_changed();
  EXPECT_TRUE(d.tab->zoom->isEnabled());
  // Four selection changes have refilled the widgets by now. A refill that let its signals through
  // would show up in one of these counts.
  EXPECT_EQ(d.snapshots, 0);
  EXPECT_EQ(d.changes->count(), 0);

  // Now the widgets are moved as a user would. Margin is divided by 1000 and zoom by 100, so 45
  // gives 0.045 and 250 gives 2.5. Each emits one change but takes no snapshot by itself.
  d.tab->margin->setValue(45);
  EXPECT_DOUBLE_EQ(d.sp().margin, 0.045);
  d.tab->zoom->setValue(250);
  EXPECT_DOUBLE_EQ(d.sp().cells[0].zoom, 2.5);
  EXPECT_EQ(d.snapshots, 0);
  EXPECT_EQ(d.changes->count(), 2);
}

TEST(DesignProps, ColourButtonsTakeInkByLightness) {
  struct Case {
    QString colour, ink;
  };
  // The two middle greys pin the limit: 0x80 = 128 still gets white ink, 0x81 = 129 gets black. A
  // string that names no colour gets white ink and goes into the style unchanged.
  const Case cases[] = {{"#ffffff", "#000"}, {"#333333", "#fff"}, {"#808080", "#fff"}, {"#818181", "#000"},
                        {"không màu", "#fff"}};
  for (const Case& c : cases)
    EXPECT_EQ(pagewright::props::color_style(c.colour), "background:" + c.colour + "; color:" + c.ink + ";");
}

TEST(DesignProps, BackgroundsAndTheStyleForEverySpread) {
  Desk d;
  std::vector<Spread> all(10);
  for (int i = 0; i < 10; ++i) all[i].bg_photo = QString("/nen/%1.jpg").arg(i);
  // Spread 3 has no background photo, which the clearing step needs later.
  all[3].bg_photo.clear();
  d.open(all, 2);
  d.sp().gap = 0.02;
  d.sp().radius = 0.4;
  d.sp().bg = "#112233";
  // One snapshot covers the change to all ten spreads, so a single undo can bring them back
  // together.
  d.tab->button_for("apply_style_all")->click();
  EXPECT_EQ(d.snapshots, 1);
  for (int i = 0; i < 10; ++i) {
    EXPECT_DOUBLE_EQ(d.project.spreads[i].gap, 0.02);
    EXPECT_DOUBLE_EQ(d.project.spreads[i].radius, 0.4);
    EXPECT_EQ(d.project.spreads[i].bg, "#112233");
  }
  // The background photo is not part of the shared style: spread 5 keeps its own instead of taking
  // that of spread 2.
  EXPECT_EQ(d.project.spreads[5].bg_photo, "/nen/5.jpg");

  d.tab->goto_(3);
  d.reset();
  // There is no background photo to clear here, so no snapshot is taken for a step that would
  // change nothing.
  d.tab->clear_bg_photo();
  EXPECT_EQ(d.snapshots, 0);
  d.tab->bg_from_photo();  // nothing selected in the tray
  EXPECT_EQ(d.informed, QStringList({"Orvan Album: Chọn một ảnh trong khay để làm nền."}));
  d.colour.reset();
  d.tab->pick_bg();
  EXPECT_EQ(d.snapshots, 0);
  d.colour = QColor("#ABCDEF");
  d.tab->pick_bg();
  // The colour is stored in lower case, as QColor::name() writes it, whatever case it was given
  // in.
  EXPECT_EQ(d.sp().bg, "#abcdef");
  EXPECT_EQ(d.snapshots, 1);
}

// ---------------------------------------------------------------- album size and resolution

TEST(DesignSize, TypedSizesAreParsedAndBounded) {
  using K = pagewright::props::SizeInput;
  struct Case {
    QString text;
    K::Kind kind;
    double w, h;
  };
  // A comma counts as the decimal sign, x may be a capital, and spaces around the numbers are
  // ignored. Text that does not split into two numbers is unreadable. Zero, negative, huge,
  // infinite and NaN values do read as numbers and are therefore out of range.
  const Case cases[] = {
      {"60x30", K::ok, 60, 30},          {"60,5x30", K::ok, 60.5, 30},     {"50,5X25", K::ok, 50.5, 25},
      {" 60 X 30 ", K::ok, 60, 30},      {"60x30x2", K::unreadable, 0, 0}, {"60*30", K::unreadable, 0, 0},
      {"", K::unreadable, 0, 0},         {"ax30", K::unreadable, 0, 0},    {"0x30", K::out_of_range, 0, 0},
      {"-60x30", K::out_of_range, 0, 0}, {"inf x 30", K::out_of_range, 0, 0},
      {"100000x500", K::out_of_range, 0, 0}, {"nan x 30", K::out_of_range, 0, 0}};
  for (const Case& c : cases) {
    const K in = pagewright::props::parse_size(c.text);
    EXPECT_EQ(in.kind, c.kind) << c.text.toStdString();
    // Width and height mean something only for a size that was accepted.
    if (c.kind == K::ok) {
      EXPECT_DOUBLE_EQ(in.w, c.w);
      EXPECT_DOUBLE_EQ(in.h, c.h);
    }
  }
}

TEST(DesignSize, TheSizeComboWritesTheAlbumSize) {
  struct Case {
    std::optional<QString> typed;
    double w, h;
    int snapshots;
    bool message;
  };
  // Only an out-of-range size brings a message. Unreadable text and a cancelled dialog leave the
  // album at 60.5 × 30 in silence.
  const Case cases[] = {{"50,5X25", 50.5, 25, 1, false}, {"60x30x2", 60.5, 30, 0, false},
                        {"60*30", 60.5, 30, 0, false},   {"", 60.5, 30, 0, false},
                        {std::nullopt, 60.5, 30, 0, false}, {"0x30", 60.5, 30, 0, true},
                        {"-60x30", 60.5, 30, 0, true},   {"inf x 30", 60.5, 30, 0, true},
                        {"100000x500", 60.5, 30, 0, true}};
  for (const Case& c : cases) {
    Desk d;
    d.project.width_cm = 60.5;
    d.project.height_cm = 30;
    d.open({Spread()});
    d.typed = c.typed;
    const int custom = d.tab->size_combo->count() - 1;
    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so the signal is
    // invoked directly. The last entry is the one that asks for a typed size.
    QMetaObject::invokeMethod(d.tab->size_combo, "activated", Q_ARG(int, custom));
    // The dialog starts from the present size, written with a point even though a comma is
    // accepted as input.
    EXPECT_EQ(d.offered, "60.5x30");
    EXPECT_DOUBLE_EQ(d.project.width_cm, c.w) << c.typed.value_or("-").toStdString();
    EXPECT_DOUBLE_EQ(d.project.height_cm, c.h);
    EXPECT_EQ(d.snapshots, c.snapshots);
    EXPECT_EQ(d.changes->count(), c.snapshots);
    EXPECT_EQ(d.informed.size(), c.message ? 1 : 0) << c.typed.value_or("-").toStdString();
  }
  // A named size, even the one shown, takes a snapshot; the resolution none.
  Desk d;
  d.open({Spread()});
  const auto& [label, wh] = project::ALBUM_SIZES()[1];
  d.tab->_size_changed(1);
  EXPECT_DOUBLE_EQ(d.project.width_cm, wh.first);
  EXPECT_EQ(d.snapshots, 1);
  d.tab->load_project(0);
  d.reset();
  d.tab->dpi->setValue(240);
  EXPECT_EQ(d.project.dpi, 240);
  EXPECT_EQ(d.snapshots, 0);
  EXPECT_EQ(d.changes->count(), 1);
  // Still empty, as neither the named size nor the resolution opened the text dialog.
  EXPECT_EQ(d.offered, QString());
}

// ---------------------------------------------------------------- texts and quotes

TEST(DesignTexts, NewTextsTakeTheFirstPreferredScriptFont) {
  struct Case {
    std::vector<std::pair<QString, QString>> fonts;
    QString want;
  };
  // The first two cases hold the same fonts in opposite order and give the same face, so the order
  // of preference decides and not that of the font list. Case is ignored, but the whole name must
  // match: segoescx is not segoesc, and the font stays empty.
  const Case cases[] = {
      {{{"SVN-Aaron Script", "/f/aaron.ttf"}, {"segoesc", "/f/segoesc.ttf"}}, "/f/aaron.ttf"},
      {{{"segoesc", "/f/segoesc.ttf"}, {"SVN-Aaron Script", "/f/aaron.ttf"}}, "/f/aaron.ttf"},
      {{{"SEGOESC", "/f/upper.ttf"}}, "/f/upper.ttf"},
      {{{"segoescx", "/f/x.ttf"}, {"Arial", "/f/arial.ttf"}}, ""},
  };
  for (const Case& c : cases) {
    Desk d;
    d.tab->fonts = c.fonts;
    d.open({Spread()});
    d.tab->add_text();
    const TextItem& t = d.sp().texts.back();
    EXPECT_EQ(t.font, c.want);
    EXPECT_EQ(t.text, "Our Wedding Day");
    EXPECT_DOUBLE_EQ(t.x, 0.75);
    EXPECT_DOUBLE_EQ(t.y, 0.85);
    EXPECT_DOUBLE_EQ(t.size, 0.07);
    EXPECT_EQ(d.tab->canvas->sel_text, t.id);
    EXPECT_EQ(d.snapshots, 1);
  }
}

TEST(DesignTexts, TextArtAndNothingWithoutASpread) {
  Desk d;
  d.tab->load_project(0);
  // With no spread open, both ways of adding return without a snapshot.
  d.tab->add_text();
  QListWidgetItem item("a");
  // The picture's path travels in the item's user data; the visible label plays no part.
  item.setData(Qt::UserRole, "/chu/love.png");
  d.tab->add_text_png(&item);
  EXPECT_EQ(d.snapshots, 0);

  d.open({Spread()});
  d.tab->add_text_png(&item);
  const TextItem& t = d.sp().texts.back();
  EXPECT_EQ(t.png, "/chu/love.png");
  EXPECT_TRUE(t.text.isEmpty());
  EXPECT_FALSE(t.shadow);
  EXPECT_DOUBLE_EQ(t.png_w, 0.3);
  EXPECT_DOUBLE_EQ(t.y, 0.5);
  EXPECT_EQ(d.snapshots, 1);
  EXPECT_EQ(d.changes->count(), 1);
}

TEST(DesignQuotes, FreeQuotesLandClearOfPhotosAndTheSpine) {
  Desk d;
  d.project.bride = "Thu Hà";
  d.project.groom = "Minh Quân";
  // The left page is one photo, the right page's upper half another.
  d.open({spread_of({Cell(0, 0, 0.5, 1, "/a.jpg"), Cell(0.5, 0, 0.5, 0.55, "/b.jpg")})});
  // Index 0 places the quote freely on the spread, index 1 on the selected photo.
  d.tab->q_where->setCurrentIndex(0);
  // The two marks in braces are replaced by the names of bride and groom on insertion.
  const QString raw = "{co_dau} & {chu_re}\nMãi bên nhau";
  d.tab->insert_quote(raw);
  ASSERT_EQ(d.sp().texts.size(), 1u);
  const TextItem& t = d.sp().texts[0];
  EXPECT_TRUE(t.text.startsWith("Thu Hà & Minh Quân"));
  const int W = 1400, H = 700;
  // Asks the placement code's own test whether the text is clear of the photos, measured on a 1400
  // × 700 px spread with the album's 2:1 shape.
  EXPECT_TRUE(wordbox::_clear(t, wordbox::_cells_px(d.project, d.sp(), W, H), W, H, std::nullopt, true));
  const render::Box b = render::text_bbox(t, W, H);
  // The only room left is the right page below y = 0.55, so the text's box must begin beyond the
  // middle, x = 700.
  EXPECT_GT(b.x0, 700);  // right of the spine
  EXPECT_EQ(t.color, d.tab->q_color->currentData().toString());
  EXPECT_EQ(d.tab->canvas->sel_text, t.id);
  EXPECT_EQ(d.snapshots, 1);
}

TEST(DesignQuotes, PhotoQuotesShrinkIntoTheSelectedCell) {
  Desk d;
  d.open({spread_of({Cell(0.1, 0.1, 0.15, 0.3, "/a.jpg")})});
  d.tab->q_where->setCurrentIndex(1);
  QSignalSpy status(d.tab.get(), &DesignTab::status);
  // No frame is selected yet, so the quote is refused with a message and nothing is added.
  d.tab->insert_quote("Một đoạn thơ dài về tình yêu, về những ngày tháng bên nhau\nvà lời hứa mãi mãi");
  EXPECT_EQ(d.informed, QStringList({"Đoạn văn · thơ: Bấm chọn một khung ảnh trên tờ trước, rồi chèn lại."}));
  EXPECT_EQ(d.snapshots, 0);

  d.tab->canvas->sel_cell = d.sp().cells[0].id;
  d.tab->insert_quote("Một đoạn thơ dài về tình yêu, về những ngày tháng bên nhau\nvà lời hứa mãi mãi");
  ASSERT_EQ(d.sp().texts.size(), 1u);
  const TextItem& t = d.sp().texts[0];
  const Cell& c = d.sp().cells[0];
  // Centred on the frame: 0.1 + 0.15 / 2 = 0.175.
  EXPECT_DOUBLE_EQ(t.x, c.x + c.w / 2);
  EXPECT_EQ(t.color, "#ffffff");
  EXPECT_TRUE(t.shadow);
  // The frame is 0.15 × 1400 = 210 px wide, too narrow for these lines at the style's own size, so
  // the text must have been made smaller.
  EXPECT_LT(t.size, quotes::STYLES()[0].second.size);
  const int W = 1400, H = 700;
  const render::Box b = render::text_bbox(t, W, H);
  // The text ends at least 0.03 of the spread's height above the frame's foot: 0.1 + 0.3 - 0.03 =
  // 0.37. The small allowance absorbs rounding.
  EXPECT_LE(b.y1 / H, c.y + c.h - 0.03 + 1e-6);
  EXPECT_GE(b.x0 / W, c.x - 1e-6);
  EXPECT_LE(b.x1 / W, c.x + c.w + 1e-6);
  EXPECT_FALSE(d.tab->canvas->sel_cell.has_value());
  // A count of one also shows that the refused attempt sent no status.
  ASSERT_EQ(status.count(), 1);
  EXPECT_EQ(status[0][0].toString(), "Đã chèn đoạn văn lên ảnh.");

  d.tab->insert_quote(QString());
  EXPECT_EQ(d.informed.last(), "Orvan Album: Mở hoặc tạo một tờ trước.");
  EXPECT_EQ(d.snapshots, 1);
}

TEST(DesignQuotes, FontsAreFoundByExactNameIgnoringCase) {
  Desk d;
  // Two entries differ only in case, and the later one is found. The first name asked for is
  // absent, so the search moves on to the second. Part of a name is not enough: georgia does not
  // find Georgia Pro.
  d.tab->fonts = {{"UTM Bodoni", "/f/1.ttf"}, {"utm bodoni", "/f/2.ttf"}, {"Georgia Pro", "/f/g.ttf"}};
  EXPECT_EQ(d.tab->_font_named({"SVN-Times New Roman", "UTM BODONI"}), "/f/2.ttf");
  EXPECT_EQ(d.tab->_font_named({"georgia"}), "");
}

// On this machine's own fonts: new texts get the script face, and each quote
// style a face of its kind that draws every Vietnamese letter.
TEST(DesignQuotes, WindowsNamesFindInstalledFacesOfTheirKind) {
  // Made before the Desk and destroyed after it, so it lasts as long as the tab that uses the
  // fonts.
  fontkit::InstalledFonts installed;
  Desk d;
  const QString chorus = fontkit::InstalledFonts::face("texgyrechorus-mediumitalic");
  EXPECT_EQ(d.tab->_script_font(), chorus);
  const std::map<QString, QString> want = {{"Thư pháp mềm", "texgyrechorus-mediumitalic"},
                                           {"Serif thanh lịch", "CharisSIL-Regular"},
                                           {"Sans hiện đại", "OpenSans-Light"}};
  // With equal sizes and the lookup by name below, a style that is added or renamed fails here
  // until its expected face is listed.
  ASSERT_EQ(quotes::STYLES().size(), want.size());
  for (const auto& [name, style] : quotes::STYLES()) {
    const QString file = d.tab->_font_named(style.fonts);
    EXPECT_EQ(file, fontkit::InstalledFonts::face(want.at(name))) << name.toStdString();
    EXPECT_EQ(fontkit::missing_vietnamese(file), "") << name.toStdString();
  }
  // The alias adds no row to the font picker; the face it names is a row.
  const QComboBox* combo = d.tab->t_font;
  EXPECT_GE(combo->findData(chorus), 0);
  EXPECT_LT(combo->findText("segoesc"), 0);
}

// ---------------------------------------------------------------- album-wide actions and blocks

TEST(DesignTexts, FitTextsReportsAndKeepsToTheOpenSpread) {
  Desk d;
  // The photo covers the upper 0.7 of the spread and the text sits at 0.3, so it surely overlaps.
  // Both spreads start alike, and any difference later comes from the action.
  auto over = [] {
    Spread s = spread_of({Cell(0, 0, 1, 0.7, "/a.jpg")});
    s.texts.emplace_back("Chữ đè lên ảnh", 0.5, 0.3);
    return s;
  };
  d.open({over(), over()});
  QSignalSpy status(d.tab.get(), &DesignTab::status);
  d.tab->button_for("fit_texts")->click();
  EXPECT_EQ(d.snapshots, 1);
  EXPECT_NE(d.project.spreads[0].texts[0].y, 0.3);
  EXPECT_DOUBLE_EQ(d.project.spreads[1].texts[0].y, 0.3);
  EXPECT_EQ(status.last()[0].toString(), "Đã căn lại 1 chữ để không đè lên ảnh.");
  // The text was already moved clear, so the second run reports none. It still takes a snapshot,
  // which makes two.
  d.tab->button_for("fit_texts")->click();
  EXPECT_EQ(d.snapshots, 2);
  EXPECT_EQ(status.last()[0].toString(), "Không có chữ nào đè lên ảnh.");
  // The whole-album button reaches the second spread, though the first is the one open.
  d.tab->button_for("fit_texts_whole")->click();
  EXPECT_NE(d.project.spreads[1].texts[0].y, 0.3);

  // An album without spreads gives the action nothing to work on, so it ends before the snapshot.
  d.open({});
  d.tab->fit_texts(true);
  EXPECT_EQ(d.snapshots, 0);
}

TEST(DesignTexts, TheBlocksPanelWorksThroughTheTab) {
  Desk d;
  d.project.bride = "Thu Hà";
  d.project.groom = "Minh Quân";
  auto named = [] {
    Spread s;
    s.texts.emplace_back("Cô Dâu & Chú Rể", 0.5, 0.5);
    return s;
  };
  d.open({named(), named()});
  d.tab->blocks->refresh();
  ASSERT_GT(d.tab->blocks->couple_list->count(), 0);
  d.tab->blocks->_clicked(d.tab->blocks->couple_list->item(0));
  // The block arrives as a second text item that carries an image, and the typed names stay in
  // place.
  ASSERT_EQ(d.sp().texts.size(), 2u);
  EXPECT_TRUE(d.sp().texts.back().png.contains("khoi"));
  EXPECT_DOUBLE_EQ(d.sp().texts.back().y, 0.3);
  EXPECT_EQ(d.snapshots, 1);

  QSignalSpy status(d.tab.get(), &DesignTab::status);
  // Switching the logo off acts at once: one status message and one more snapshot.
  d.tab->blocks->logo_on->setChecked(false);
  ASSERT_EQ(status.count(), 1);
  EXPECT_TRUE(status[0][0].toString().startsWith("Đã TẮT"));
  EXPECT_EQ(d.snapshots, 2);
}

// ---------------------------------------------------------------- editing the selected text

TEST(DesignEdit, TheTextPageWritesTheSelectedItem) {
  Desk d;
  Spread s;
  s.texts.emplace_back("Chữ", 0.5, 0.5);
  d.open({s});
  d.tab->canvas->sel_text = d.sp().texts[0].id;
  d.tab->_sel_changed();  // the refill's own signals change nothing
  EXPECT_EQ(d.snapshots, 0);
  EXPECT_EQ(d.changes->count(), 0);

  d.tab->t_text->setPlainText("");
  for (const QString& ch : QStringList{"N", "g", "à", "y", " ", "c", "ư", "ớ", "i", "!"})
    d.tab->t_text->insertPlainText(ch);
  EXPECT_EQ(d.sp().texts[0].text, "Ngày cưới!");
  EXPECT_EQ(d.snapshots, 0);
  // Clearing the text is one change and each of the ten typed characters another, so eleven.
  // Typing takes no snapshot of its own.
  EXPECT_EQ(d.changes->count(), 11);

  d.reset();
  d.tab->t_bold->setChecked(true);
  d.tab->t_align->setCurrentText("Phải");
  d.tab->t_shadow->setChecked(false);
  EXPECT_TRUE(d.sp().texts[0].bold);
  EXPECT_EQ(d.sp().texts[0].align, "right");
  EXPECT_FALSE(d.sp().texts[0].shadow);
  // Bold, alignment and shadow are single choices, and each takes its own snapshot.
  EXPECT_EQ(d.snapshots, 3);
  d.tab->_text_param("font", QString());  // the value it has
  EXPECT_EQ(d.snapshots, 3);
  EXPECT_EQ(d.changes->count(), 3);

  d.reset();
  // Every step of the opacity slider takes a snapshot, five here, whereas the size slider below
  // writes 90 / 1000 = 0.09 without one.
  for (int v : {90, 80, 70, 60, 50}) d.tab->t_opacity->setValue(v);
  EXPECT_EQ(d.snapshots, 5);
  EXPECT_DOUBLE_EQ(d.sp().texts[0].opacity, 0.5);
  d.reset();
  d.tab->t_size->setValue(90);
  EXPECT_DOUBLE_EQ(d.sp().texts[0].size, 0.09);
  EXPECT_EQ(d.snapshots, 0);

  d.colour.reset();
  d.tab->pick_text_color();
  EXPECT_EQ(d.snapshots, 0);
  d.colour = QColor("#FFFFFF");  // the stored colour
  d.tab->pick_text_color();
  EXPECT_EQ(d.snapshots, 0);
  d.colour = QColor("#B3262E");
  d.tab->pick_text_color();
  EXPECT_EQ(d.sp().texts[0].color, "#b3262e");
  // The button takes the new colour as its background, and this dark red calls for white ink.
  EXPECT_EQ(d.tab->t_color->styleSheet(), "background:#b3262e; color:#fff;");
  EXPECT_EQ(d.snapshots, 1);

  d.reset();
  d.tab->button_for("del_text")->click();
  EXPECT_TRUE(d.sp().texts.empty());
  EXPECT_EQ(d.snapshots, 1);
  // The selected text is gone, so a second delete does nothing and the editing widgets are
  // disabled.
  d.tab->del_text();
  EXPECT_EQ(d.snapshots, 1);
  EXPECT_FALSE(d.tab->t_text->isEnabled());
}

TEST(DesignEdit, TheSizeSliderSetsAnImagesWidth) {
  Desk d;
  Spread s;
  TextItem art(QString(), 0.5, 0.5);
  art.png = "/chu/a.png";
  art.png_w = 0.2;
  s.texts.push_back(art);
  d.open({s});
  d.tab->canvas->sel_text = d.sp().texts[0].id;
  d.tab->_sel_changed();
  // The same slider that sets a text's size writes the width of an image: 300 / 1000 = 0.3, again
  // without a snapshot.
  d.tab->t_size->setValue(300);
  EXPECT_DOUBLE_EQ(d.sp().texts[0].png_w, 0.3);
  EXPECT_EQ(d.snapshots, 0);
}
