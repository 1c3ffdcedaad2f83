// The job runner and the result report.
#include "utilitydesk/utilitydesk.h"

#include "deskkit.h"
#include "support/appinfo.h"
#include "testkit/widgetkit.h"
#include "support/usererror.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QProgressDialog>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <stdexcept>

// Tests what surrounds a job: the wording of report_text, the offer to open the folder, and
// _run_with_progress itself. Jobs run on a worker thread, and their result or error comes back
// through the event loop, so the runner tests wait with QTRY macros. They also pin down what
// happens when a job throws, when a second job replaces the first, and when the dialog is deleted
// while both still run.
TEST(Report, TextWithNoneAndWithTwelveErrors) {
  QStringList twelve;
  for (int i = 1; i <= 12; ++i) twelve << QStringLiteral("Không đọc được ảnh: p%1.jpg (hỏng)").arg(i);
  // The percent sign in the folder name must come through untouched by any placeholder filling.
  // With twelve errors the heading gives the full count, but only the first 8 are listed.
  const struct {
    int n;
    QStringList errors;
    QString want;
  } cases[] = {
      {25, {}, QStringLiteral("Đã chép 25 ảnh vào:\n/x/out 100%")},
      {0, twelve,
       QStringLiteral("Đã chép 0 ảnh vào:\n/x/out 100%\n\n12 ảnh lỗi:\n") + twelve.mid(0, 8).join(QLatin1Char('\n'))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utilitydesk::report_text(c.n, c.errors, QStringLiteral("/x/out 100%"), QStringLiteral("chép")), c.want);
}

TEST(Report, ARunStoppedByAFullDiskSaysWhereAndWhy) {
  const QStringList errors{QStringLiteral("IMG_4.jpg: không chép được (ổ đĩa đã đầy)")};
  // Stopped at photo 4 of 10: three were copied, the fourth failed, and 10 - 4 = 6 were never
  // tried.
  EXPECT_EQ(utilitydesk::report_text(3, errors, QStringLiteral("/x/out"), QStringLiteral("chép"), false,
                                     {QStringLiteral("ổ đĩa đã đầy"), 4, 10}),
            QStringLiteral("Đã dừng ở ảnh thứ 4 trong 10 ảnh vì ổ đĩa đã đầy; 6 ảnh còn lại chưa được chép.\n"
                           "Đã chép 3 ảnh vào:\n/x/out\n\n1 ảnh lỗi:\n") +
                errors[0]);
}

TEST(Report, OpenFolderGoesThroughTheDesktopServices) {
  widgetkit::UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  auto f = std::make_shared<deskkit::Fakes>();
  QWidget parent;
  f->open_chosen = false;
  utilitydesk::_report(&parent, 3, {}, QStringLiteral("/tmp/đã đóng"), QStringLiteral("đóng logo"),
                       deskkit::prompts(f, true));
  EXPECT_TRUE(catcher.urls.isEmpty());
  f->open_chosen = true;
  utilitydesk::_report(&parent, 3, {}, QStringLiteral("/tmp/đã đóng"), QStringLiteral("đóng logo"),
                       deskkit::prompts(f, true));
  // The handler is set for the whole process, so it is removed before the local catcher goes away.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(f->boxes.size(), 2u);
  EXPECT_EQ(f->boxes[1].kind, "offer");
  EXPECT_EQ(f->boxes[1].parent, &parent);
  EXPECT_EQ(f->boxes[1].title, QString::fromUtf8(APP_NAME));
  // One address for two reports: the first, where opening was not chosen, opened nothing.
  EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/đã đóng"))});
}

TEST(Runner, FailureShowsTheTextAndSkipsDone) {
  auto f = std::make_shared<deskkit::Fakes>();
  utilitydesk::ToolDialog dlg(deskkit::prompts(f));
  bool done = false;
  utilitydesk::_run_with_progress(
      &dlg, QStringLiteral("Đang chạy…"), 5,
      [](const ui::common::ProgressFn&, const ui::common::CancelledFn&) -> std::any {
        throw UserError("Ổ đĩa đầy.");
      },
      [&](QWidget*, const std::any&, bool) { done = true; });
  QTRY_COMPARE(f->boxes.size(), size_t(1));
  EXPECT_EQ(f->boxes[0].kind, "warning");
  EXPECT_EQ(f->boxes[0].parent, &dlg);
  EXPECT_EQ(f->boxes[0].text, QStringLiteral("Ổ đĩa đầy."));
  EXPECT_FALSE(done);
  // The progress dialog goes only after the event loop has run again, so this is waited for, not
  // checked at once.
  QTRY_VERIFY(dlg.findChildren<QProgressDialog*>().isEmpty());
  EXPECT_TRUE(dlg._tool_worker.isNull());  // ended and deleted itself
}

TEST(Runner, ReplacedWorkerStillEndsAndDeliversToTheParentWindowOnceTheDialogIsGone) {
  auto f = std::make_shared<deskkit::Fakes>();
  QWidget window;
  auto* dlg = new utilitydesk::ToolDialog(deskkit::prompts(f), &window);
  // Atomic because the worker threads read it while the test's thread sets it.
  std::atomic<bool> release{false};
  QList<QWidget*> got;
  // Ignores the cancel function on purpose: the job ends only when released, so both are sure to
  // be running when the dialog is deleted.
  auto blocked = [&release](const ui::common::ProgressFn&, const ui::common::CancelledFn&) -> std::any {
    while (!release) QThread::msleep(2);
    return 7;
  };
  utilitydesk::_run_with_progress(dlg, QStringLiteral("Một"), 1, blocked,
                                  [&](QWidget* p, const std::any& r, bool) { got << p; EXPECT_EQ(std::any_cast<int>(r), 7); });
  QPointer<ui::common::Worker> first = dlg->_tool_worker;
  utilitydesk::_run_with_progress(dlg, QStringLiteral("Hai"), 1, blocked,
                                  [&](QWidget* p, const std::any&, bool) { got << p; });
  ASSERT_NE(dlg->_tool_worker, first);
  ASSERT_FALSE(first.isNull());
  // Without a parent, the replaced worker is not destroyed together with the dialog while its
  // thread is running.
  EXPECT_EQ(first->parent(), nullptr);
  delete dlg;  // the dialog goes while both jobs run
  release = true;
  // Both jobs use release by reference, so the test must not return before both have delivered.
  QTRY_COMPARE(got.size(), 2);
  // With the dialog gone, each result is handed over with the dialog's parent window instead.
  EXPECT_EQ(got[0], &window);
  EXPECT_EQ(got[1], &window);
  QTRY_VERIFY(first.isNull());
}

