// Scanning with a fast fake engine: folder choice, progress, reuse of the
// cache, stop and resume, refusals and failures.
#include "tabkit.h"

#include "testkit/fixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using tabkit::Bench;

namespace {

// A set drops both order and duplicates, so a photo analysed twice would look the same as one
// analysed once. The resume test checks the call count beside it for that reason.
std::set<QString> as_set(const QStringList& l) { return {l.begin(), l.end()}; }

// Keeps the order of the results, so comparing against the list of photos also checks that the
// results come in listing order.
QStringList paths_of(const std::vector<culling::Result>& rs) {
  QStringList out;
  for (const auto& r : rs) out << r.path;
  return out;
}

}  // namespace

TEST(CullTabScan, StartWithoutFolderAsksForOneAndACancelDoesNothing) {
  Bench b;
  // Set before the run because the remembered folder is handed to the folder prompt. The log joins
  // the prompt's title and that start folder with a bar.
  b.tab->settings->setValue("cull/last_src", "/remembered");
  b.tab->run();
  EXPECT_EQ(b.log->folder_asks, QStringList{"Thư mục ảnh cần lọc|/remembered"});
  EXPECT_EQ(b.tab->worker, nullptr);
  EXPECT_TRUE(b.statuses.isEmpty());
  EXPECT_TRUE(b.log->infos.isEmpty());
  EXPECT_EQ(b.tab->folder_lbl->text(), "Chưa chọn thư mục");
}

TEST(CullTabScan, ScansTheChosenFolderAndReportsTheFinish) {
  Bench b;
  fixtures::TempDir dir;
  const QStringList photos = tabkit::touch(dir.path(), {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
  b.log->folder_answer = dir.path();
  b.scan();
  EXPECT_EQ(b.tab->folder, dir.path());
  EXPECT_EQ(b.tab->settings->value("cull/last_src").toString(), dir.path());
  EXPECT_EQ(b.tab->folder_lbl->text(), dir.path() + "\n5 ảnh");
  // The key is the cleaned folder path plus the state of the recursive box, which starts ticked,
  // hence True.
  EXPECT_EQ(b.tab->_cache_key, QDir::cleanPath(dir.path()) + "|True");
  ASSERT_EQ(b.statuses.size(), 2);
  EXPECT_EQ(b.statuses[0], "Đang lọc 5 ảnh…");
  EXPECT_TRUE(b.statuses[1].startsWith("Xong 5/5 ảnh trong ")) << b.statuses[1].toStdString();
  EXPECT_FALSE(b.statuses[1].contains("dùng lại"));
  EXPECT_EQ(b.tab->eta->text(), b.statuses[1]);
  EXPECT_EQ(paths_of(b.tab->results), photos);
  EXPECT_EQ(b.tab->table->rowCount(), 5);
  // The finish selects the first row and gives the table the focus, without any click from the
  // test.
  EXPECT_EQ(b.tab->selected_paths(), QStringList{photos[0]});
  EXPECT_EQ(b.tab->focusWidget(), b.tab->table);
  EXPECT_EQ(b.tab->bar->maximum(), 5);
  EXPECT_EQ(b.tab->bar->value(), 5);
  EXPECT_TRUE(b.tab->run_btn->isEnabled());
  EXPECT_FALSE(b.tab->stop_btn->isEnabled());
  EXPECT_EQ(b.fake->saved[b.tab->_cache_key].size(), 5u);
  EXPECT_EQ(b.tab->filter->itemText(0), "Tất cả (5)");
  EXPECT_TRUE(b.tab->summary->text().startsWith("<b>5</b> ảnh"));

  // A second scan analyses nothing and says how many results it reused.
  b.tab->pick_folder();
  EXPECT_EQ(b.tab->folder_lbl->text(),
            dir.path() + "\n5 ảnh · 5 ảnh đã phân tích lần trước (không phải quét lại)");
  b.scan();
  // The count runs over the whole life of the fake, so 5 means that the second scan added no call
  // to the 5 of the first.
  EXPECT_EQ(b.fake->calls(), 5);
  EXPECT_TRUE(b.statuses.back().endsWith(" · 5 ảnh dùng lại kết quả lần trước")) << b.statuses.back().toStdString();
  // Reused photos count as progress too: the bar reaches 5 of 5 although nothing was analysed this
  // time.
  EXPECT_EQ(b.tab->bar->value(), 5);
  EXPECT_EQ(paths_of(b.tab->results), photos);
}

TEST(CullTabScan, EmbeddingsThatFailAreCountedInTheFinishAndTheHint) {
  Bench b;
  fixtures::TempDir dir;
  const QStringList photos = tabkit::touch(dir.path(), {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  const QString why = QStringLiteral("Mô hình gom ảnh cùng khoảnh khắc báo lỗi khi chạy.");
  // Captures by reference, so the photo list and the reason must outlive the scan. The replacement
  // fails b and c only, which gives the 2 in the finish text, while the scan itself still counts
  // 4/4.
  b.fake->make = [&](const QString& path) {
    culling::Result r = tabkit::clean_record(path, int(photos.indexOf(path)));
    if (!path.endsWith("a.jpg") && !path.endsWith("d.jpg")) {
      r.emb.clear();
      r.emb_error = why;
    }
    return r;
  };
  b.tab->engine.embeddings_present = [] { return true; };
  // The hint is refreshed after the model check is replaced. The text read next is then the
  // baseline to which the failure line is appended, and to which it must return once the
  // embeddings work.
  b.tab->_update_model_hint();
  const QString hint = b.tab->hint_lbl->text();
  b.log->folder_answer = dir.path();
  b.scan();
  ASSERT_EQ(b.statuses.size(), 2);
  EXPECT_TRUE(b.statuses[1].startsWith("Xong 4/4 ảnh trong ")) << b.statuses[1].toStdString();
  EXPECT_TRUE(b.statuses[1].endsWith(" · AI không so sánh được 2 ảnh")) << b.statuses[1].toStdString();
  EXPECT_EQ(b.tab->hint_lbl->text(),
            hint + "\nAI không so sánh được 2 ảnh, các ảnh này chỉ được gom theo độ giống của điểm ảnh. " + why);

  // Analysed again with embeddings that work: the line goes.
  b.fake->make = nullptr;
  {
    // The fake is shared with the pool's threads, so its list is changed under its lock. Marking
    // all four photos as changed keeps the next scan from reusing any record, and each goes
    // through the default analysis.
    const std::lock_guard lock(b.fake->m);
    b.fake->stale = photos;
  }
  b.scan();
  EXPECT_FALSE(b.statuses.back().contains("AI không so sánh")) << b.statuses.back().toStdString();
  EXPECT_EQ(b.tab->hint_lbl->text(), hint);
}

TEST(CullTabScan, OnlyRecordsThatWillReallyBeReusedAreCountedAndSkipped) {
  Bench b;
  fixtures::TempDir dir;
  const QStringList p = tabkit::touch(dir.path(), {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
  b.log->folder_answer = dir.path();
  b.scan();
  // A reference into the fake's own store, so the edits below change what the next folder pick and
  // scan find. It is used only before the loop, which replaces the store after each case.
  auto& cached = b.fake->saved[b.tab->_cache_key];
  ASSERT_EQ(cached.size(), 5u);
  cached[1].emb.clear();          // b: no embedding
  b.fake->stale << p[0];          // a: changed since
  QFile::remove(p[4]);            // e: gone from the folder
  const QString head = dir.path() + "\n4 ảnh";
  const struct {
    bool ai;
    bool model;
    int reused;
    QStringList analysed;
  } cases[] = {
      {true, true, 2, {p[0], p[1]}},
      {false, true, 3, {p[0]}},
      {true, false, 3, {p[0]}},  // without an embedding model nothing could fill the gap
  };
  for (const auto& c : cases) {
    b.tab->chk_ai->setChecked(c.ai);
    b.fake->embeddings = c.model;
    b.tab->pick_folder();
    EXPECT_EQ(b.tab->folder_lbl->text(), head + " · " + QString::number(c.reused) +
                                             " ảnh đã phân tích lần trước (không phải quét lại)");
    // Scanning under the same rule analyses exactly the others.
    auto before = b.fake->saved;
    // The list of analysed photos keeps growing across scans, so the count taken here marks where
    // this scan's part begins.
    const int calls = b.fake->calls();
    b.scan();
    // The pool's threads may take them in either order.
    QStringList analysed = b.fake->analysed.mid(calls);
    analysed.sort();
    EXPECT_EQ(analysed, c.analysed) << c.ai << c.model;
    EXPECT_TRUE(b.statuses.back().endsWith(" · " + QString::number(c.reused) + " ảnh dùng lại kết quả lần trước"));
    // The scan saves fresh records, which can fill b's missing embedding. Without putting the copy
    // back, the next case would no longer start from the gap it is meant to test.
    b.fake->saved = before;  // the same cache for the next case
  }
}

TEST(CullTabScan, StopKeepsWhatWasDoneAndStartingAgainAnalysesOnlyTheRest) {
  Bench b;
  fixtures::TempDir dir;
  const QStringList photos =
      tabkit::touch(dir.path(), {"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg", "p7.jpg", "p8.jpg"});
  b.log->folder_answer = dir.path();
  // Lets three analyses through and holds the others, so the scan stands still at a known point
  // while the buttons, the refusal and the stop are checked.
  b.fake->allowed = 3;
  b.tab->run();
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.tab->bar->value() == 3; }, 10000));
  EXPECT_FALSE(b.tab->run_btn->isEnabled());
  EXPECT_TRUE(b.tab->stop_btn->isEnabled());

  // A start while the scan runs is refused with a word.
  b.tab->run({photos[0]});
  EXPECT_EQ(b.statuses.back(), "Đang lọc ảnh – hãy đợi xong hoặc bấm Dừng.");
  // The refused start must not touch the key. Had the one-photo list been taken up, the key would
  // have begun with "tray|1|" and the partial results would have been saved under it.
  EXPECT_EQ(b.tab->_cache_key, QDir::cleanPath(dir.path()) + "|True");

  b.tab->stop();
  EXPECT_EQ(b.tab->eta->text(), "Đang dừng… (phần đã quét được giữ lại, bấm Bắt đầu để chạy tiếp)");
  // Stopping is only a request. The start button stays off until the worker has ended, which the
  // wait further down brings about.
  EXPECT_FALSE(b.tab->run_btn->isEnabled());
  // Analyses still held by the fake must be let go so that the worker can end. The stop was asked
  // for first, so they add no results and the finish still says 3/8.
  b.fake->release(100);
  b.wait();
  EXPECT_EQ(b.tab->eta->text(), "Đã dừng ở 3/8 ảnh. Bấm “Bắt đầu lọc” để chạy tiếp phần còn lại.");
  EXPECT_EQ(b.statuses.back(), b.tab->eta->text());
  ASSERT_EQ(b.tab->results.size(), 3u);
  EXPECT_EQ(b.fake->saved[b.tab->_cache_key].size(), 3u);
  // Which three photos got through depends on the threads, so they are read from the results
  // instead of being assumed to be p1 to p3.
  const QStringList first = paths_of(b.tab->results);

  // Review work done on the partial results survives the resumed scan.
  b.tab->table->selectRow(0);
  const QString decided = b.tab->selected_paths().front();
  b.tab->mark(false);
  // The fallback is true, so a missing entry fails the check just as a wrong verdict would.
  ASSERT_EQ(b.tab->decision.value(decided, true), false);

  const int calls = b.fake->calls();
  b.scan();
  ASSERT_EQ(b.tab->results.size(), 8u);
  EXPECT_EQ(paths_of(b.tab->results), photos);
  std::set<QString> rest = as_set(photos);
  for (const QString& p : first) rest.erase(p);
  // Eight photos less the three kept leaves five. The set shows that they are the right ones, and
  // the count on the next line shows that none was analysed twice.
  EXPECT_EQ(as_set(b.fake->analysed.mid(calls)), rest);
  EXPECT_EQ(b.fake->calls() - calls, 5);
  EXPECT_TRUE(b.statuses.back().startsWith("Xong 8/8 ảnh trong "));
  EXPECT_TRUE(b.statuses.back().endsWith(" · 3 ảnh dùng lại kết quả lần trước"));
  EXPECT_EQ(b.tab->decision.size(), 1);
  EXPECT_EQ(b.tab->decision.value(decided, true), false);
  // The row is looked up by path because the table now holds eight rows instead of three. The pen
  // sign marks a verdict set by hand; one reached by the rules shows the word alone.
  EXPECT_EQ(tabkit::cell(*b.tab, b.tab->_row_showing(decided), 2), "BỎ ✎");

  // A photo no longer listed loses its manual verdict at the next scan.
  QFile::remove(decided);
  b.scan();
  EXPECT_TRUE(b.tab->decision.isEmpty());
  EXPECT_EQ(b.tab->results.size(), 7u);
}

TEST(CullTabScan, AFailedAnalysisEndsTheScanWithAWarningAndNoStatus) {
  Bench b;
  fixtures::TempDir dir;
  tabkit::touch(dir.path(), {"a.jpg", "b.jpg", "c.jpg"});
  b.log->folder_answer = dir.path();
  b.fake->fail_on = "b.jpg";
  b.scan();
  EXPECT_EQ(b.log->warnings, QStringList{"Lỗi lọc ảnh|Ảnh hỏng giữa chừng"});
  // Only the start text is there: a failure is told through the warning box and adds no finish
  // text.
  EXPECT_EQ(b.statuses, QStringList{"Đang lọc 3 ảnh…"});
  EXPECT_TRUE(b.tab->results.empty());
  EXPECT_TRUE(b.tab->run_btn->isEnabled());
  EXPECT_FALSE(b.tab->stop_btn->isEnabled());
  // Looks at the log of saves, not at the stored records: results of photos analysed before the
  // failure are not written either. Using count avoids creating an empty entry by the lookup.
  EXPECT_EQ(b.fake->saves.count(b.tab->_cache_key), 0u);
}

TEST(CullTabScan, AFolderWithoutPhotosIsReportedAndKeepsTheReview) {
  Bench b;
  fixtures::TempDir dir;
  tabkit::touch(dir.path(), {"notes.txt"});
  b.log->folder_answer = dir.path();
  // A planted verdict for a photo outside the folder. A scan that really starts drops verdicts of
  // unlisted photos, so its survival shows that the run ended before that step.
  b.tab->decision.insert("/x.jpg", true);
  b.tab->run({});  // an empty list from the shell acts like the start button
  EXPECT_EQ(b.log->infos, QStringList{"Lọc ảnh|Không tìm thấy ảnh trong thư mục này.\n"
                                      "Hỗ trợ JPG, PNG, WEBP, TIFF và RAW (CR2, CR3, NEF, ARW, DNG…)."});
  EXPECT_EQ(b.tab->worker, nullptr);
  EXPECT_EQ(b.tab->decision.size(), 1);
  EXPECT_TRUE(b.statuses.isEmpty());
}

TEST(CullTabScan, APhotoListFromTheShellHasItsOwnKeyAndLeavesTheFolderAlone) {
  Bench b;
  fixtures::TempDir dir;
  const QStringList photos = tabkit::touch(dir.path(), {"t1.jpg", "t2.jpg", "t3.jpg"});
  b.scan(photos);
  // A list's key is built from its length and its first path, here 3 and t1.jpg, so the same list
  // finds its records again.
  EXPECT_EQ(b.tab->_cache_key, "tray|3|" + photos[0]);
  EXPECT_TRUE(b.tab->folder.isEmpty());
  EXPECT_EQ(b.tab->folder_lbl->text(), "Chưa chọn thư mục");
  EXPECT_TRUE(b.log->folder_asks.isEmpty());
  EXPECT_EQ(paths_of(b.tab->results), photos);
  // Ticking the recursive box changes a folder's key, not a list's.
  b.tab->recursive->setChecked(false);
  b.scan(photos);
  EXPECT_EQ(b.tab->_cache_key, "tray|3|" + photos[0]);
  EXPECT_TRUE(b.statuses.back().endsWith(" · 3 ảnh dùng lại kết quả lần trước"));
}

TEST(CullTabScan, ProgressLabelShowsTheRateOnceThreePhotosAndHalfASecondHavePassed) {
  Bench b;
  auto& t = *b.tab;
  t.eta->setText("trước");
  // Clears the starting count so that the next report is taken as the first. The test calls the
  // progress slot directly and needs no worker.
  t._start_done.reset();
  t._progress(2, 10);  // the first report only starts the clock
  EXPECT_EQ(t.eta->text(), "trước");
  EXPECT_EQ(t._start_done, 2);
  EXPECT_EQ(t.bar->maximum(), 10);
  EXPECT_EQ(t.bar->value(), 2);
  t._progress(4, 10);  // two photos since the first report
  EXPECT_EQ(t.eta->text(), "4/10 ảnh");
  t._progress(5, 10);  // three photos, but no half second yet
  EXPECT_EQ(t.eta->text(), "5/10 ảnh");
  t._t0 -= 4.0;        // as if four seconds had passed
  t._progress(6, 10);
  // Four photos since the first report (6 less 2) in about four seconds make 1.0 per second. The
  // two already done at the first report are left out of the rate. The remaining time depends on
  // the real clock, so only its unit is checked.
  EXPECT_TRUE(t.eta->text().startsWith("6/10 ảnh · 1.0 ảnh/giây · còn khoảng ")) << t.eta->text().toStdString();
  EXPECT_TRUE(t.eta->text().endsWith(" giây"));
  // A total of zero must not reach the bar as its maximum, since Qt shows a bar with the range 0
  // to 0 as a busy indicator.
  t._progress(0, 0);
  EXPECT_EQ(t.bar->maximum(), 1);
}

TEST(CullTabScan, ScanOptionsAreTakenWhenTheScanStarts) {
  Bench b;
  fixtures::TempDir dir;
  const QStringList photos = tabkit::touch(dir.path(), {"a.jpg", "b.jpg"});
  b.fake->make = [](const QString& path) {
    culling::Result r = tabkit::clean_record(path, path.endsWith("a.jpg") ? 1 : 2);
    // 45 lies between the middle preset's 40 and the 50 set below, so the blur label tells which
    // threshold was used.
    r.sharp = 45;  // blurred under the strict preset only
    return r;
  };
  // Holds each analysis, so the threshold is sure to change while the scan is still running.
  b.fake->allowed = 0;
  b.tab->run(photos);
  b.tab->th_sharp->setValue(50);  // during the scan: the scan keeps 40
  // Changing the threshold schedules a relabel with 50. Left running, it could mark the photo as
  // blurred before the check of what the scan itself decided.
  b.tab->_reclass_timer->stop();
  b.fake->release(10);
  b.wait();
  EXPECT_TRUE(b.tab->results[0].issues.isEmpty());
  // A relabel uses the current threshold.
  b.tab->reclassify();
  EXPECT_EQ(b.tab->results[0].issues, QStringList{"blur"});
  EXPECT_EQ(tabkit::cell(*b.tab, 0, 2), "BỎ");
}

TEST(CullTabScan, JobReportsTheReusedCountFirstThenOnePerAnalysedPhoto) {
  auto fake = std::make_shared<tabkit::FakeEngine>();
  sievebench::ScanInput in;
  in.engine = tabkit::engine(fake);
  for (int i = 0; i < 6; ++i) in.paths << QString("/p/%1.jpg").arg(i);
  in.key = "k";
  // The cached photos sit in the middle of the list, so the order check below shows that reused
  // and new results are merged by position, not simply appended.
  fake->saved["k"] = {tabkit::clean_record("/p/1.jpg", 1), tabkit::clean_record("/p/4.jpg", 4)};
  QStringList reports;
  // Called directly, without a tab: progress arrives in the first callback, and the second answers
  // the question whether to stop.
  const sievebench::ScanResult r = sievebench::CullTab::job(
      in, [&](int a, int b) { reports << QString("%1/%2").arg(a).arg(b); }, [] { return false; });
  EXPECT_EQ(reports, (QStringList{"2/6", "3/6", "4/6", "5/6", "6/6"}));
  EXPECT_EQ(paths_of(r.res), in.paths);
  EXPECT_EQ(r.total, 6);
  EXPECT_EQ(r.skipped, 2);
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(as_set(fake->analysed), as_set({"/p/0.jpg", "/p/2.jpg", "/p/3.jpg", "/p/5.jpg"}));
}

TEST(CullTabScan, GroupingFollowsTheSaveAndGetsTheSimilarityOfTheSettings) {
  Bench b;
  fixtures::TempDir dir;
  const QStringList photos = tabkit::touch(dir.path(), {"a.jpg", "b.jpg"});
  // Shared, because the replaced engine functions stay in the bench, which is destroyed after the
  // locals declared below it.
  auto calls = std::make_shared<QStringList>();
  // Copied before the member is replaced. The wrapper needs the earlier function, as calling the
  // member from inside would call the wrapper itself without end.
  const auto save = b.tab->engine.save_cache;
  b.tab->engine.save_cache = [calls, save](const QString& k, const std::vector<culling::Result>& rs) {
    *calls << "save";
    save(k, rs);
  };
  b.tab->engine.group_duplicates = [calls](std::vector<culling::Result>& rs, int dist, int window, double sim) {
    *calls << QString("group %1 %2 %3 %4").arg(rs.size()).arg(dist).arg(window).arg(sim);
    return 0;
  };
  // The setting is divided by 100, so 94 becomes 0.94. With AI off the value is 1.01, just above
  // the 1 that a setting of 100 gives, so the two stay apart. Relabels use the results of the
  // scans before them and save nothing.
  const struct {
    bool scan;  // a scan, else a relabel of the results
    bool ai;
    int sim;
    QStringList want;
  } cases[] = {
      {true, true, 94, {"save", "group 2 10 40 0.94"}},
      {true, false, 94, {"save", "group 2 10 40 1.01"}},
      {false, true, 81, {"group 2 10 40 0.81"}},
      {false, false, 100, {"group 2 10 40 1.01"}},
      {false, true, 100, {"group 2 10 40 1"}},
  };
  for (const auto& c : cases) {
    b.tab->chk_ai->setChecked(c.ai);
    b.tab->th_sim->setValue(c.sim);
    // The changes above can schedule a relabel of their own, which would add a second group call
    // to the log.
    b.tab->_reclass_timer->stop();
    calls->clear();
    if (c.scan) b.scan(photos);
    else b.tab->reclassify();
    EXPECT_EQ(*calls, c.want) << c.scan << c.ai << c.sim;
  }
}
