// Construction, presets, thresholds, the folder key and the duration text of
// the culling tab.
#include "tabkit.h"

#include "testkit/fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using sievebench::CullTab;

TEST(CullTabSettings, DurationTexts) {
  // Parts are cut off, not rounded: 59.9 stays at 59 seconds, and 3725 drops its last 5 seconds
  // once hours are shown. Negative input counts as zero, and hours run past 24 without turning
  // into days.
  const struct {
    double sec;
    const char* want;
  } cases[] = {
      {-5, "0 giây"},           {59.9, "59 giây"},         {60, "1 phút 00 giây"},
      {605, "10 phút 05 giây"}, {3599, "59 phút 59 giây"}, {3600, "1 giờ 00 phút"},
      {3725, "1 giờ 02 phút"},  {25 * 3600 + 61, "25 giờ 01 phút"},
  };
  for (const auto& c : cases) EXPECT_EQ(sievebench::_fmt_time(c.sec), QString::fromUtf8(c.want)) << c.sec;
}

TEST(CullTabSettings, PoolHasOneThreadFewerThanTheProcessorsBetweenTwoAndEight) {
  // Each pair is processors, then threads. One processor would give 0 and is raised to 2; 64 would
  // give 63 and is cut to 8. Zero gives 3, the same as four processors, instead of the lower
  // bound.
  const std::pair<int, int> cases[] = {{1, 2}, {2, 2}, {3, 2}, {4, 3}, {9, 8}, {64, 8}, {0, 3}};
  for (const auto& [cpus, threads] : cases) EXPECT_EQ(sievebench::pool_size(cpus), threads) << cpus;
}

TEST(CullTabSettings, NewTabStartsIdleWithTheMiddlePreset) {
  CullTab tab;
  EXPECT_EQ(tab.preset->currentText(), "Vừa (khuyên dùng)");
  EXPECT_EQ(tab.preset->count(), 4);
  EXPECT_EQ(tab.preset->itemText(3), "Tuỳ chỉnh");
  const culling::Options o = tab.opts();
  EXPECT_EQ(o.sharp_min, 40);
  EXPECT_EQ(o.tilt_max, 3);
  EXPECT_TRUE(o.eyes);
  EXPECT_TRUE(o.ai_dup);
  EXPECT_EQ(tab.th_sim->value(), 94);
  EXPECT_TRUE(tab.run_btn->isEnabled());
  EXPECT_EQ(tab.run_btn->objectName(), "primary");
  EXPECT_FALSE(tab.stop_btn->isEnabled());
  EXPECT_TRUE(tab.recursive->isChecked());
  EXPECT_EQ(tab.folder_lbl->text(), "Chưa chọn thư mục");
  // The label shows folder paths, and with Qt's automatic format a name that looks like markup
  // would be rendered instead of shown.
  EXPECT_EQ(tab.folder_lbl->textFormat(), Qt::PlainText);
  EXPECT_EQ(tab.table->rowCount(), 0);
  EXPECT_EQ(tab.table->columnCount(), 8);
  EXPECT_TRUE(tab._row_of.isEmpty());
  EXPECT_FALSE(tab._reclass_timer->isActive());
  ASSERT_EQ(tab.filter->count(), 12);
  EXPECT_EQ(tab.filter->currentData().toString(), "all");
  EXPECT_EQ(tab.filter->itemText(0), "Tất cả (0)");
  // A thumbnail that arrives before any scan changes nothing.
  tab._thumb_ready("/nowhere/a.jpg", QPixmap(4, 4));
  EXPECT_EQ(tab.table->rowCount(), 0);
}

namespace {

// A tab holding three results, counting the relabels (one classify per result each).
struct Relabels {
  tabkit::Bench bench;
  // Owned jointly with the replaced classify function. Members are destroyed in reverse order, so
  // the bench, which holds that function, outlives this pointer.
  std::shared_ptr<std::atomic<int>> classified = std::make_shared<std::atomic<int>>(0);
  Relabels() {
    auto counter = classified;
    bench.tab->engine.classify = [counter](culling::Result& r, const culling::Options& o) {
      ++*counter;
      // Still does the real labelling, so the tab behaves as usual while being counted.
      culling::classify(r, o);
    };
    // Results are placed straight into the tab, without a scan. There must be some, because a
    // relabel of an empty tab does nothing and could not be counted.
    for (int i = 0; i < 3; ++i) bench.tab->results.push_back(tabkit::clean_record(QString("/s/%1.jpg").arg(i), i));
  }
  CullTab& tab() { return *bench.tab; }
  // Waits for the scheduled relabel; returns the number of relabel passes.
  int settle() {
    // Returns at once when nothing is scheduled, so the count then simply stays as it was.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tab()._reclass_timer->isActive(); }, 5000));
    // The total since construction, not since the last call: six classify calls give 2. Tests
    // therefore expect rising numbers from one call to the next.
    return *classified / 3;
  }
};

}  // namespace

TEST(CullTabSettings, PresetSetsItsThreeValuesAndRelabelsOnce) {
  Relabels t;
  t.tab().preset->setCurrentIndex(0);
  EXPECT_EQ(t.tab().preset->currentText(), "Chặt (lọc kỹ, bỏ nhiều)");
  EXPECT_EQ(t.tab().th_sharp->value(), 50);
  EXPECT_EQ(t.tab().th_tilt->value(), 2);
  EXPECT_EQ(t.tab().th_sim->value(), 92);
  EXPECT_TRUE(t.tab()._reclass_timer->isActive());
  // The preset only starts the timer. Nothing is relabelled until the event loop runs, which is
  // why its three value changes end in a single pass.
  EXPECT_EQ(*t.classified, 0);
  EXPECT_EQ(t.settle(), 1);

  // "Tuỳ chỉnh" changes nothing and schedules nothing.
  t.tab().preset->setCurrentIndex(3);
  EXPECT_EQ(t.tab().th_sharp->value(), 50);
  EXPECT_FALSE(t.tab()._reclass_timer->isActive());
  t.tab().preset->setCurrentIndex(2);
  EXPECT_EQ(t.tab().th_sharp->value(), 28);
  EXPECT_EQ(t.tab().th_tilt->value(), 5);
  EXPECT_EQ(t.tab().th_sim->value(), 97);
  // One pass for each of the two real presets. The custom entry in between added none.
  EXPECT_EQ(t.settle(), 2);
}

TEST(CullTabSettings, EditingAThresholdSwitchesToCustomAndABurstRelabelsOnce) {
  Relabels t;
  // One step off the preset's 40 is enough to switch to custom, and the other two values stay as
  // the preset left them.
  t.tab().th_sharp->setValue(41);
  EXPECT_EQ(t.tab().preset->currentText(), "Tuỳ chỉnh");
  EXPECT_EQ(t.tab().th_tilt->value(), 3);
  EXPECT_EQ(t.tab().th_sim->value(), 94);
  t.tab().th_sharp->setValue(42);
  t.tab().th_tilt->setValue(4);
  // The three edits came without the event loop running in between, so they share one scheduled
  // relabel.
  EXPECT_EQ(t.settle(), 1);
  EXPECT_EQ(t.tab().opts().sharp_min, 42);

  // The eyes flag counts as an edit; AI grouping does not.
  t.tab().preset->setCurrentIndex(1);
  EXPECT_EQ(t.settle(), 2);
  t.tab().chk_ai->setChecked(false);
  EXPECT_EQ(t.tab().preset->currentText(), "Vừa (khuyên dùng)");
  EXPECT_FALSE(t.tab()._reclass_timer->isActive());
  t.tab().chk_eyes->setChecked(false);
  EXPECT_EQ(t.tab().preset->currentText(), "Tuỳ chỉnh");
  EXPECT_EQ(t.settle(), 3);
  EXPECT_FALSE(t.tab().opts().eyes);
  EXPECT_FALSE(t.tab().opts().ai_dup);
}

TEST(CullTabSettings, RelabelWithoutResultsRefreshesNothing) {
  tabkit::Bench b;
  // A marker text that a refresh of the summary would overwrite.
  b.tab->summary->setText("x");
  b.tab->reclassify();
  EXPECT_EQ(b.tab->summary->text(), "x");
}

TEST(CullTabSettings, FolderKeyIsNormalisedKeepsCaseAndCarriesTheRecursiveFlag) {
  fixtures::TempDir dir;
  QDir(dir.path()).mkpath("Shoot/sub");
  CullTab tab;
  const QString base = QDir::cleanPath(dir.file("Shoot"));
  const QString want = base + "|True";
  for (const QString& spelling : {base, base + "/", base + "/./", dir.file("Shoot/sub/../"), dir.path() + "//Shoot"})
    EXPECT_EQ(tab._key_for(spelling), want) << spelling.toStdString();
  // Case is kept even where the file system ignores it, so two such spellings of one folder have
  // separate cache entries.
  EXPECT_NE(tab._key_for(dir.file("shoot")), want);
  tab.recursive->setChecked(false);
  EXPECT_EQ(tab._key_for(base), base + "|False");
}

TEST(CullTabSettings, RecursiveListingWalksSubFoldersAfterEachFoldersOwnPhotos) {
  fixtures::TempDir dir;
  // The names cover number order (a2 before a10, where plain text order would put a10 first), an
  // upper-case extension, a file that is no photo, and a hidden folder that must be skipped.
  tabkit::touch(dir.path(), {"b.jpg", "a10.jpg", "a2.JPG", "note.txt", "sub/x.png", "sub/deep/y.tif", "sub2/z.jpg",
                             ".hidden/h.jpg"});
  const QString d = dir.path();
  EXPECT_EQ(sievebench::list_images(d, false), (QStringList{d + "/a2.JPG", d + "/a10.jpg", d + "/b.jpg"}));
  // Each branch is finished before the next begins: sub/deep comes before sub2, where a walk level
  // by level would list sub2 first.
  EXPECT_EQ(sievebench::list_images(d, true),
            (QStringList{d + "/a2.JPG", d + "/a10.jpg", d + "/b.jpg", d + "/sub/x.png", d + "/sub/deep/y.tif",
                         d + "/sub2/z.jpg"}));
}

TEST(CullTabSettings, DefaultMessageBoxesShowOutsideTextAsPlainText) {
  const ui::common::Prompts p;
  const QString text = "<b>IMG_0001</b>.jpg";
  QStringList seen;
  // Answers the box that opens next: records its text, format and icon, then presses `button`.
  auto answer = [&](const QString& button) {
    // The prompt blocks in its own event loop, so the answer must be scheduled before the prompt
    // is called and fires while the box is open. The label is captured by copy because the
    // parameter is gone by then.
    QTimer::singleShot(0, [&, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen << box->text() + "|" + QString::number(box->textFormat()) + "|" + QString::number(box->icon());
      // Button texts can carry an ampersand for the keyboard shortcut, so it is removed before
      // comparing.
      for (QAbstractButton* b : box->buttons())
        if (b->text().remove('&') == button) b->click();
    });
  };
  answer("OK");
  p.information(nullptr, "Lọc ảnh", text);
  answer("OK");
  p.warning(nullptr, "Lỗi lọc ảnh", text);
  answer("Yes");
  EXPECT_TRUE(p.question(nullptr, "Chuyển ảnh", text));
  answer("No");
  EXPECT_FALSE(p.question(nullptr, "Chuyển ảnh", text));
  answer("Mở thư mục");
  // The last argument picks the icon: true gives the warning sign, false the information sign, as
  // the expected list below shows.
  EXPECT_TRUE(p.offer(nullptr, "Lọc ảnh", text, "Mở thư mục", "Đóng", true));
  answer("Đóng");
  EXPECT_FALSE(p.offer(nullptr, "Lọc ảnh", text, "Mở thư mục", "Đóng", false));
  const QString plain = "|" + QString::number(Qt::PlainText) + "|";
  // One entry for each box in the order they opened. The tags in the text must come back unchanged
  // and the format must be plain, whatever the kind of box.
  EXPECT_EQ(seen, (QStringList{text + plain + QString::number(QMessageBox::Information),
                               text + plain + QString::number(QMessageBox::Warning),
                               text + plain + QString::number(QMessageBox::Question),
                               text + plain + QString::number(QMessageBox::Question),
                               text + plain + QString::number(QMessageBox::Warning),
                               text + plain + QString::number(QMessageBox::Information)}));
}
