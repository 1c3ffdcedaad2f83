// The design tab's long jobs: the job pattern, the automatic album and the
// face framing of the whole album, with recording fakes for the face cache,
// the template planner and the dialogs.
#include "canvaskit.h"
#include "common/photos.h"
#include "common/worker.h"
#include "layouts/layouts.h"
#include "pagewright/designtab.h"
#include "pagewright/jobs.h"
#include "render/render.h"
#include "support/usererror.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

using pagewright::DesignTab;
using project::Cell;
using project::Project;
using project::Spread;
using ui::common::Worker;

// Runs events until the condition holds (or a long time passed).
bool until(const std::function<bool()>& cond) {
  // 4000 rounds of 5 ms give 20 s at most. The event loop runs in each of them, which is what
  // delivers the signals of the workers.
  for (int i = 0; i < 4000 && !cond(); ++i) QTest::qWait(5);
  return cond();
}

QStringList photo_paths(int n) {
  QStringList out;
  // Numbers are padded to three digits, p000 to p011 for twelve photos, so sorting by text gives
  // the same order as the tray.
  for (int i = 0; i < n; ++i) out << QString("/shoot/p%1.jpg").arg(i, 3, 10, QChar('0'));
  return out;
}

// What the fakes were asked.
struct Calls {
  // One entry for each warm-up, holding the paths as they were passed, duplicates included. The
  // lists are filled on the worker's thread, so tests read them after the job has ended.
  std::vector<QStringList> warmed;
  struct Plan {
    QStringList photos;
    QString genre;
    int per = 0;
    long long seed = 0;
    double w = 0, h = 0;
  };
  std::vector<Plan> plans;
  // The switches are atomic because the test sets them while the worker's thread polls them.
  std::atomic<bool> hold{false};     // the warm-up waits while set
  std::atomic<bool> fail{false};     // the warm-up throws
  std::atomic<int> stop_after{-1};   // the warm-up stops after so many photos
};

struct Bench {
  Project project;
  // Counts the calls of the tab's snapshot callback, one for each undo step.
  int snapshots = 0;
  QStringList informed, warned, statuses;
  std::shared_ptr<canvaskit::FaceLog> faces = std::make_shared<canvaskit::FaceLog>();
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  std::unique_ptr<DesignTab> tab;

  // Photos of the fake shoot that do not load, with the loader's reason;
  // every other one loads.
  std::shared_ptr<std::map<QString, QString>> faults = std::make_shared<std::map<QString, QString>>();

  // Builds a DesignTab whose slow or file-bound services are fakes. The job fakes capture the
  // shared records by value, not the Bench, so these stay alive for as long as a callback holds
  // them.
  Bench() {
    pagewright::DesignServices s;
    s.canvas = canvaskit::services(faces);
    // An entry in the map makes the photo fail with the given reason; without an entry the photo
    // counts as readable.
    s.work.fault = [f = faults](const QString& path) -> std::optional<QString> {
      const auto it = f->find(path);
      return it == f->end() ? std::nullopt : std::optional<QString>(it->second);
    };
    s.prompts.information = [this](QWidget*, const QString& t, const QString& x) { informed << t + ": " + x; };
    s.prompts.warning = [this](QWidget*, const QString& t, const QString& x) { warned << t + ": " + x; };
    s.catalog.count = [] { return 0; };
    // The order matters: tests pick a group by its row, 0 for all, 1 for "cuoi" and 2 for
    // "cua_toi".
    s.catalog.genres = [] {
      return std::vector<std::pair<QString, QString>>{{"all", "Tất cả"}, {"cuoi", "Cưới"}, {"cua_toi", "Mẫu của tôi"}};
    };
    s.catalog.candidates = [](double, const QString&, std::optional<int>, double) {
      return std::vector<templates::Entry>{};
    };
    s.catalog.thumb_path = [](const QString&) { return QString(); };
    auto calls_ = calls;
    // Template planner: one spread of one template frame per photo pair.
    s.catalog.plan_album = [calls_](const Project& prj, const QStringList& photos, const QString& genre, int per,
                                    long long seed) {
      calls_->plans.push_back({photos, genre, per, seed, prj.width_cm, prj.height_cm});
      std::vector<Spread> out;
      // Photos go two to a spread, so five photos give spreads of 2, 2 and 1. The inner bound
      // keeps the last odd photo from reading past the list.
      for (int i = 0; i < photos.size(); i += 2) {
        std::vector<Cell> cells;
        for (int k = i; k < std::min<int>(i + 2, int(photos.size())); ++k) {
          Cell c((k - i) * 0.5, 0, 0.5, 1, photos[k]);
          c.fixed = true;
          // k runs over the whole photo list and not within a spread, so this is the second photo
          // of the album and no other.
          if (k == 1) c.ox = 0.3;  // already framed: left alone with only_unset
          cells.push_back(c);
        }
        Spread sp(std::move(cells));
        // A layer that a grid spread would not have, so tests can see that the template's
        // decoration arrives in the project.
        sp.layers.push_back({{"x", 0.0}, {"y", 0.0}, {"w", 1.0}, {"h", 1.0}, {"color", "#eeeeee"}});
        out.push_back(std::move(sp));
      }
      return out;
    };
    // Names ending in "1.jpg", such as p001 and p011, are portraits and all others landscapes, so
    // the layout gets a mix.
    s.work.aspect = [](const QString& p) { return p.endsWith("1.jpg") ? 0.667 : 1.5; };
    s.work.warm = [calls_](const QStringList& paths, const std::function<void(int, int)>& progress,
                           const std::function<bool()>& cancelled) {
      // Recorded before the hold, the failure and the stop, so a warm-up counts even if it never
      // finishes.
      calls_->warmed.push_back(paths);
      while (calls_->hold) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (calls_->fail) throw UserError("Không đọc được bộ nhớ khuôn mặt.");
      QStringList distinct;
      // Progress counts different photos: a path that occurs twice is reported once and the total
      // is reduced to match.
      for (const QString& p : paths)
        if (!distinct.contains(p)) distinct << p;
      for (int i = 0; i < distinct.size(); ++i) {
        // At the limit it waits for the cancel and does not simply return. With stop_after at 2,
        // exactly two photos are reported before the job ends as cancelled.
        if (calls_->stop_after >= 0 && i >= calls_->stop_after) {
          while (!cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          return;
        }
        progress(i + 1, int(distinct.size()));
        if (cancelled()) return;
      }
    };
    tab = std::make_unique<DesignTab>([this]() -> Project& { return project; }, [this] { ++snapshots; }, s);
    QObject::connect(tab.get(), &DesignTab::status, [this](const QString& t) { statuses << t; });
  }

  void tray(int n) {
    // The photos are set before loading, because load_project fills the tray from the project.
    project.photos = photo_paths(n);
    tab->load_project(0);
  }
  // Waits for the job in `slot` to end and its worker to go.
  void settle(const QPointer<Worker>& slot) {
    // The pointer becomes null when the worker object is destroyed, which is later than the job's
    // last signal. The posted deletions are then flushed, so dialogs waiting for deleteLater are
    // gone too.
    ASSERT_TRUE(until([&] { return slot.isNull(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Collects the photos of the spreads from index `from` on, so tests can skip the spreads that
  // were there before the build.
  QStringList placed(int from) const {
    QStringList out;
    for (std::size_t i = std::size_t(from); i < project.spreads.size(); ++i) out << project.spreads[i].photos();
    return out;
  }
};

// Null when no job dialog exists under the widget, which tests also use as proof that none was
// opened.
QProgressDialog* dialog_of(QWidget* w) { return w->findChild<QProgressDialog*>(); }

}  // namespace

// ---------------------------------------------------------------- the job pattern

TEST(DesignJobs, ClosingTheDialogIsNoCancelAndAFinishedWorkerGoes) {
  QWidget parent;
  QPointer<Worker> slot;
  std::atomic<bool> hold{true};
  std::optional<bool> cancelled;
  QStringList refused;
  pagewright::jobs::Handlers h;
  // Receives the job's result together with a flag for the cancel; the result keeps the type that
  // the job returned, here an int.
  h.done = [&](const std::any& r, bool c) {
    cancelled = c;
    EXPECT_EQ(std::any_cast<int>(r), 7);
  };
  h.status = [&](const QString& t) { refused << t; };
  // Held until the test releases it, so everything between the start and the release happens while
  // the job is running.
  auto job = [&hold](const ui::common::ProgressFn& p, const ui::common::CancelledFn&) -> std::any {
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    p(5, 10);
    return 7;
  };
  // The texts are the dialog's label, the title of a failure and the status for a refused second
  // start; 10 is the end of the progress bar.
  Worker* w = pagewright::jobs::run(&parent, slot, {"Đang làm…", 10, "Lỗi", "Đang bận."}, job, h);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(slot.data(), w);
  // A second job of the kind is refused while the first runs.
  EXPECT_EQ(pagewright::jobs::run(&parent, slot, {"Đang làm…", 10, "Lỗi", "Đang bận."}, job, h), nullptr);
  EXPECT_EQ(refused, QStringList{"Đang bận."});
  EXPECT_EQ(slot.data(), w);
  QProgressDialog* dlg = dialog_of(&parent);
  ASSERT_NE(dlg, nullptr);
  dlg->close();
  // Sent to the dialog after it was closed: an ordinary key must not be taken for a cancel either.
  QTest::keyClick(dlg, Qt::Key_A);  // nothing but Esc and the button cancel
  hold = false;
  ASSERT_TRUE(until([&] { return cancelled.has_value(); }));
  // The job ran to its end with result 7, so the closed dialog only hid the progress.
  EXPECT_FALSE(*cancelled);
  // Worker and dialog are removed through deferred deletion, which plain event processing may not
  // have reached yet.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(slot.isNull());
  EXPECT_EQ(dialog_of(&parent), nullptr);
}

TEST(DesignJobs, TheCancelButtonAndEscCancelAndAFailureIsWarnedOnce) {
  for (const bool esc : {false, true}) {
    QWidget parent;
    QPointer<Worker> slot;
    std::optional<bool> cancelled;
    pagewright::jobs::Handlers h;
    h.done = [&](const std::any&, bool c) { cancelled = c; };
    // This job ends only when it sees the cancel, so reaching `done` at all proves that the key or
    // the button got through.
    auto job = [](const ui::common::ProgressFn&, const ui::common::CancelledFn& c) -> std::any {
      while (!c()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return {};
    };
    pagewright::jobs::run(&parent, slot, {"Đang làm…", 10, "Lỗi", "Đang bận."}, job, h);
    QProgressDialog* dlg = dialog_of(&parent);
    ASSERT_NE(dlg, nullptr);
    if (esc)
      QTest::keyClick(dlg, Qt::Key_Escape);
    else
      dlg->findChild<QPushButton*>()->click();
    ASSERT_TRUE(until([&] { return cancelled.has_value(); }));
    EXPECT_TRUE(*cancelled);
  }
  QWidget parent;
  QPointer<Worker> slot;
  QStringList warned;
  pagewright::jobs::Handlers h;
  // A job that throws must reach `failed` only; a call here would mean that the outcome was
  // reported twice.
  h.done = [](const std::any&, bool) { ADD_FAILURE() << "done after a failure"; };
  h.failed = [&](const QString& title, const QString& text) { warned << title + ": " + text; };
  auto job = [](const ui::common::ProgressFn&, const ui::common::CancelledFn&) -> std::any {
    // The text of a UserError is shown to the user as it stands, under the title given to run.
    throw UserError("Hỏng.");
  };
  pagewright::jobs::run(&parent, slot, {"Đang làm…", 10, "Lỗi dựng album", ""}, job, h);
  ASSERT_TRUE(until([&] { return !warned.isEmpty(); }));
  EXPECT_EQ(warned, QStringList{"Lỗi dựng album: Hỏng."});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(slot.isNull());
}

// ---------------------------------------------------------------- automatic album

TEST(DesignJobs, GridAlbumFollowsThePlannerAndFramesEveryNewCellInOneUndoStep) {
  Bench b;
  // Five spreads already exist, so the build has to append behind them and the new ones start at
  // index 5.
  b.project.spreads.resize(5);
  // Only the spread at index 2 gets these values. Finding them on the new spreads shows that they
  // come from the open one and not from the first or the last.
  b.project.spreads[2].gap = 0.02;
  b.project.spreads[2].margin = 0.05;
  b.project.spreads[2].feather = 0.3;
  b.project.spreads[2].radius = 0.1;
  b.project.spreads[2].bg = "#223344";
  b.project.spreads[2].bg_photo = "/shoot/bg.jpg";
  b.tray(12);
  // Has to precede the build, since the open spread is the pattern for the grid.
  b.tab->goto_(2);
  b.tab->auto_mode->setCurrentIndex(1);  // grid
  b.tab->per_spread->setValue(3.5);
  b.tab->auto_album(false);
  b.settle(b.tab->_auto_worker);

  // The expected frame counts come from the same planner with the same seed, so the test follows
  // the planner's rules and fixes only how the tab calls it.
  const auto counts = layouts::plan_album(12, 3.5, 17);  // seed: 5 spreads + 12 photos
  ASSERT_EQ(b.project.spreads.size(), 5 + counts.size());
  const QStringList expect_photos = photo_paths(12);
  QStringList placed = b.placed(5);  // cells follow the layout's rects: each photo once, in its group
  placed.sort();
  EXPECT_EQ(placed, expect_photos);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const Spread& s = b.project.spreads[5 + i];
    EXPECT_EQ(int(s.cells.size()), counts[i]);
    EXPECT_EQ(s.gap, 0.02);
    EXPECT_EQ(s.margin, 0.05);
    EXPECT_EQ(s.feather, 0.3);
    EXPECT_EQ(s.radius, 0.1);
    EXPECT_EQ(s.bg, "#223344");
    // The background colour is carried over but not the background photo, which would otherwise
    // repeat on each new spread.
    EXPECT_TRUE(s.bg_photo.isEmpty());
    for (const Cell& c : s.cells) EXPECT_EQ(std::pair(c.ox, c.oy), b.faces->offset_answer);
  }
  // Appending and framing belong to one undo step, so a single undo takes the whole album back.
  EXPECT_EQ(b.snapshots, 1);
  ASSERT_EQ(b.calls->warmed.size(), 1u);
  EXPECT_EQ(b.calls->warmed[0], expect_photos);
  EXPECT_EQ(b.faces->offsets.size(), 12u);
  // The tab moves to the first new spread.
  EXPECT_EQ(b.tab->canvas->idx, 5);
  EXPECT_EQ(b.statuses.last(), QString("Đã tạo %1 tờ từ 12 ảnh (12 khung có ảnh).").arg(counts.size()));
}

TEST(DesignJobs, NewCellsAreFramedAtTheSpacingTheyGetAlsoWhenTheOpenSpreadChangedDuringTheBuild) {
  for (bool changed : {false, true}) {
    Bench b;
    b.project.spreads.resize(2);
    b.project.spreads[1].gap = 0.02;
    b.project.spreads[1].margin = 0.05;
    b.tray(6);
    b.tab->goto_(1);
    b.tab->auto_mode->setCurrentIndex(1);  // grid: the new spreads take the open spread's spacing
    // Set before the start, so the worker cannot get past its warm-up until the spacing has been
    // changed.
    b.calls->hold = true;
    b.tab->auto_album(false);
    // Changes the pattern after the job was given its work. The framing done with 0.02 no longer
    // fits frames drawn with a gap of 0.06.
    if (changed) b.project.spreads[1].gap = 0.06;  // while the build runs
    b.calls->hold = false;
    b.settle(b.tab->_auto_worker);

    // The framing of each new cell asks for its width at 2000 px wide.
    std::vector<double> want;
    for (std::size_t i = 2; i < b.project.spreads.size(); ++i) {
      const Spread& s = b.project.spreads[i];
      EXPECT_EQ(s.gap, changed ? 0.06 : 0.02);
      for (const Cell& c : s.cells) {
        const render::Box box = render::cell_px(s, c, 2000, 1000);
        want.push_back(box.x1 - box.x0);
        EXPECT_EQ(std::pair(c.ox, c.oy), b.faces->offset_answer);
      }
    }
    ASSERT_EQ(want.size(), 6u);
    // Framed once by the job, or once more on this thread after the change.
    ASSERT_EQ(b.faces->offsets.size(), changed ? 12u : 6u) << changed;
    std::vector<double> asked;
    // Only the last six requests count for the result; with a change, the first six still asked
    // for the old widths.
    for (std::size_t i = b.faces->offsets.size() - 6; i < b.faces->offsets.size(); ++i)
      asked.push_back(b.faces->offsets[i].w);
    EXPECT_EQ(asked, want) << changed;
    EXPECT_EQ(b.snapshots, 1);
  }
}

TEST(DesignJobs, TemplateAlbumRoundsPerSpreadMapsTheGroupAndFramesOnlyUnsetCells) {
  struct Case {
    double per;
    int group_row;
    int want_per;
    QString want_genre;
    bool face;
  };
  // Halves round to the even number: 2.5 gives 2, 3.5 gives 4 and 4.5 also gives 4. The user's own
  // group at row 2 is passed to the planner as "all".
  const Case cases[] = {{2.5, 1, 2, "cuoi", true}, {3.5, 2, 4, "all", true}, {4.5, 0, 4, "all", false}};
  for (const Case& c : cases) {
    Bench b;
    b.tray(5);
    b.tab->tpl_genre->setCurrentIndex(c.group_row);
    b.tab->per_spread->setValue(c.per);
    b.tab->face_chk->setChecked(c.face);
    b.tab->auto_album(false);
    b.settle(b.tab->_auto_worker);
    ASSERT_EQ(b.calls->plans.size(), 1u);
    const auto& plan = b.calls->plans[0];
    EXPECT_EQ(plan.per, c.want_per);
    EXPECT_EQ(plan.genre, c.want_genre);
    // The seed is the number of spreads plus the number of photos, here 0 + 5.
    EXPECT_EQ(plan.seed, 5);
    EXPECT_EQ(plan.w, b.project.width_cm);
    EXPECT_EQ(b.project.spreads.size(), 3u);
    // Without face framing the warm-up is skipped, as no offset would be asked for.
    EXPECT_EQ(b.calls->warmed.size(), c.face ? 1u : 0u);
    // Four cells at offsets 0 are framed; photo 1's set offsets stay.
    EXPECT_EQ(b.faces->offsets.size(), c.face ? 4u : 0u);
    // Set by the planner for the second photo; framing it again would undo what the template's
    // plan had chosen.
    EXPECT_EQ(b.project.spreads[0].cells[1].ox, 0.3);
    EXPECT_FALSE(b.project.spreads[0].layers.empty());
    EXPECT_EQ(b.statuses.last(), "Đã tạo 3 tờ từ 5 ảnh (5 khung có ảnh).");
  }
}

TEST(DesignJobs, ThePhotosOfABuildFollowTheButtonTheSelectionAndTheCheckBox) {
  struct Case {
    bool selected_only;
    bool only_unused;
    QList<int> select;  // tray rows
    QList<int> want;
  };
  // Photos 0 and 3 are placed.
  const Case cases[] = {
      {true, false, {}, {1, 2, 4, 5}},        // toolbar, nothing selected: the unplaced ones
      {true, true, {4, 0, 3}, {0, 3, 4}},     // toolbar, a selection: in tray order, placed or not
      {false, false, {2}, {0, 1, 2, 3, 4, 5}},  // page button, box unticked: every photo
      {false, true, {2}, {1, 2, 4, 5}},       // page button, box ticked: the unplaced ones
  };
  for (const Case& c : cases) {
    Bench b;
    b.project.photos = photo_paths(6);
    b.project.spreads.emplace_back(std::vector<Cell>{Cell(0, 0, 0.5, 1, photo_paths(6)[0]),
                                                     Cell(0.5, 0, 0.5, 1, photo_paths(6)[3])});
    // Fills the tray list, so it has to come before rows are selected in it.
    b.tab->load_project(0);
    b.tab->only_unused->setChecked(c.only_unused);
    // Rows are selected in the order 4, 0, 3 in the second case, yet the build takes them as 0, 3,
    // 4: tray order decides and not the order of the clicks.
    for (int row : c.select) b.tab->tray->list->item(row)->setSelected(true);
    b.tab->auto_album(c.selected_only);
    b.settle(b.tab->_auto_worker);
    ASSERT_EQ(b.calls->plans.size(), 1u);
    QStringList want;
    for (int i : c.want) want << photo_paths(6)[i];
    EXPECT_EQ(b.calls->plans[0].photos, want);
  }
}

// Photos that do not load are passed over and counted in the status; a
// tray of nothing else tells so and builds nothing.
TEST(DesignJobs, PhotosThatDoNotLoadAreLeftOutOfTheBuild) {
  {
    Bench b;
    b.tray(6);
    (*b.faults)[photo_paths(6)[1]] = "Không đọc được ảnh: p001.jpg (dữ liệu JPEG bị cắt)";
    (*b.faults)[photo_paths(6)[4]] = "Không tìm thấy ảnh";
    b.tab->auto_album(false);
    b.settle(b.tab->_auto_worker);
    ASSERT_EQ(b.calls->plans.size(), 1u);
    // The planner sees four photos in tray order. At two per spread they give the two sheets named
    // in the status.
    EXPECT_EQ(b.calls->plans[0].photos,
              (QStringList{photo_paths(6)[0], photo_paths(6)[2], photo_paths(6)[3], photo_paths(6)[5]}));
    ASSERT_FALSE(b.statuses.isEmpty());
    EXPECT_EQ(b.statuses.last(),
              "Đã tạo 2 tờ từ 4 ảnh (4 khung có ảnh). Đã bỏ qua 1 ảnh không đọc được và 1 ảnh không tìm thấy "
              "(có dấu trên khay).");
  }
  {
    Bench b;
    b.tray(2);
    // With every photo failing, the build ends with a message before the planner is asked, and no
    // spread is added.
    for (const QString& p : photo_paths(2)) (*b.faults)[p] = "Không đọc được ảnh";
    b.tab->auto_album(false);
    b.settle(b.tab->_auto_worker);
    EXPECT_TRUE(b.calls->plans.empty());
    EXPECT_TRUE(b.project.spreads.empty());
    EXPECT_EQ(b.informed, QStringList{"Orvan Album: Không có ảnh nào đọc được để dựng album. Đã bỏ qua 2 ảnh không "
                                      "đọc được (có dấu trên khay)."});
  }
}

TEST(DesignJobs, NothingToPlaceInformsAndTouchesNothing) {
  Bench b;
  b.project.photos = photo_paths(1);
  // The only photo is already placed and the box for unplaced photos is left as the tab opens it,
  // so nothing remains to build with.
  b.project.spreads.emplace_back(std::vector<Cell>{Cell(0, 0, 1, 1, photo_paths(1)[0])});
  b.tab->load_project(0);
  b.tab->auto_album(false);
  EXPECT_EQ(b.informed, QStringList{"Orvan Album: Khay chưa có ảnh (hoặc mọi ảnh đã được dùng).\nThêm ảnh vào khay trước."});
  // Checked without waiting: the request is turned down before a worker or a dialog is created.
  EXPECT_TRUE(b.tab->_auto_worker.isNull());
  EXPECT_EQ(b.snapshots, 0);
  EXPECT_EQ(dialog_of(b.tab.get()), nullptr);
}

TEST(DesignJobs, ACancelledOrStaleOrSecondBuildChangesNothing) {
  // Cancel during the warm-up.
  {
    Bench b;
    b.tray(6);
    // The warm-up reports two of six photos and then waits, so the cancel is certain to fall into
    // it.
    b.calls->stop_after = 2;
    b.tab->auto_album(false);
    ASSERT_TRUE(until([&] { return dialog_of(b.tab.get()) != nullptr; }));
    dialog_of(b.tab.get())->findChild<QPushButton*>()->click();
    b.settle(b.tab->_auto_worker);
    EXPECT_TRUE(b.project.spreads.empty());
    EXPECT_EQ(b.snapshots, 0);
    EXPECT_TRUE(b.statuses.isEmpty());
    // Planning comes after the warm-up, so a cancel there means that the planner is never asked.
    EXPECT_TRUE(b.calls->plans.empty());
  }
  // The project replaced by an undo while the job ran; a second request refused.
  {
    Bench b;
    b.tray(6);
    b.calls->hold = true;
    b.tab->auto_album(false);
    QPointer<Worker> first = b.tab->_auto_worker;
    // Refused while the first build is held: the slot keeps its worker and only a status is given.
    b.tab->auto_album(false);
    EXPECT_EQ(b.tab->_auto_worker, first);
    EXPECT_EQ(b.statuses, QStringList{"Album tự động đang dựng: đợi xong rồi thử lại."});
    // What the tab does after an undo or redo. The call alone makes the running build stale, even
    // though this project's content stays the same.
    b.tab->after_history();
    b.calls->hold = false;
    b.settle(b.tab->_auto_worker);
    // The second request never reached the warm-up, and the stale result was dropped without an
    // undo step.
    EXPECT_EQ(b.calls->warmed.size(), 1u);
    EXPECT_TRUE(b.project.spreads.empty());
    EXPECT_EQ(b.snapshots, 0);
    EXPECT_EQ(b.statuses.last(), "Album đã được thay trong lúc dựng: bỏ kết quả dựng tự động.");
  }
}

// ---------------------------------------------------------------- face framing

TEST(DesignJobs, FrameSpreadSkipsZoomedEmptyAndWithOnlyUnsetFramedCells) {
  for (const bool only_unset : {false, true}) {
    Bench b;
    // One cell for each case: a plain one, one that will be zoomed, one that will have an offset,
    // and one without a photo.
    std::vector<Cell> cells{Cell(0, 0, 0.25, 1, "/a.jpg"), Cell(0.25, 0, 0.25, 1, "/b.jpg"),
                            Cell(0.5, 0, 0.25, 1, "/c.jpg"), Cell(0.75, 0, 0.25, 1)};
    cells[1].zoom = 2.0;
    cells[2].ox = 0.4;
    b.project.spreads.emplace_back(cells);
    b.project.spreads.emplace_back();
    // The other spread is open, so this also shows that framing a spread works without switching
    // to it.
    b.tab->load_project(1);
    b.tab->_frame_spread(b.project.spreads[0], only_unset);
    const auto& s = b.project.spreads[0];
    EXPECT_EQ(s.cells[0].ox, 0.25);
    EXPECT_EQ(s.cells[1].ox, 0.0);
    EXPECT_EQ(s.cells[1].zoom, 2.0);
    // A full framing overwrites the user's offset of 0.4 with the answer 0.25; with only_unset it
    // stays.
    EXPECT_EQ(s.cells[2].ox, only_unset ? 0.4 : 0.25);
    EXPECT_EQ(s.cells[3].ox, 0.0);
    EXPECT_EQ(b.tab->canvas->idx, 1);
    // Framing a spread takes no snapshot of its own, which lets its callers cover many spreads
    // with one undo step.
    EXPECT_EQ(b.snapshots, 0);
  }
}

TEST(DesignJobs, ReframeAllKeepsZoomsAndTheOpenSpreadInOneUndoStep) {
  Bench b;
  std::vector<Cell> cells{Cell(0, 0, 0.5, 1, "/a.jpg"), Cell(0.5, 0, 0.5, 1, "/b.jpg")};
  cells[1].zoom = 2.5;
  b.project.spreads.emplace_back(cells);
  b.project.spreads.emplace_back(std::vector<Cell>{Cell(0, 0, 1, 1, "/a.jpg"), Cell(0, 0, 1, 1)});
  b.tab->load_project(1);
  b.tab->face_chk->setChecked(false);  // warm-up still runs, then centred crops
  // Changed after loading, so that the result 0.0 further down must come from the reframing and
  // not from the start value.
  b.project.spreads[0].cells[0].ox = 0.7;
  b.tab->reframe_all();
  b.settle(b.tab->_face_worker);
  ASSERT_EQ(b.calls->warmed.size(), 1u);
  // One path for each filled, unzoomed or zoomed cell in spread order: "/a.jpg" occurs twice
  // because two cells use it, and the empty cell adds none.
  EXPECT_EQ(b.calls->warmed[0], (QStringList{"/a.jpg", "/b.jpg", "/a.jpg"}));
  EXPECT_EQ(b.project.spreads[0].cells[0].ox, 0.0);
  EXPECT_EQ(b.project.spreads[0].cells[1].zoom, 2.5);
  EXPECT_EQ(b.snapshots, 1);
  EXPECT_EQ(b.tab->canvas->idx, 1);
  EXPECT_EQ(b.statuses.last(), "Đã căn lại khung theo khuôn mặt.");
}

TEST(DesignJobs, ACancelledReframeFramesOnlyWarmedPhotosAndTheRestWhenShown) {
  Bench b;
  b.project.spreads.emplace_back(std::vector<Cell>{Cell(0, 0, 0.5, 1, "/a.jpg"), Cell(0.5, 0, 0.5, 1, "/b.jpg")});
  b.project.spreads.emplace_back(std::vector<Cell>{Cell(0, 0, 1, 1, "/c.jpg")});
  b.tab->load_project(0);
  b.calls->stop_after = 1;  // only /a.jpg answers before the cancel
  b.tab->reframe_all();
  ASSERT_TRUE(until([&] { return dialog_of(b.tab.get()) != nullptr; }));
  // The warm-up is waiting for this click, so the number of finished photos does not depend on
  // timing.
  dialog_of(b.tab.get())->findChild<QPushButton*>()->click();
  b.settle(b.tab->_face_worker);
  ASSERT_EQ(b.faces->offsets.size(), 1u);
  EXPECT_EQ(b.faces->offsets[0].path, "/a.jpg");
  EXPECT_EQ(b.project.spreads[0].cells[1].ox, 0.0);
  // Even a cancelled run changes cells, so it needs its undo step.
  EXPECT_EQ(b.snapshots, 1);
  // Three cells less the framed "/a.jpg" leave two, "/b.jpg" and "/c.jpg", which are framed when
  // their spread is opened.
  EXPECT_TRUE(b.statuses.last().startsWith("Đã căn lại khung theo khuôn mặt. Đã HUỶ giữa chừng: 2 khung"));
  // Opening the second spread frames its waiting cell, and going back does the same for "/b.jpg".
  b.tab->goto_(1);
  ASSERT_EQ(b.faces->offsets.size(), 2u);
  EXPECT_EQ(b.faces->offsets[1].path, "/c.jpg");
  b.tab->goto_(0);
  EXPECT_EQ(b.faces->offsets.size(), 3u);
  b.tab->goto_(1);
  EXPECT_EQ(b.faces->offsets.size(), 3u);  // each left cell once
}

TEST(DesignJobs, AFailedReframeWarnsAndLeavesNoUndoStep) {
  Bench b;
  b.project.spreads.emplace_back(std::vector<Cell>{Cell(0, 0, 1, 1, "/a.jpg")});
  b.tab->load_project(0);
  // The warm-up throws before it reports a photo, so no cell may be framed and no snapshot taken.
  b.calls->fail = true;
  b.tab->reframe_all();
  b.settle(b.tab->_face_worker);
  EXPECT_EQ(b.warned, QStringList{"Lỗi: Không đọc được bộ nhớ khuôn mặt."});
  EXPECT_EQ(b.snapshots, 0);
  EXPECT_TRUE(b.faces->offsets.empty());
  // A project without spreads has nothing to frame, so the call returns without starting a worker.
  Bench empty;
  empty.tab->reframe_all();
  EXPECT_TRUE(empty.tab->_face_worker.isNull());
}
