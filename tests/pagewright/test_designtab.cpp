// The design tab on a real canvas and model, with recording fakes for the
// shell's calls, the dialogs and the template store.
#include "canvaskit.h"
#include "common/photos.h"
#include "pagewright/designtab.h"
#include "pagewright/strip.h"
#include "piecetray/piecetray.h"
#include "shell/mainwindow.h"
#include "templates/templates.h"
#include "testkit/fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

using pagewright::DesignTab;
using project::Project;

// A tab bound to a project held here; counts snapshots and changes.
struct Bench {
  // The tab reads this project through a callable that returns a reference, so a test may edit it
  // in place or assign a new one. It is declared before the tab and so outlives it.
  Project project;
  int snapshots = 0;
  // One entry per information prompt, written as "title: text".
  QStringList informed;
  std::unique_ptr<DesignTab> tab;
  // Declared last, so the spy goes before the tab it watches.
  std::unique_ptr<QSignalSpy> changes;

  // The callables capture this, so a Bench must stay where it was built; moving one would leave
  // the tab calling into the old object.
  Bench() {
    pagewright::DesignServices s;
    s.canvas = canvaskit::services(std::make_shared<canvaskit::FaceLog>());
    s.prompts.information = [this](QWidget*, const QString& title, const QString& text) {
      informed << title + ": " + text;
    };
    s.catalog.count = [] { return 3; };
    s.catalog.genres = [] {
      return std::vector<std::pair<QString, QString>>{{"all", "Tất cả"}, {"cuoi", "Cưới"}};
    };
    // The first callable hands out the project by reference, the second stands for the shell's
    // snapshot and only counts how often the tab asks for one.
    tab = std::make_unique<DesignTab>([this]() -> Project& { return project; }, [this] { ++snapshots; }, s);
    changes = std::make_unique<QSignalSpy>(tab.get(), &DesignTab::project_changed);
  }

  // An album of n spreads; spread i has i + 1 frames and the background colour #10i0i0.
  void album(int n) {
    // Only the spreads are replaced and the tab is not told; a test calls load_project afterwards
    // to show them.
    project.spreads.clear();
    for (int i = 0; i < n; ++i) {
      std::vector<project::Cell> cells;
      // The frames are equal columns of full height: for i = 1 they start at 0 and 0.5 and are
      // each 0.5 wide.
      for (int c = 0; c <= i; ++c) cells.emplace_back(c / double(i + 1), 0, 1.0 / (i + 1), 1);
      project::Spread s(std::move(cells));
      // Both places take i padded to two digits, so spread 2 gets "#100202". The colour then tells
      // spreads apart after a move, copy or delete.
      s.bg = QString("#10%1%1").arg(i, 2, 10, QChar('0'));
      project.spreads.push_back(std::move(s));
    }
  }
  QStringList bgs() const {
    QStringList out;
    for (const auto& s : project.spreads) out << s.bg;
    return out;
  }
  // The prompts in informed are kept; only the two counters start again.
  void reset() {
    snapshots = 0;
    changes->clear();
  }
  // Runs events until every strip icon is set.
  void icons() {
    // The loop is left by icons_ready or after 20 seconds, whichever comes first. A timeout does
    // not fail here; the caller's own checks on the icons do that.
    QEventLoop loop;
    QObject::connect(&tab->strip_icons(), &pagewright::SpreadStrip::icons_ready, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // With nothing pending no signal may come, so the loop is entered only when there is something
    // to wait for; otherwise a test would sit out the full 20 seconds.
    if (tab->strip_icons().pending() > 0) loop.exec();
  }
};

QStringList strip_texts(const QListWidget* strip) {
  QStringList out;
  for (int i = 0; i < strip->count(); ++i) out << strip->item(i)->text();
  return out;
}

}  // namespace

TEST(DesignTab, BuildingTakesNoSnapshotEmitsNothingAndFillsTheFixedLists) {
  Bench b;
  EXPECT_EQ(b.snapshots, 0);
  EXPECT_EQ(b.changes->count(), 0);
  EXPECT_EQ(b.tab->strip->count(), 0);
  // An assertion, since the next line reads the title of page 1.
  ASSERT_EQ(b.tab->side->count(), 5);
  // The doubled ampersand is how Qt writes a literal one in a tab title, and tabText returns the
  // text with both.
  EXPECT_EQ(b.tab->side->tabText(1), "Bố cục && khung");
  EXPECT_EQ(b.tab->tpl_count->count(), 9);
  // The code reads the item data, not the label, so each entry's data has to equal its position, 0
  // to 8.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(b.tab->tpl_count->itemData(i).toInt(), i);
  // Row 1 is the second pair of the fake catalog, with the key held as item data.
  EXPECT_EQ(b.tab->tpl_genre->itemData(1).toString(), "cuoi");
  // The custom entry comes after all table sizes, which is why the count below is the table's size
  // plus one.
  EXPECT_EQ(b.tab->size_combo->itemText(b.tab->size_combo->count() - 1), "Tuỳ chỉnh…");
  EXPECT_EQ(b.tab->size_combo->count(), int(project::ALBUM_SIZES().size()) + 1);
  EXPECT_GT(b.tab->q_list->count(), 0);  // the quote list is filled before any project
  EXPECT_NE(b.tab->button_for("add_spread"), nullptr);
  EXPECT_EQ(b.tab->button_for("auto_album")->objectName(), "primary");
  EXPECT_TRUE(b.tab->guides->isChecked());
  EXPECT_TRUE(b.tab->face_chk->isChecked());
}

TEST(DesignTab, LoadProjectShowsTheSizeClampsTheIndexAndTakesNoSnapshot) {
  const auto& sizes = project::ALBUM_SIZES();
  struct Case {
    double w, h;
    QString shown;
  };
  // The first and last table entries and one size that is in no entry, which has to show the
  // custom label.
  const Case cases[] = {{sizes[0].second.first, sizes[0].second.second, sizes[0].first},
                        {sizes.back().second.first, sizes.back().second.second, sizes.back().first},
                        {61.3, 27.1, "Tuỳ chỉnh…"}};
  for (const Case& c : cases) {
    Bench b;
    b.album(3);
    b.project.width_cm = c.w;
    b.project.height_cm = c.h;
    b.project.dpi = 250;
    // Index 7 is past the end of three spreads, so the tab has to open the last one, index 2.
    b.tab->load_project(7);
    // The first label of that size (two labels may share one).
    QString first;
    // The exact comparison of doubles works because the case copies its values from this same
    // table. For 61.3 by 27.1 nothing matches, first stays empty and the case's own label is
    // expected.
    for (const auto& [label, wh] : sizes)
      if (wh.first == c.w && wh.second == c.h && first.isEmpty()) first = label;
    EXPECT_EQ(b.tab->size_combo->currentText(), first.isEmpty() ? c.shown : first);
    EXPECT_EQ(b.tab->dpi->value(), 250);
    EXPECT_EQ(b.tab->canvas->idx, 2);
    EXPECT_EQ(b.tab->strip->currentRow(), 2);
    EXPECT_EQ(strip_texts(b.tab->strip), QStringList({"Tờ 1", "Tờ 2", "Tờ 3"}));
    EXPECT_EQ(b.snapshots, 0);
    EXPECT_EQ(b.changes->count(), 0);
  }
  Bench empty;
  // With no spreads there is nothing to clamp to, and the index rests at 0 although no spread has
  // that number.
  empty.tab->load_project(4);
  EXPECT_EQ(empty.tab->canvas->idx, 0);
  EXPECT_EQ(empty.tab->strip->count(), 0);
}

TEST(DesignTab, SpreadEditsTakeOneSnapshotEachAndOpenTheRightSpread) {
  // Each case starts from three spreads with one of them open. The snapshots field is also the
  // expected number of change signals, as an edit gives one of each and a refused move gives
  // neither.
  struct Case {
    const char* what;
    int open;
    std::function<void(DesignTab&)> op;
    QStringList bgs;  // album after, by background colour ("new" for a new spread)
    int idx;
    int snapshots;
  };
  // Deleting at index 0 keeps index 0, which is now the former second spread. Deleting at index 2
  // leaves two spreads, so the index falls to 1. A move takes the open spread along: from 1, one
  // step back ends at 0.
  const Case cases[] = {
      {"add after the open", 1, [](DesignTab& t) { t.add_spread(); }, {"#100000", "#100101", "new", "#100202"}, 2, 1},
      {"copy", 0, [](DesignTab& t) { t.dup_spread(); }, {"#100000", "#100000", "#100101", "#100202"}, 1, 1},
      {"delete the first", 0, [](DesignTab& t) { t.del_spread(); }, {"#100101", "#100202"}, 0, 1},
      {"delete another", 2, [](DesignTab& t) { t.del_spread(); }, {"#100000", "#100101"}, 1, 1},
      {"move back", 1, [](DesignTab& t) { t.move_spread(-1); }, {"#100101", "#100000", "#100202"}, 0, 1},
      {"move on", 1, [](DesignTab& t) { t.move_spread(+1); }, {"#100000", "#100202", "#100101"}, 2, 1},
      {"move before the first", 0, [](DesignTab& t) { t.move_spread(-1); }, {"#100000", "#100101", "#100202"}, 0, 0},
      {"move after the last", 2, [](DesignTab& t) { t.move_spread(+1); }, {"#100000", "#100101", "#100202"}, 2, 0},
  };
  for (const Case& c : cases) {
    Bench b;
    b.album(3);
    b.tab->load_project(c.open);
    // From here the counters hold only what the operation itself causes.
    b.reset();
    // The operation works on whichever spread load_project opened; no index is passed to it.
    c.op(*b.tab);
    QStringList want = c.bgs;
    // A new spread takes the open spread's background.
    want.replaceInStrings("new", QString("#10%1%1").arg(c.open, 2, 10, QChar('0')));
    EXPECT_EQ(b.bgs(), want) << c.what;
    EXPECT_EQ(b.tab->canvas->idx, c.idx) << c.what;
    EXPECT_EQ(b.tab->strip->currentRow(), c.idx) << c.what;
    EXPECT_EQ(b.tab->strip->count(), int(want.size())) << c.what;
    EXPECT_EQ(b.snapshots, c.snapshots) << c.what;
    EXPECT_EQ(b.changes->count(), c.snapshots) << c.what;
  }
}

TEST(DesignTab, NewSpreadTakesTheFrameStyleAndNothingElse) {
  Bench b;
  b.album(1);
  project::Spread& s = b.project.spreads[0];
  // These five values are the frame style a new spread has to take over. The photo, template name,
  // text and layer set below belong to this spread alone and must not follow.
  s.gap = 0.02, s.margin = 0.07, s.feather = 0.3, s.radius = 0.4, s.bg = "#abcdef";
  s.bg_photo = "/anh/nen.jpg";
  s.template_ = "Mẫu A";
  s.texts.emplace_back("Mai Linh & Khánh Duy", 0.5, 0.5);
  s.layers.push_back(project::Json::object({{"x", 0.1}}));
  b.tab->load_project(0);
  // The frame count comes from this field, not from the open spread, which has a single frame.
  b.tab->n_cells->setValue(5);
  b.tab->add_spread();
  // Fetched after the insertion, which may move the elements; the reference s is not used beyond
  // this point for the same reason.
  const project::Spread& n = b.project.spreads[1];
  EXPECT_EQ(n.cells.size(), 5u);
  // Exact equality is right for these doubles, because the values are copied and not computed.
  EXPECT_EQ(std::tuple(n.gap, n.margin, n.feather, n.radius, n.bg), std::tuple(0.02, 0.07, 0.3, 0.4, QString("#abcdef")));
  EXPECT_TRUE(n.bg_photo.isEmpty());
  EXPECT_TRUE(n.template_.isEmpty());
  EXPECT_TRUE(n.texts.empty());
  EXPECT_TRUE(n.layers.empty());

  // A copy is its own: editing it leaves the source as it was.
  b.tab->goto_(0);
  // Adding had opened the new spread, so spread 0 is opened again first. The copy then lands at
  // index 1, directly after its source.
  b.tab->dup_spread();
  b.project.spreads[1].texts[0].text = "Khác";
  b.project.spreads[1].cells[0].photo = "/anh/a.jpg";
  EXPECT_EQ(b.project.spreads[0].texts[0].text, "Mai Linh & Khánh Duy");
  EXPECT_TRUE(b.project.spreads[0].cells[0].photo.isEmpty());
}

TEST(DesignTab, AnEmptyAlbumRefusesEverythingButANewSpread) {
  Bench b;
  b.album(1);
  b.tab->load_project(0);
  // The last spread may be deleted too, which leaves an album with no spreads and the index at 0.
  b.tab->del_spread();
  EXPECT_TRUE(b.project.spreads.empty());
  EXPECT_EQ(b.tab->canvas->idx, 0);
  EXPECT_EQ(b.tab->strip->count(), 0);
  b.reset();
  // The real buttons are clicked, so the outcome is the same whether a button is disabled, where
  // click() does nothing, or its handler returns early.
  for (const char* name : {"dup_spread", "del_spread", "move_spread_back", "move_spread_on"})
    b.tab->button_for(name)->click();
  b.tab->goto_(0);
  EXPECT_EQ(b.snapshots, 0);
  EXPECT_EQ(b.changes->count(), 0);
  b.tab->button_for("add_spread")->click();
  ASSERT_EQ(b.project.spreads.size(), 1u);
  // With the frame count field untouched a new spread gets 4 frames, and with no open spread to
  // copy from its background is that of a default Spread.
  EXPECT_EQ(b.project.spreads[0].cells.size(), 4u);
  EXPECT_EQ(b.project.spreads[0].bg, project::Spread().bg);
  EXPECT_EQ(b.snapshots, 1);
}

TEST(DesignTab, PageKeysMoveTheOpenSpreadAndTheStripFollows) {
  Bench b;
  b.album(3);
  b.tab->resize(1400, 900);
  b.tab->show();
  QApplication::setActiveWindow(b.tab.get());
  // Qt's window shortcuts fire only in the active window, so the keys are sent once activation is
  // confirmed.
  ASSERT_TRUE(QTest::qWaitForWindowActive(b.tab.get()));
  b.tab->load_project(0);
  b.reset();
  // The third and the sixth press run into an end of the album and leave the index where it was.
  const std::pair<Qt::Key, int> steps[] = {{Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 2},
                                           {Qt::Key_PageUp, 1},   {Qt::Key_PageUp, 0},   {Qt::Key_PageUp, 0}};
  for (const auto& [key, want] : steps) {
    // A frame is selected before each press, so the check below shows that the selection is
    // dropped even at the ends, where the index does not change.
    b.tab->canvas->sel_cell = b.project.spreads[b.tab->canvas->idx].cells[0].id;
    QTest::keyClick(b.tab->canvas, key);
    EXPECT_EQ(b.tab->canvas->idx, want);
    EXPECT_EQ(b.tab->strip->currentRow(), want);
    EXPECT_FALSE(b.tab->canvas->sel_cell.has_value());
  }
  // A click on the strip opens that spread.
  b.tab->strip->setCurrentRow(1);
  EXPECT_EQ(b.tab->canvas->idx, 1);
  EXPECT_EQ(b.snapshots, 0);
  EXPECT_EQ(b.changes->count(), 0);
  // Hidden (another tab shown), the keys do nothing.
  b.tab->hide();
  QTest::keyClick(b.tab->canvas, Qt::Key_PageDown);
  EXPECT_EQ(b.tab->canvas->idx, 1);
}

TEST(DesignTab, AfterHistoryReloadsAtTheClampedIndex) {
  Bench b;
  b.album(4);
  b.tab->load_project(3);
  // The open index was 3; with two spreads left it has to come down to 1.
  b.project.spreads.resize(2);  // what an undo may leave
  b.tab->after_history();
  EXPECT_EQ(b.tab->canvas->idx, 1);
  EXPECT_EQ(b.tab->strip->count(), 2);
  EXPECT_EQ(b.snapshots, 0);
  EXPECT_EQ(b.changes->count(), 0);
  // A project replaced by the shell is what the tab shows next.
  Project other;
  other.spreads.resize(5);
  // The new content is moved into the same member, so the project's address stays the same while
  // everything in it changes. Index 1 is valid among five spreads and is therefore kept.
  b.project = std::move(other);
  b.tab->after_history();
  EXPECT_EQ(b.tab->canvas->prj, &b.project);
  EXPECT_EQ(b.tab->strip->count(), 5);
  EXPECT_EQ(b.tab->canvas->idx, 1);
}

TEST(DesignTab, TrayChangesReachTheProjectWithoutASnapshot) {
  Bench b;
  b.tab->load_project(0);
  // Two paths in one call give a single change signal, and they reach the project in the order
  // added.
  b.tab->tray->add({"/anh/a.jpg", "/anh/b.jpg"});
  EXPECT_EQ(b.project.photos, QStringList({"/anh/a.jpg", "/anh/b.jpg"}));
  EXPECT_EQ(b.snapshots, 0);
  EXPECT_EQ(b.changes->count(), 1);
}

TEST(DesignTab, GuidesAndFaceSwitchChangeOnlyTheView) {
  Bench b;
  b.album(1);
  b.tab->load_project(0);
  b.reset();
  // Both boxes start checked, so each call is a real toggle that reaches the canvas.
  b.tab->guides->setChecked(false);
  b.tab->face_chk->setChecked(false);
  EXPECT_FALSE(b.tab->canvas->show_guides);
  EXPECT_FALSE(b.tab->canvas->auto_face);
  EXPECT_EQ(b.snapshots, 0);
  EXPECT_EQ(b.changes->count(), 0);
}

TEST(DesignTab, StripIconsArriveAndAreRenderedOncePerContent) {
  Bench b;
  // The six spreads differ in background and frame count, so there are six different contents to
  // draw.
  b.album(6);
  int renders = 0;
  b.tab->strip_icons().render = [&renders](const Project&, const project::Spread&) {
    ++renders;  // counted on the worker thread; read after the job ended
    QImage img(300, 150, QImage::Format_RGB888);
    img.fill(Qt::red);
    return img;
  };
  b.tab->load_project(0);
  b.icons();
  EXPECT_EQ(b.tab->strip_icons().rendered(), 6);
  // The middle pixel is sampled. The fake image has the icon's two-to-one shape, so it fills the
  // icon.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b.tab->strip->item(i)->icon().pixmap(150, 75).toImage().pixelColor(75, 37), QColor(Qt::red));
  // Moving and copying change no spread's content: nothing is drawn again.
  b.tab->move_spread(+1);
  b.tab->dup_spread();
  b.icons();
  EXPECT_EQ(b.tab->strip_icons().rendered(), 6);
  // An edit of the open spread draws that spread once, after the pause.
  b.project.spreads[b.tab->canvas->idx].bg = "#000000";
  QSignalSpy fired(b.tab->_strip_timer, &QTimer::timeout);
  // The second call falls within the pause started by the first, so both end in a single timeout.
  b.tab->_changed();
  b.tab->_changed();
  ASSERT_TRUE(fired.wait(5000));
  b.icons();
  EXPECT_EQ(fired.count(), 1);
  EXPECT_EQ(b.tab->strip_icons().rendered(), 7);
  // The strip's own count has to agree with the calls the fake really received: six at first and
  // one after the edit.
  EXPECT_EQ(renders, 7);
}

TEST(DesignTab, BlocksGoOnTheOpenSpreadAndTheLogoSwitchReports) {
  Bench b;
  b.tab->load_project(0);
  // Without a spread the block is refused with a message, before any snapshot is taken.
  b.tab->add_block_png("/khoi/ten.png");
  EXPECT_EQ(b.informed, QStringList({"Orvan Album: Mở hoặc tạo một tờ trước khi đặt khối."}));
  EXPECT_EQ(b.snapshots, 0);

  b.album(1);
  b.tab->load_project(0);
  b.reset();
  // Blocks placed in a row step down the page so that they do not cover each other, and the fourth
  // starts at the top height again.
  const double rows[] = {0.3, 0.55, 0.8, 0.3};
  for (double y : rows) {
    b.tab->add_block_png("/u/khoi/ten.png", 0.22);
    // Fetched anew in each round, since adding a text may move the earlier ones.
    const project::TextItem& t = b.project.spreads[0].texts.back();
    EXPECT_EQ(t.png, "/u/khoi/ten.png");
    EXPECT_DOUBLE_EQ(t.png_w, 0.22);
    EXPECT_DOUBLE_EQ(t.x, 0.75);
    EXPECT_DOUBLE_EQ(t.y, y);
    EXPECT_FALSE(t.shadow);
    EXPECT_EQ(b.tab->canvas->sel_text, t.id);
  }
  EXPECT_EQ(b.snapshots, 4);
  EXPECT_EQ(b.changes->count(), 4);

  QSignalSpy status(b.tab.get(), &DesignTab::status);
  b.tab->toggle_studio_logo(false);
  ASSERT_EQ(status.count(), 1);
  // The text is compared only up to the bracket; what follows it is left open.
  EXPECT_TRUE(status[0][0].toString().startsWith("Đã TẮT ký tên / logo studio ("));
  EXPECT_FALSE(b.project.use_logo);
  // Four blocks and the logo switch, one snapshot each.
  EXPECT_EQ(b.snapshots, 5);
}

TEST(DesignTab, CoupleNamesRefuseABadDateBeforeTheSnapshot) {
  Bench b;
  b.album(1);
  b.project.bride = "Mai Linh";
  b.project.groom = "Khánh Duy";
  b.project.spreads[0].texts.emplace_back("Thu Hà & Minh Quân\n01.02.2024", 0.5, 0.5);
  b.tab->load_project(0);
  b.reset();
  b.project.wedding_date = "2025-xx-08";
  // The date has to be read before the snapshot is taken; otherwise a failed call would leave an
  // undo step that undoes nothing.
  EXPECT_ANY_THROW(b.tab->apply_couple_names());
  EXPECT_EQ(b.snapshots, 0);
  b.project.wedding_date = "2025-03-08";
  // The return value counts the texts changed: the single item holding both names and date counts
  // once.
  EXPECT_EQ(b.tab->apply_couple_names(), 1);
  EXPECT_EQ(b.snapshots, 1);
  EXPECT_EQ(b.changes->count(), 1);
  EXPECT_TRUE(b.project.spreads[0].texts[0].text.startsWith("Mai Linh & Khánh Duy"));
  // The project stores the date as year-month-day, while the text on the page uses day.month.year.
  EXPECT_EQ(b.tab->_wedding_str(), "08.03.2025");
  EXPECT_TRUE(b.tab->q_list->item(0)->text().startsWith("["));
}

TEST(DesignTab, TheShellShowsTheTrayHandOffAndItsUndoReachesTheTab) {
  // The real main window is used here, with its own project and undo history in place of the
  // counting callables.
  app::MainWindow w;
  DesignTab* tab = w.add_design_tab();
  tab->load_project(0);
  // The tray is filled before the first spread is added, so the state that the undo returns to
  // already holds both photos. That is why the tray is unchanged at the end.
  w.add_to_tray({"/anh/a.jpg", "/anh/b.jpg"});
  EXPECT_EQ(tab->tray->paths(), QStringList({"/anh/a.jpg", "/anh/b.jpg"}));

  tab->add_spread();
  tab->add_spread();
  // The second add opened index 1, and the shell's pointer has to lead into its own project and
  // not to a copy.
  EXPECT_EQ(w.get_current_spread(), &w.project.spreads[1]);
  EXPECT_TRUE(w.modified());
  // The undo leaves one spread, so the open index falls from 1 to 0. The redo brings the second
  // spread back without opening it.
  w.undo();
  EXPECT_EQ(w.project.spreads.size(), 1u);
  EXPECT_EQ(tab->strip->count(), 1);
  EXPECT_EQ(tab->canvas->idx, 0);
  EXPECT_EQ(tab->canvas->prj, &w.project);
  w.redo();
  EXPECT_EQ(tab->strip->count(), 2);
  EXPECT_EQ(tab->canvas->idx, 0);  // the same index as before the redo
  EXPECT_EQ(tab->tray->paths(), QStringList({"/anh/a.jpg", "/anh/b.jpg"}));
}
