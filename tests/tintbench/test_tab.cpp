// The colour tab: the photo list, the reference photo, presets, sliders and
// the background options, and the tab without the matting model.
#include "tintkit.h"

#include "common/photos.h"
#include "common/wraplabel.h"
#include "support/paths.h"
#include "testkit/fixtures.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using tintkit::Bench;

namespace {

// The user folder is shared by the tests of one process, so presets left by one would show up in
// the next. Call it before a Bench is built when the test expects a list without user presets.
void clear_presets() {
  QDir dir(paths::USER_DIR());
  for (const QString& f : dir.entryList({"preset_mau*"}, QDir::Files)) dir.remove(f);
}

QStringList items(const QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}

// Values come in the order of SLIDERS(), not in the order of the map, so they can be compared with
// a plain list.
std::vector<int> slider_values(const tintbench::ColorTab& tab) {
  std::vector<int> out;
  for (const auto& r : tintbench::SLIDERS()) out.push_back(tab.sliders.at(r.key)->value());
  return out;
}

}  // namespace

// Each case sets up a list, does either an add or a removal, and checks the remaining paths and
// the selected row. The paths are compared as text only, which is why /p//a.jpg counts as a
// different entry from /p/a.jpg.
TEST(ColorTabList, AddAndRemove) {
  struct Case {
    const char* name;
    QStringList start;
    int select;  // row selected before the call, -1 none
    QStringList added;
    QStringList remove;  // selected before remove_sel (empty: add only)
    QStringList listed;
    int current;  // selected row after, -1 none
  };
  const std::vector<Case> cases = {
      {"first add selects row 0", {}, -1, {"/p/a.jpg", "/p/b.jpg"}, {}, {"/p/a.jpg", "/p/b.jpg"}, 0},
      {"duplicates keep first place", {"/p/a.jpg", "/p/b.jpg"}, 1, {"/p/c.jpg", "/p/a.jpg", "/p/c.jpg"}, {},
       {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, 1},
      {"exact text only", {"/p/a.jpg"}, 0, {"/p/A.jpg", "/p//a.jpg"}, {}, {"/p/a.jpg", "/p/A.jpg", "/p//a.jpg"}, 0},
      {"empty addition still selects", {"/p/a.jpg", "/p/b.jpg"}, -1, {}, {}, {"/p/a.jpg", "/p/b.jpg"}, 0},
      {"remove keeps order", {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/d.jpg"}, -1, {}, {"/p/b.jpg", "/p/d.jpg"},
       {"/p/a.jpg", "/p/c.jpg"}, -1},
      {"remove nothing", {"/p/a.jpg", "/p/b.jpg"}, -1, {}, {"none"}, {"/p/a.jpg", "/p/b.jpg"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    auto* list = b.tab->list;
    list->set_paths(c.start);
    // Clears whatever filling the list selected, so that a case with row -1 really starts with no
    // selection.
    list->clearSelection();
    if (c.select >= 0) list->setCurrentRow(c.select);
    // An empty `remove` chooses the add branch. The case that removes nothing therefore names an
    // entry that is not in the list, which leaves the selection empty when remove_sel() runs.
    if (c.remove.isEmpty()) {
      b.tab->add(c.added);
    } else {
      list->clearSelection();
      // The full path is kept in the item's user data, so matching does not depend on the text
      // shown.
      for (int i = 0; i < list->count(); ++i)
        if (c.remove.contains(list->item(i)->data(Qt::UserRole).toString())) list->item(i)->setSelected(true);
      b.tab->remove_sel();
    }
    EXPECT_EQ(list->all_paths(), c.listed);
    const auto sel = list->selectedItems();
    // Only the first selected row is looked at; -1 stands for an empty selection, as in the table.
    EXPECT_EQ(sel.isEmpty() ? -1 : list->row(sel.first()), c.current);
  }
  Bench b;
  b.tray = {"/t/1.jpg", "/t/2.jpg"};
  b.tab->from_tray();
  EXPECT_EQ(b.tab->list->all_paths(), b.tray);
  EXPECT_FALSE(b.tab->list->dragEnabled());
}

// A reference has no effect at strength 0, so picking one raises the slider to 80, but a strength
// that was already set is kept. The second half shows that a failed load changes nothing.
TEST(ColorTabReference, StrengthJumpsOnlyFromZeroAndFailuresKeepTheOld) {
  fixtures::TempDir dir;
  const QString ref = tintkit::portrait(dir.file("ref.jpg"));
  for (int start : {0, 35}) {
    Bench b;
    b.tab->sliders.at("ref_strength")->setValue(start);
    // The outer list holds one answer per dialog, the inner one the files chosen in it.
    b.log->files_answers = {{ref}};
    b.tab->pick_ref();
    EXPECT_EQ(b.tab->ref_path, ref);
    ASSERT_TRUE(b.tab->adj.ref_stats.has_value());
    const int want = start == 0 ? 80 : 35;
    EXPECT_EQ(b.tab->sliders.at("ref_strength")->value(), want);
    // The slider counts in hundredths, so 80 is stored as 0.8 and 35 as 0.35.
    EXPECT_DOUBLE_EQ(b.tab->adj.ref_strength, want / 100.0);
    EXPECT_EQ(b.tab->ref_lbl->pixmap().height(), 115);
    EXPECT_TRUE(b.log->warnings.isEmpty());
    EXPECT_TRUE(b.tab->_timer->isActive());
  }
  Bench b;
  b.tab->_set_ref(ref);
  // Statistics and thumbnail key are taken before the failing load; both must be the same
  // afterwards, as must the path.
  const auto stats = b.tab->adj.ref_stats;
  const qint64 thumb = b.tab->ref_lbl->pixmap().cacheKey();
  fixtures::write_all(dir.file("broken.cr2"), "not a raw file at all");
  b.tab->list->set_paths({dir.file("broken.cr2")});
  b.tab->list->setCurrentRow(0);
  b.tab->ref_from_selected();
  ASSERT_EQ(b.log->warnings.size(), 1);
  EXPECT_TRUE(b.log->warnings[0].startsWith(QString::fromUtf8("Ảnh tham chiếu|Không đọc được RAW: broken.cr2")))
      << b.log->warnings[0].toStdString();
  EXPECT_EQ(b.tab->ref_path, ref);
  EXPECT_EQ(b.tab->adj.ref_stats, stats);
  EXPECT_EQ(b.tab->ref_lbl->pixmap().cacheKey(), thumb);
  // Nothing selected: nothing happens.
  b.tab->list->clearSelection();
  b.tab->ref_from_selected();
  // The count is still the one of the failed load, so an empty selection opened no box.
  EXPECT_EQ(b.log->warnings.size(), 1);
}

// One long run through the preset box. The reference statistics set early on are kept by built-in
// presets and by reset, and are stored with a user preset, so the order of the steps matters.
TEST(ColorTabPresets, ListLoadSaveReset) {
  clear_presets();
  fixtures::TempDir dir;
  Bench b;
  // The placeholder takes row 0, so built-in number i stands in row i + 1. That is why record 1 is
  // chosen below with row 2.
  QStringList want = {QString::fromUtf8("— chọn preset —")};
  for (const auto& [name, rec] : color::BUILTIN()) want << name;
  EXPECT_EQ(items(b.tab->preset), want);
  EXPECT_EQ(b.tab->adj, color::Adjust());

  // The first item does nothing; a built-in keeps the reference statistics.
  b.tab->_set_ref(tintkit::portrait(dir.file("ref.jpg")));
  const auto stats = b.tab->adj.ref_stats;
  color::Adjust before = b.tab->adj;
  b.tab->preset->setCurrentIndex(0);
  EXPECT_EQ(b.tab->adj, before);
  const auto& [name1, rec1] = color::BUILTIN()[1];
  b.tab->preset->setCurrentIndex(2);
  color::Adjust expect = rec1;
  // A built-in brings its slider values but leaves the tab's reference statistics, so these are
  // put into the expected record.
  expect.ref_stats = stats;
  EXPECT_EQ(b.tab->adj, expect);
  for (const auto& r : tintbench::SLIDERS())
    EXPECT_EQ(b.tab->sliders.at(r.key)->value(), tintbench::slider_value(rec1.get(r.key))) << r.key;
  // Slider moves change only the copy.
  b.tab->sliders.at("exposure")->setValue(-77);
  EXPECT_DOUBLE_EQ(b.tab->adj.exposure, -0.77);
  // The built-in is looked up again by name: moving a slider must not have written through to the
  // shared record.
  EXPECT_EQ(*color::find_builtin(name1), rec1);

  // Save: a blank name saves nothing, a cancelled dialog nothing, a padded name trimmed.
  b.log->text_answer = QString("   ");
  b.tab->save_preset();
  // An answer without a value stands for a cancelled dialog, unlike the blank text before it.
  // Neither may save anything.
  b.log->text_answer.reset();
  b.tab->save_preset();
  EXPECT_TRUE(color::list_presets().isEmpty());
  EXPECT_TRUE(b.statuses.isEmpty());
  b.log->text_answer = QString::fromUtf8("  Cưới biển  ");
  const color::Adjust saved = b.tab->adj;
  b.tab->save_preset();
  EXPECT_EQ(color::list_presets(), QStringList{QString::fromUtf8("Cưới biển")});
  EXPECT_EQ(b.statuses.last(), QString::fromUtf8("Đã lưu preset “Cưới biển”."));
  EXPECT_EQ(items(b.tab->preset).last(), QString::fromUtf8("★ Cưới biển"));
  // Saving refills the box and goes back to the placeholder, and this must not load a preset over
  // the current settings.
  EXPECT_EQ(b.tab->preset->currentIndex(), 0);
  EXPECT_EQ(b.tab->adj, saved);

  // Reset keeps the statistics and the combo box.
  b.tab->preset->setCurrentIndex(3);
  b.tab->reset();
  // Everything returns to its default except the statistics, while the box still shows the preset
  // that was chosen last.
  EXPECT_EQ(b.tab->adj, color::Adjust(stats));
  EXPECT_EQ(slider_values(*b.tab), std::vector<int>(9, 0));
  EXPECT_EQ(b.tab->preset->currentIndex(), 3);

  // A user preset brings back the statistics it was saved with.
  b.tab->adj.ref_stats = color::LabStats{{50, 1, 2}, {10, 3, 4}};
  // User presets follow the built-ins, so the saved one is in the last row. Other statistics were
  // put in just before, so equality with `saved` proves that loading brought back the stored ones.
  b.tab->preset->setCurrentIndex(b.tab->preset->count() - 1);
  EXPECT_EQ(b.tab->adj, saved);
  clear_presets();
}

TEST(ColorTabPresets, AFailingStoreShowsOneBoxTitledPreset) {
  clear_presets();
  Bench b;
  b.log->text_answer = QString("X");
  b.tab->save_preset();
  // Makes sure that the last row is the saved preset, since the step below selects the last row
  // and expects it to fail.
  ASSERT_EQ(items(b.tab->preset).last(), QString::fromUtf8("★ X"));
  // The file went away after the list was filled: loading the entry fails.
  clear_presets();
  const color::Adjust before = b.tab->adj;
  b.tab->preset->setCurrentIndex(b.tab->preset->count() - 1);
  ASSERT_EQ(b.log->warnings.size(), 1);
  EXPECT_TRUE(b.log->warnings[0].startsWith("Preset|"));
  // A failed load must leave the settings as they were and also end the loading state, which is
  // checked next.
  EXPECT_EQ(b.tab->adj, before);
  EXPECT_FALSE(b.tab->_loading);
}

// The table rules out both simple conversions. 0.29 * 100 is 28.999999999999996 as a double, so
// cutting it off would show 28; rounding to the nearest would turn 0.999 into 100 instead of 99.
// Tiny floating-point errors are absorbed, real fractions are dropped towards zero.
TEST(ColorTabPresets, SlidersShowWhatWasSaved) {
  Bench b;
  struct Case {
    double v;
    int shown;
  };
  for (const Case& c : std::vector<Case>{{0.29, 29}, {0.57, 57}, {0.58, 58}, {-0.29, -29}, {-0.57, -57},
                                         {-0.58, -58}, {-0.255, -25}, {0.5, 50}, {0.999, 99}, {-1.0, -100}}) {
    EXPECT_EQ(tintbench::slider_value(c.v), c.shown) << c.v;
    b.tab->adj = color::Adjust();
    b.tab->adj.exposure = c.v;
    b.tab->_sync_sliders();
    EXPECT_EQ(b.tab->sliders.at("exposure")->value(), c.shown) << c.v;
    // Setting the slider must not write its rounded value back: for 0.999 the slider shows 99, but
    // the record may not become 0.99.
    EXPECT_DOUBLE_EQ(b.tab->adj.exposure, c.v);  // the record keeps its exact value
  }
}

// Choosing a colour or a photo also switches to the matching mode, while a cancelled dialog leaves
// both value and mode alone. The mode starts at transparent so that each switch can be seen.
TEST(ColorTabBackground, ColourAndPhotoPickers) {
  fixtures::TempDir dir;
  tintkit::models(dir, true);
  Bench b;
  b.tab->rb_mode->button(tintbench::TRANSPARENT)->setChecked(true);
  b.tab->pick_bg_color();  // cancelled
  EXPECT_EQ(b.tab->bg_color, "#ffffff");
  EXPECT_EQ(b.tab->rb_mode->checkedId(), tintbench::TRANSPARENT);
  // The colour dialog opens on the current colour, here the default white.
  EXPECT_EQ(b.log->color_initial, QColor("#ffffff"));
  b.log->color_answer = QColor(0xAB, 0xCD, 0xEF);
  b.tab->pick_bg_color();
  EXPECT_EQ(b.tab->bg_color, "#abcdef");
  EXPECT_EQ(b.tab->rb_mode->checkedId(), tintbench::COLOUR);
  b.tab->pick_bg_image();  // cancelled
  EXPECT_FALSE(b.tab->bg_image.has_value());
  EXPECT_EQ(b.tab->rb_mode->checkedId(), tintbench::COLOUR);
  b.log->files_answers = {{"/x/bg.jpg", "/x/other.jpg"}};
  b.tab->pick_bg_image();
  // Two files were picked; the first is used as the background and the other is ignored.
  EXPECT_EQ(b.tab->bg_image, "/x/bg.jpg");
  EXPECT_EQ(b.tab->rb_mode->checkedId(), tintbench::PHOTO);
  EXPECT_EQ(b.log->asks.last(), QString::fromUtf8("files|Ảnh nền"));
}

namespace {

// The cut-out options, all on or all off; "Không" stays on.
void expect_cut_out(const Bench& b, bool on) {
  // Ids 1 to 3 are the modes that need the matting model. Mode 0 needs none and must stay
  // available, or no choice would be left.
  for (int id : {1, 2, 3}) EXPECT_EQ(b.tab->rb_mode->button(id)->isEnabled(), on) << id;
  EXPECT_TRUE(b.tab->rb_mode->button(0)->isEnabled());
  EXPECT_EQ(b.tab->bg_color_btn->isEnabled(), on);
  EXPECT_EQ(b.tab->bg_image_btn->isEnabled(), on);
  EXPECT_EQ(b.tab->feather->isEnabled(), on);
  EXPECT_EQ(b.tab->feather_label->isEnabled(), on);  // "Làm mềm viền" with its slider
}

// Shown again after the model file changed: the working model's hint.
void expect_working_after_reshow(Bench& b) {
  // Hiding and showing triggers the tab's check for the model again; the hint must be right as
  // soon as show() returns, without waiting for the background check.
  b.tab->hide();
  b.tab->show();
  EXPECT_EQ(b.tab->matting_hint->text(),
            QString::fromUtf8("Dùng mô hình MODNet chạy offline. Hợp nhất với ảnh chân dung / cô dâu chú rể."));
  expect_cut_out(b, true);
}

}  // namespace

// The missing model must turn the options off and name the folder to put it in, and placing the
// file there must be enough without building a new tab.
TEST(ColorTabMatting, WithoutTheModelTheOptionsWaitForIt) {
  fixtures::TempDir dir;
  tintkit::models(dir, false);
  Bench b;
  EXPECT_EQ(b.tab->matting_hint->text(), color::matting_missing_text());
  expect_cut_out(b, false);
  // The hint keeps the models folder whole on one line wherever it fits,
  // never "…“/" with the rest of the path below.
  auto* hint = qobject_cast<ui::common::WrapLabel*>(b.tab->matting_hint);
  ASSERT_NE(hint, nullptr);
  const QString folder = QString::fromUtf8("“") + paths::resource_dirs("models").back() + QString::fromUtf8("”");
  ASSERT_TRUE(b.tab->matting_hint->text().contains(folder));
  // The narrowest width to test is that of the quoted folder in the hint's own font plus 16 pixels
  // of room. The wider ones let more words share the line, which moves the break to other places.
  const int need = hint->fontMetrics().horizontalAdvance(folder) + 16;
  for (int width : {need, need + 90, need + 200}) {
    const QStringList lines = hint->lines_at(width);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(folder); }))
        << width << ": " << lines.join(" | ").toStdString();
  }
  // The model placed while the program runs: the tab sees it when shown again.
  tintkit::models(dir, true);
  expect_working_after_reshow(b);
  EXPECT_EQ(b.tab->feather->value(), 2);
}

// A file that is present but unreadable has to be told apart from a missing one: the hint names
// the model and gives the reason.
TEST(ColorTabMatting, AModelThatDoesNotLoadIsNamedWithTheReason) {
  fixtures::TempDir dir;
  tintkit::models(dir, false);
  // A cut-off download in the download folder's models.
  const QString broken = paths::RES_DL() + "/models/" + color::MATTING_MODEL;
  QDir().mkpath(QFileInfo(broken).absolutePath());
  fixtures::write_all(broken, "\x08\x07\x12");
  // Built after the broken file is in place, so the first check already meets it.
  Bench b;  // shown: the model is tried in the background
  const QString name = QString::fromUtf8(color::MATTING_MODEL);
  const QString hint = QString::fromUtf8("Không dùng được mô hình “%1”: Mô hình “%1” không chạy được bằng OpenCV 4.6: "
                                         "tệp không phải mô hình ONNX đọc được.")
                           .arg(name);
  // The check runs in the background, so this waits up to 20 seconds while events are handled, and
  // shows the last hint text if it fails.
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.tab->matting_hint->text() == hint; }, 20000))
      << b.tab->matting_hint->text().toStdString();
  expect_cut_out(b, false);
  // A working model in its place is tried again when the tab is shown again.
  QFile::remove(broken);
  tintkit::models(dir, true);
  expect_working_after_reshow(b);
  // The hint is set before the repeated check has ended, so the failure text can be read only once
  // the check has stopped. The options must still be on then.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !b.tab->_matting_probe->isRunning(); }, 20000));
  EXPECT_EQ(color::matting_failure(), QString());
  EXPECT_TRUE(b.tab->rb_mode->button(1)->isEnabled());
}

// The model breaks while the tab stays visible, so no new showing can discover it. The render
// itself has to notice, turn the options off and go back to the mode without a cut-out.
TEST(ColorTabMatting, APreviewThatMeetsAModelThatNoLongerLoadsTurnsTheCutOutOff) {
  fixtures::TempDir dir;
  tintkit::models(dir, true);
  Bench b;
  // The first check must have ended with the good file; otherwise it could be the one to find the
  // broken file, and the render would not be tested.
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.tab->_matting_probe && !b.tab->_matting_probe->isRunning(); }, 20000));
  expect_cut_out(b, true);
  b.tab->add({tintkit::portrait(dir.file("p.jpg"))});
  b.tab->rb_mode->button(1)->click();  // "Trong suốt (PNG)"
  // The model file is replaced by a broken one while the tab is shown.
  const QString model = paths::model_file(color::MATTING_MODEL);
  fixtures::write_all(model, "\x08\x07\x12 not a network");
  b.tab->_render_preview();
  const QString name = QString::fromUtf8(color::MATTING_MODEL);
  EXPECT_EQ(b.tab->matting_hint->text(),
            QString::fromUtf8("Không dùng được mô hình “%1”: Mô hình “%1” không chạy được bằng OpenCV 4.6: "
                              "tệp không phải mô hình ONNX đọc được.")
                .arg(name));
  expect_cut_out(b, false);
  // The chosen mode is no longer available, so the selection must move to mode 0 and not stay on a
  // disabled button.
  EXPECT_EQ(b.tab->rb_mode->checkedId(), 0);
}

TEST(ColorTabBuild, WidgetsAndRanges) {
  Bench b;
  ASSERT_EQ(b.tab->sliders.size(), 9u);
  for (const auto& r : tintbench::SLIDERS()) {
    const QSlider* s = b.tab->sliders.at(r.key);
    EXPECT_EQ(s->minimum(), r.lo);
    EXPECT_EQ(s->maximum(), r.hi);
    EXPECT_EQ(s->value(), 0);
  }
  size_t i = 0;
  // The sliders follow the key list one by one, so this index check fails if a row is moved in
  // only one of the two.
  for (const auto& r : tintbench::SLIDERS()) EXPECT_EQ(r.key, color::KEYS[i++]);
  EXPECT_EQ(b.tab->save_btn->objectName(), "primary");
  EXPECT_EQ(b.tab->before->text(), QString::fromUtf8("Trước"));
  EXPECT_EQ(b.tab->after->text(), "Sau");
  EXPECT_EQ(b.tab->ref_lbl->height(), 120);
  EXPECT_EQ(b.tab->_timer->interval(), 120);
  EXPECT_TRUE(b.tab->_timer->isSingleShot());
  // Setting up the sliders and buttons changes values, which must not schedule a render before
  // there is a photo.
  EXPECT_FALSE(b.tab->_timer->isActive());  // building starts no preview
  EXPECT_EQ(b.tab->rb_mode->checkedId(), 0);
}

TEST(ColorTabBuild, FitsASmallLaptopScreen) {
  Bench b;
  // The window's frame and the tab bar take the rest of 1280 × 720.
  EXPECT_LE(b.tab->minimumSizeHint().width(), 1240);
  // This leaves 40 of the 1280 pixels in width and 160 of the 720 in height for everything around
  // the tab.
  EXPECT_LE(b.tab->minimumSizeHint().height(), 560);
}
