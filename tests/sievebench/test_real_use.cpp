// The culling tab in daily use: dialogs that end for good, a layout that fits
// a laptop, the same-moment grid, review decisions kept on disk, a change of
// folder, destinations inside the shoot, focus after the review buttons, the
// model hint and the report's start folder.
#include "tabkit.h"

#include "common/thumbs.h"
#include "culling/cullcache.h"
#include "support/jsonio.h"
#include "testkit/fixtures.h"
#include "testkit/widgetkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <unistd.h>

using tabkit::Bench;

namespace {

// Small real photos, so that the preview can decode them.
QStringList draw(const QString& dir, const QStringList& names) {
  QStringList out;
  // shade stays below 200, so the three channels stay within 0 to 255. It starts at 20, giving
  // (20, 190, 140), then 57 gives (57, 172, 143); 37 shares no factor with 200, so 200 photos pass
  // before a colour repeats.
  int shade = 20;
  for (const QString& n : names) {
    const QString p = QDir(dir).filePath(n);
    // A name may hold a sub-folder, and QImage::save does not create one.
    QDir().mkpath(QFileInfo(p).absolutePath());
    QImage img(240, 160, QImage::Format_RGB888);
    img.fill(QColor(shade, 200 - shade / 2, (shade * 7) % 256));
    shade = (shade + 37) % 200;
    EXPECT_TRUE(img.save(p, "JPG")) << p.toStdString();
    out << p;
  }
  return out;
}

QStringList numbered(const QString& stem, int n) {
  QStringList out;
  // Two digits with a leading zero keep name order equal to number order: m00.jpg to m47.jpg for n
  // = 48.
  for (int i = 0; i < n; ++i) out << QString("%1%2.jpg").arg(stem).arg(i, 2, 10, QChar('0'));
  return out;
}

// The caption has to match exactly, double spaces included. A miss records a failure and returns
// null, which the caller must check before use.
QPushButton* button(const QWidget& w, const QString& text) {
  for (QPushButton* b : w.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Progress dialogs of the tab that are on screen.
int visible_progress(const QWidget& w) {
  // A finished dialog stays a child of the tab until its deletion is carried out, so existence
  // alone does not count, only being on screen.
  int n = 0;
  for (QProgressDialog* d : w.findChildren<QProgressDialog*>())
    if (d->isVisible()) ++n;
  return n;
}

}  // namespace

TEST(CullTabRealUse, AProgressDialogNeverComesBackOverTheResultBox) {
  Bench b;
  fixtures::TempDir dir;
  tabkit::touch(dir.file("shoot"), {"a.jpg", "b.jpg", "c.jpg"});
  b.log->folder_answer = dir.file("shoot");
  b.tab->recursive->setChecked(false);
  b.scan();
  ASSERT_EQ(b.tab->results.size(), 3u);

  // The result box stays open past every show timer the dialog may have
  // running: its 300 ms minimum duration and the default one that the
  // dialog starts when it is made.
  const int open_ms = QProgressDialog().minimumDuration() + 500;
  std::vector<int> shown;
  // A nested loop as a modal box runs one: it delivers timers but not the
  // deletions that the outer loop has pending.
  b.log->during_copy_result = [&] {
    QEventLoop modal;
    QTimer::singleShot(open_ms, &modal, &QEventLoop::quit);
    modal.exec();
    shown.push_back(visible_progress(*b.tab));
  };
  b.log->question_answer = true;
  struct Action {
    const char* what;
    std::function<void()> run;
  };
  // Moving comes last because it takes the photos out of the shoot, where the two actions before
  // it still need to find them.
  const Action actions[] = {
      {"copy", [&] { b.tab->export_files(true, false); }},
      {"split", [&] { b.tab->split_by_label(); }},
      {"move", [&] { b.tab->export_files(true, true); }},
  };
  int n = 0;
  for (const Action& a : actions) {
    // n goes up here, so the actions write to out0, out1 and out2, and further down n equals the
    // number of result boxes seen so far.
    b.log->folder_answer = dir.file(QString("out%1").arg(n++));
    a.run();
    ASSERT_NE(b.tab->_copy_dialog, nullptr) << a.what;
    EXPECT_EQ(b.tab->_copy_dialog->windowTitle(), "Lọc ảnh") << a.what;
    ASSERT_TRUE(b.tab->_copy_worker->wait(20000)) << a.what;
    ASSERT_EQ(shown.size(), size_t(n)) << a.what;
    EXPECT_EQ(shown.back(), 0) << a.what << ": the finished dialog came back";
    // Longer than the dialog's 300 ms minimum duration, so a show timer still running after the
    // box closed would be caught too.
    QTest::qWait(400);
    EXPECT_EQ(visible_progress(*b.tab), 0) << a.what;
    // Deferred deletions are normally carried out by the event loop; sending them by hand makes
    // the check that no dialog is left independent of when that loop runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.tab->findChildren<QProgressDialog*>().isEmpty()) << a.what << ": the dialog is gone";
  }
  EXPECT_EQ(b.log->copy_results.size(), 3);
}

// Measures the layout once with short texts, fills the labels with long ones and measures again. A
// fresh tab per size keeps one round's texts and scroll position out of the next.
TEST(CullTabRealUse, SettingsColumnKeepsItsWidthAndTheWindowItsSize) {
  const QSize sizes[] = {{1280, 640}, {1400, 820}};
  for (const QSize& size : sizes) {
    Bench b;
    b.tab->resize(size);
    ASSERT_TRUE(widgetkit::settle(*b.tab));
    const QSize before = b.tab->size();
    const int column = b.tab->settings_area->width();
    EXPECT_EQ(column, 340);

    // A long path without spaces: a label that breaks lines just at spaces would widen the column
    // or be cut off.
    b.tab->folder_lbl->setText("/home/studio/Anh_cuoi_2024/Nguyen_Van_An_va_Tran_Thi_Binh/Le_an_hoi_chup_ngoai_troi"
                               "\n300 ảnh · 199 ảnh đã phân tích lần trước (không phải quét lại)");
    b.tab->eta->setText("Đã dừng ở 199/300 ảnh. Bấm “Bắt đầu lọc” để chạy tiếp phần còn lại.");
    QString lines = "<b>300</b> ảnh";
    for (int i = 0; i < 12; ++i) lines += "<br>■ Mờ / out nét: " + QString::number(i);
    b.tab->summary->setText(lines);
    ASSERT_TRUE(widgetkit::settle(*b.tab));
    EXPECT_EQ(b.tab->size(), before) << "the window does not resize itself";
    EXPECT_EQ(b.tab->settings_area->width(), column);
    const QWidget* content = b.tab->settings_area->widget();
    // The viewport leaves out the vertical scroll bar, so this also holds when that bar takes part
    // of the column's 340 pixels.
    EXPECT_LE(content->width(), b.tab->settings_area->viewport()->width()) << "nothing is cut off on the right";
    for (const QLabel* l : {b.tab->folder_lbl, b.tab->eta, b.tab->summary})
      EXPECT_LE(l->geometry().right(), content->width()) << l->text().left(20).toStdString();
    // A short window scrolls the column instead of crushing its controls.
    for (const QSpinBox* s : {b.tab->th_sharp, b.tab->th_tilt, b.tab->th_sim})
      EXPECT_GE(s->height(), s->minimumSizeHint().height());
    for (const QGroupBox* g : content->findChildren<QGroupBox*>())
      for (const QPushButton* p : g->findChildren<QPushButton*>()) {
        EXPECT_GE(p->height(), p->minimumSizeHint().height()) << p->text().toStdString();
        EXPECT_GE(p->width(), p->minimumSizeHint().width()) << p->text().toStdString();
      }
    // The wheel over a setting without the focus leaves it alone (the column scrolls).
    const QPointF at(b.tab->th_tilt->width() / 2.0, b.tab->th_tilt->height() / 2.0);
    // A delta of -120 is one wheel notch down. A spin box that took it would leave 3 and the
    // preset would turn to custom, so the two checks below cover both effects.
    QWheelEvent wheel(at, b.tab->th_tilt->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(b.tab->th_tilt, &wheel);
    EXPECT_EQ(b.tab->th_tilt->value(), 3);
    EXPECT_EQ(b.tab->preset->currentText(), "Vừa (khuyên dùng)");
    // All eight columns fit beside the column.
    int total = 0;
    for (int c = 0; c < b.tab->table->columnCount(); ++c) total += b.tab->table->columnWidth(c);
    EXPECT_LE(total, b.tab->table->viewport()->width()) << size.width();
  }
}

TEST(CullTabRealUse, FortyEightPhotosOfOneMomentLieInAScrollingGridWithoutOverlap) {
  Bench b;
  b.tab->resize(1280, 640);
  fixtures::TempDir dir;
  const QStringList photos = draw(dir.path(), numbered("m", 48));
  std::vector<culling::Result> rs;
  // Scores fall from 90 to 43, so the best shot also leads by score and the list order matches the
  // file order.
  for (int i = 0; i < 48; ++i) {
    culling::Result r = tabkit::clean_record(photos[i], i);
    r.group = 0;
    r.best_in_group = i == 0;
    r.score = 90 - i;
    if (i > 0) r.issues = {"dup"};
    rs.push_back(r);
  }
  b.tab->results = rs;
  b.tab->fill_table();
  b.tab->table->selectRow(0);
  QListWidget* list = b.tab->group_list;
  ASSERT_EQ(list->count(), 48);
  EXPECT_EQ(b.tab->group_lbl->text(), "Cùng khoảnh khắc · nhóm 1 · 48 ảnh");
  // The grid is laid out before the thumbnails come in, as with photos not seen before.
  list->visualItemRect(list->item(47));
  ASSERT_TRUE(widgetkit::settle(*b.tab));
  // With the thumbnails in place, as the user sees them.
  ASSERT_TRUE(QTest::qWaitFor([] { return ui::common::ThumbLoader::get()->pending() == 0; }, 20000));
  ASSERT_TRUE(widgetkit::settle(*b.tab));
  const int width = list->viewport()->width();
  for (int i = 0; i < list->count(); ++i) {
    EXPECT_FALSE(list->item(i)->icon().isNull()) << i;
    const QRect a = list->visualItemRect(list->item(i));
    EXPECT_GE(a.left(), 0) << i;
    EXPECT_LE(a.right(), width) << i << ": cut off on the right";
    EXPECT_LE(a.width(), list->gridSize().width()) << i;
    EXPECT_GE(a.height(), 80) << i << ": the thumbnail is shown whole";
    // Compares every pair once, 48 * 47 / 2 = 1128 in all. visualItemRect is relative to the
    // viewport, so no scrolling may happen between the two reads.
    for (int j = i + 1; j < list->count(); ++j)
      EXPECT_FALSE(a.intersects(list->visualItemRect(list->item(j)))) << i << " overlaps " << j;
  }
  EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "the list scrolls";
  list->scrollToItem(list->item(47));
  EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(47))));
}

TEST(CullTabRealUse, DecisionsAreKeptBesideTheCacheAndComeBackInAnotherTab) {
  fixtures::TempDir dir;
  const QStringList photos = tabkit::touch(dir.file("shoot"), {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  // The same string names the cache file and the decisions file, and it is stored inside the
  // latter, so all of them have to be built from the cleaned path.
  const QString key = QDir::cleanPath(dir.file("shoot")) + "|True";
  const QFileInfo cache(culling::_cache_file(key));
  const QString file = sievebench::CullTab::_decisions_file(key);
  // Beside the cache, so that deleting the culling caches (*.json) takes it along.
  EXPECT_EQ(file, cache.absolutePath() + "/" + cache.completeBaseName() + "_quyet.json");

  std::map<QString, std::vector<culling::Result>> saved;
  {
    Bench a;
    a.log->folder_answer = dir.file("shoot");
    a.scan();
    // Three rows are marked and the third is taken back, which leaves two decisions: photo 0
    // dropped and photo 1 kept. mark leaves the selection where it is, so reset_mark acts on the
    // third row.
    a.tab->table->selectRow(0);
    a.tab->mark(false);
    a.tab->table->selectRow(1);
    a.tab->mark(true);
    a.tab->table->selectRow(2);
    a.tab->mark(true);
    a.tab->reset_mark();
    // Written shortly after the changes, while the tab still runs (a crash later loses nothing).
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(file); }, 5000));
    // The file may exist from an earlier write; the idle timer means that the last change has been
    // written as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.tab->_decision_timer->isActive(); }, 5000));
    const jsonio::Json doc = jsonio::read_object(file);
    EXPECT_EQ(jsonio::get_str(doc, "key"), key);
    EXPECT_EQ(doc["quyet"].size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(file + ".tmp"));

    // Scanning another folder keeps the file and starts without decisions.
    tabkit::touch(dir.file("other"), {"x.jpg"});
    a.log->folder_answer = dir.file("other");
    a.tab->pick_folder();
    a.scan();
    EXPECT_TRUE(a.tab->decision.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(file));
    // Taken after both scans, and used below as the cache that a restarted program would find on
    // disk.
    saved = a.fake->saved;
  }

  // A new tab (the next start of the program) scans the folder again: the
  // decisions of reused records come back; a photo changed since is judged afresh.
  Bench b;
  b.fake->saved = saved;
  b.fake->stale << photos[1];
  b.log->folder_answer = dir.file("shoot");
  b.scan();
  // Two decisions were stored. The one for photos[1] is dropped because its record is stale and
  // was made anew, although the file still listed it; photos[0] was reused and keeps its own.
  EXPECT_EQ(b.tab->decision, (QHash<QString, bool>{{photos[0], false}}));
  EXPECT_EQ(tabkit::cell(*b.tab, b.tab->_row_showing(photos[0]), 2), "BỎ ✎");
  EXPECT_TRUE(b.tab->summary->text().contains("Đã sửa tay: 1"));
  // The file now holds this scan's decisions only; taking the last one back removes it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !b.tab->_decision_timer->isActive(); }, 5000));
  EXPECT_EQ(jsonio::read_object(file)["quyet"].size(), 1u);
  b.tab->table->selectRow(b.tab->_row_showing(photos[0]));
  b.tab->reset_mark();
  // An empty set of decisions deletes the file rather than leaving an empty one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(file); }, 5000));
}

TEST(CullTabRealUse, AnotherFolderClearsTheOldResultsOnceItsScanStarts) {
  Bench b;
  fixtures::TempDir dir;
  tabkit::touch(dir.file("A"), {"a1.jpg", "a2.jpg", "a3.jpg"});
  tabkit::touch(dir.file("B"), {"b1.jpg", "b2.jpg"});
  b.log->folder_answer = dir.file("A");
  b.scan();
  b.tab->table->selectRow(0);
  b.tab->mark(false);
  ASSERT_EQ(b.tab->table->rowCount(), 3);

  b.log->folder_answer = dir.file("B");
  b.tab->pick_folder();
  EXPECT_EQ(b.tab->results.size(), 3u) << "choosing alone changes nothing yet";
  // With 0 allowed the fake engine holds back its analyses, so the tab can be examined between the
  // start of the scan and its first result; release lets them through.
  b.fake->allowed = 0;
  b.tab->run();
  EXPECT_TRUE(b.tab->results.empty());
  EXPECT_TRUE(b.tab->decision.isEmpty());
  EXPECT_EQ(b.tab->table->rowCount(), 0);
  EXPECT_TRUE(b.tab->summary->text().isEmpty());
  EXPECT_EQ(tabkit::filter_texts(*b.tab)[0], "Tất cả (0)");
  b.tab->export_files(true, false);
  EXPECT_EQ(b.log->infos.back(), "Lọc ảnh|Chưa có ảnh nào trong danh sách GIỮ.");
  // A save name is ready, so a missing r.csv shows that the export stopped for lack of results and
  // not because the dialog was cancelled.
  b.log->save_answer = dir.file("r.csv");
  b.tab->export_csv();
  EXPECT_FALSE(QFileInfo::exists(dir.file("r.csv")));
  b.fake->release(100);
  b.wait();
  EXPECT_EQ(b.tab->results.size(), 2u);

  // A rescan of the same folder keeps the label true to the folder now.
  tabkit::touch(dir.file("B"), {"b3.jpg"});
  b.tab->run();
  // The folder is counted again as the scan starts, so the new b3.jpg already shows; how many
  // photos were reused is added when the scan ends.
  EXPECT_EQ(b.tab->folder_lbl->text(), dir.file("B") + "\n3 ảnh");
  EXPECT_EQ(b.tab->results.size(), 2u) << "the same folder's results stay while it is rescanned";
  b.wait();
  EXPECT_EQ(b.tab->folder_lbl->text(),
            dir.file("B") + "\n3 ảnh · 2 ảnh đã phân tích lần trước (không phải quét lại)");
}

TEST(CullTabRealUse, DestinationsInsideTheShootAreRefusedWhenSubFoldersAreScanned) {
  struct Case {
    const char* what;
    bool recursive;
    int action;  // 0 copy kept, 1 move kept, 2 split
    QString dest;
    bool refused;
  };
  // The link would slip past a comparison of plain paths, and shoot_2 would be caught by a plain
  // prefix test, so the check has to resolve links and compare whole folder names.
  const Case cases[] = {
      {"copy into a sub-folder", true, 0, "shoot/chon", true},
      {"move into a deeper sub-folder", true, 1, "shoot/sub/chon", true},
      {"split into the shoot itself", true, 2, "shoot", true},
      {"split into a sub-folder", true, 2, "shoot/chia", true},
      {"through a link to the shoot", true, 0, "link", true},
      {"a sibling whose name starts alike", true, 0, "shoot_2", false},
      {"elsewhere", true, 1, "out", false},
      {"split into the shoot, no sub-folders scanned", false, 2, "shoot", false},
      {"copy into a sub-folder, no sub-folders scanned", false, 0, "shoot/chon", false},
  };
  for (const Case& c : cases) {
    Bench b;
    fixtures::TempDir dir;
    tabkit::touch(dir.file("shoot"), {"a.jpg", "b.jpg", "sub/c.jpg"});
    for (const char* d : {"shoot/chon", "shoot/sub/chon", "shoot/chia", "shoot_2", "out"}) QDir().mkpath(dir.file(d));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file("shoot")).constData(), QFile::encodeName(dir.file("link")).constData()),
              0);
    b.tab->recursive->setChecked(c.recursive);
    b.log->folder_answer = dir.file("shoot");
    b.scan();
    // The prompt now answers for the destination; the scan above has already used the earlier
    // answer for the shoot.
    b.log->folder_answer = dir.file(c.dest);
    b.log->question_answer = true;
    if (c.action == 2) b.tab->split_by_label();
    else b.tab->export_files(true, c.action == 1);
    if (c.refused) {
      EXPECT_EQ(b.log->warnings,
                QStringList{"Lọc ảnh|Thư mục đích đang là thư mục ảnh gốc. Hãy chọn (hoặc tạo) thư mục khác."})
          << c.what;
      EXPECT_EQ(b.tab->_copy_worker, nullptr) << c.what;
    } else {
      EXPECT_TRUE(b.log->warnings.isEmpty()) << c.what;
      ASSERT_NE(b.tab->_copy_worker, nullptr) << c.what;
      ASSERT_TRUE(b.tab->_copy_worker->wait(20000));
      ASSERT_EQ(b.log->copy_results.size(), 1) << c.what;
      const QString count = c.recursive ? " 3/3 ảnh." : " 2/2 ảnh.";
      EXPECT_TRUE(b.log->copy_results[0].contains(count)) << b.log->copy_results[0].toStdString();
    }
  }
}

TEST(CullTabRealUse, ReviewButtonsGiveTheKeysBackToTheTable) {
  Bench b;
  fixtures::TempDir dir;
  const QStringList photos = tabkit::touch(dir.path(), {"a.jpg", "b.jpg", "c.jpg"});
  b.log->folder_answer = dir.path();
  b.scan();
  // Focus is reported only for the active window, so the checks below need this one to be active
  // first.
  QApplication::setActiveWindow(b.tab.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(b.tab.get()));
  const QString buttons[] = {"GIỮ  (G)", "BỎ  (B)", "Theo AI"};
  for (const QString& text : buttons) {
    b.tab->table->selectRow(0);
    QPushButton* btn = button(*b.tab, text);
    ASSERT_NE(btn, nullptr);
    // Focus starts on the button, so the table can have it afterwards only if the click handed it
    // back.
    btn->setFocus();
    QTest::mouseClick(btn, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), b.tab->table) << text.toStdString();
    // The next key reaches the table without a click on it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);
    // A review button leaves the selection in place, so the key still acts on photos[0]. The
    // default of true makes a missing decision fail.
    EXPECT_EQ(b.tab->decision.value(photos[0], true), false) << text.toStdString();
    // B has moved the selection on, so the first row is chosen again before its decision is taken
    // back for the next button.
    b.tab->table->selectRow(0);
    b.tab->reset_mark();
  }
}

TEST(CullTabRealUse, StartAndStopLeaveTheColumnWhereItIs) {
  Bench b;
  fixtures::TempDir dir;
  tabkit::touch(dir.path(), {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  b.log->folder_answer = dir.path();
  // Short enough that the settings column scrolls, its run buttons in view.
  b.tab->resize(1280, 420);
  b.tab->show();
  ASSERT_TRUE(widgetkit::settle(*b.tab));
  QApplication::setActiveWindow(b.tab.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(b.tab.get()));
  QScrollBar* column = b.tab->settings_area->verticalScrollBar();
  ASSERT_GT(column->maximum(), 0);
  b.tab->settings_area->ensureWidgetVisible(b.tab->run_btn);
  const int at = column->value();

  // Two of four photos go through and then the scan waits, which holds the tab in its running
  // state for the checks.
  b.fake->allowed = 2;
  // The scan disables this button. Qt passes the focus of a disabled widget on to the next one,
  // and a scroll area scrolls to a child that gains focus that way, so the column would jump
  // unless the tab hands the focus over itself.
  b.tab->run_btn->setFocus(Qt::MouseFocusReason);
  QTest::mouseClick(b.tab->run_btn, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.tab->bar->value() == 2; }, 10000));
  EXPECT_EQ(column->value(), at);
  EXPECT_EQ(QApplication::focusWidget(), b.tab->stop_btn);

  // Stop is pressed while two photos are still held back, so the request arrives before the
  // release lets the worker go on.
  QTest::mouseClick(b.tab->stop_btn, Qt::LeftButton);
  b.fake->release(100);
  b.wait();
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.tab->run_btn->isEnabled(); }, 10000));
  EXPECT_EQ(column->value(), at);
  // The scan's results take the review keys.
  EXPECT_EQ(QApplication::focusWidget(), b.tab->table);
}

TEST(CullTabRealUse, ReportDialogOpensInTheShootFolder) {
  Bench b;
  fixtures::TempDir dir;
  tabkit::touch(dir.path(), {"a.jpg"});
  b.log->folder_answer = dir.path();
  b.scan();
  b.tab->export_csv();
  // The three parts are title, suggested path and file filter. No save name is prepared, as the
  // question itself is what counts.
  EXPECT_EQ(b.log->save_asks, QStringList{"Lưu báo cáo|" + dir.file("bao_cao_loc_anh.csv") + "|CSV (*.csv)"});
}

TEST(CullTabRealUse, MissingModelsAreNamedOnceInTheHint) {
  const QString base =
      "Chạy offline trên máy: mờ/out nét, rung tay, nhắm mắt, nghiêng, thiếu/cháy sáng, và gom ảnh chụp cùng "
      "khoảnh khắc (giữ tấm đẹp nhất). Ảnh gốc không bao giờ bị xoá.";
  const QString faces = "\nChưa có mô hình nhận diện khuôn mặt: không kiểm tra mắt nhắm.";
  const QString emb =
      "\nChưa có mô hình gom ảnh cùng khoảnh khắc: ảnh chỉ được gom theo độ giống của điểm ảnh.";
  struct Case {
    bool faces, emb;
    QString hint;
  };
  const Case cases[] = {
      {true, true, base}, {false, true, base + faces}, {true, false, base + emb}, {false, false, base + faces + emb}};
  for (const Case& c : cases) {
    auto fake = std::make_shared<tabkit::FakeEngine>();
    sievebench::Engine e = tabkit::engine(fake);
    // The lambdas refer to c, which outlives the tab built in this round of the loop.
    e.faces_present = [&c] { return c.faces; };
    e.embeddings_present = [&c] { return c.emb; };
    sievebench::CullTab tab(e, tabkit::prompts(std::make_shared<tabkit::PromptLog>()));
    EXPECT_EQ(tab.hint_lbl->text(), c.hint);
    // The options stay as they are.
    EXPECT_TRUE(tab.chk_eyes->isChecked());
    EXPECT_TRUE(tab.chk_ai->isChecked());
  }
}
