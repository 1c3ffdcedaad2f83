// The first-run resource dialog with fake updaters.
#include "assetfetch/assetfetch.h"
#include "support/paths.h"
#include "testkit/fixtures.h"
#include "support/usererror.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>

#include <stdexcept>

using assetfetch::FetchServices;
using updater::Verdict;

namespace {

// Gives each test a private user folder and records every box as a "title|text" line, so a whole
// conversation can be compared as a list. The answers come from button, folder and file, which a
// test sets before the call.
class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment belongs to the whole process, so the old values are kept here and put back
    // in TearDown for the suites that follow.
    old_res_ = qgetenv("ORVAN_RES"), old_user_ = qgetenv("ORVAN_USER_DIR");
    qputenv("ORVAN_USER_DIR", user_.path().toUtf8());
    // The user folder is set one line earlier, so RES_DL() is asked with the private folder in
    // place.
    qputenv("ORVAN_RES", paths::RES_DL().toUtf8());  // RES is the download folder
    s.prompts.critical = [this](QWidget*, const QString& t, const QString& x) { boxes << t + "|" + x; };
    // This box also records its button labels, joined by ";", so their order is checked too. The
    // returned number is an index into that list.
    s.prompts.choose_button = [this](QWidget*, const QString& t, const QString& x, const QStringList& b) {
      boxes << t + "|" + x + "|" + b.join(";");
      return button;
    };
    s.prompts.pick_folder = [this](QWidget*, const QString&, const QString&) { return folder; };
    s.prompts.open_file = [this](QWidget*, const QString&, const QString&, const QString& f) {
      filters << f;
      return file;
    };
    // The dialog is owned by the call under test. The pointer dangles once that call returns, so
    // tests may compare it with null but not use it.
    s.watch = [this](QProgressDialog& d) { dlg = &d; };
  }
  void TearDown() override {
    qputenv("ORVAN_RES", old_res_);
    qputenv("ORVAN_USER_DIR", old_user_);
  }
  fixtures::TempDir user_;
  QByteArray old_res_, old_user_;
  FetchServices s;
  QStringList boxes, filters;
  // Index 2 is "Để sau", the third label of the offer, so a test that sets nothing declines to
  // install.
  int button = 2;
  // Both start empty, which is what a picker returns when it is cancelled.
  QString folder, file;
  QProgressDialog* dlg = nullptr;
};

}  // namespace

TEST(ProgressText, FiguresAndBounds) {
  struct Row {
    qint64 a, b;
    int value;
    QString label;
  };
  const qint64 GIB = qint64(1) << 30;
  // Beyond the rounding, the rows cover the bounds: 300000 of 900000 bytes is 33 percent though
  // both figures round to 0 MB, and 10 of 5 is held at 100. The gigabyte rows do not fit in 32
  // bits, so they catch a narrowing to int.
  for (const Row& r : std::vector<Row>{{5767168, 12582912, 45, "Đang tải tài nguyên… 5/12 MB"},
                                       {300000, 900000, 33, "Đang tải tài nguyên… 0/0 MB"},
                                       {10, 5, 100, "Đang tải tài nguyên… 0/0 MB"},
                                       {3 * GIB, 6 * GIB, 50, "Đang tải tài nguyên… 3072/6144 MB"},
                                       {5 * GIB, 5 * GIB, 100, "Đang tải tài nguyên… 5120/5120 MB"}}) {
    const auto shown = assetfetch::progress_text(r.a, r.b);
    // An assertion, because the lines below dereference the result.
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->value, r.value);
    EXPECT_EQ(shown->label, r.label);
  }
  // With a total of 0 there is no percentage to work out, so the result is empty instead of a
  // division by zero.
  EXPECT_FALSE(assetfetch::progress_text(5, 0));
}

TEST_F(FirstRun, InstalledResourcesAnswerAtOnce) {
  fixtures::TempDir res;
  QDir().mkpath(res.path() + "/models");
  // Replaces the folder from SetUp with one that has a models folder. That folder is empty, so its
  // mere presence counts as installed.
  qputenv("ORVAN_RES", res.path().toUtf8());
  bool ran = false;
  // The comma operator sets the flag and then returns the verdict, so a call that should not
  // happen would be seen.
  s.ensure = [&ran](auto&&...) { return ran = true, Verdict(true, ""); };
  EXPECT_TRUE(assetfetch::ensure_resources_ui(nullptr, s));
  EXPECT_FALSE(ran);
  EXPECT_EQ(dlg, nullptr);
}

TEST_F(FirstRun, VerdictsOfTheUpdater) {
  struct Row {
    // Takes the three callbacks of the updater: progress, status text and the cancel question.
    // Rows that need none of them accept anything through auto&&.
    std::function<Verdict(const updater::Progress&, const updater::Status&, const updater::Cancelled&)> job;
    bool result;
    QStringList boxes;
  };
  // The reason of the failure becomes the text of the box, followed by the three ways on.
  const QString offer = "Orvan Album|không mạng|Cài từ thư mục…;Cài từ tệp .zip…;Để sau";
  // Success shows no box, even when it carries a message. A failure with an empty reason is silent
  // as well, while one with a reason brings up the offer. A thrown UserError must look just like a
  // returned failure with the same text.
  const std::vector<Row> rows{
      {[](auto&&...) { return Verdict(true, ""); }, true, {}},
      {[](auto&&...) { return Verdict(true, "đã có"); }, true, {}},
      {[](auto&&...) { return Verdict(false, ""); }, false, {}},
      {[](auto&&...) { return Verdict(false, "không mạng"); }, false, {offer}},
      {[](auto&&...) -> Verdict { throw UserError("không mạng"); }, false, {offer}},
      {[](const updater::Progress& p, const updater::Status& st, const updater::Cancelled&) {
         // 3 << 30 is 3221225472, above the largest 32-bit int, so these figures must not pass
         // through int on their way to the dialog.
         p(qint64(3) << 30, qint64(6) << 30);
         st("Đang kiểm tra…");
         return Verdict(true, "");
       },
       true, {}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // Each row is compared with the boxes of its own run, so the list must start empty.
    boxes.clear();
    s.ensure = rows[i].job;
    EXPECT_EQ(assetfetch::ensure_resources_ui(nullptr, s), rows[i].result);
    EXPECT_EQ(boxes, rows[i].boxes);
  }
}

TEST_F(FirstRun, TheDownloadFolderRunsTheUpdater) {
  QStringList seen;
  s.ensure = [](const updater::Progress& p, const updater::Status& st, const updater::Cancelled&) {
    p(5767168, 12582912);
    // A total of 0 is legal here and must not disturb the run; progress_text() has no figures for
    // it.
    p(1, 0);
    st("Đang kiểm tra…");
    return Verdict(true, "");
  };
  EXPECT_TRUE(assetfetch::ensure_resources_ui(nullptr, s));
  ASSERT_NE(dlg, nullptr);  // made, and gone again with the call
}

TEST_F(FirstRun, InstallFromAFolderOrAZipAndCancel) {
  // The download fails in each call of this test, so each one reaches the offer, where button
  // picks the source.
  s.ensure = [](auto&&...) { return Verdict(false, "không mạng"); };
  QStringList sources;
  s.install = [&sources](const QString& src, const updater::Progress& p, const updater::Status&,
                         const updater::Cancelled& c, const updater::Confirm&) {
    sources << src;
    p(1, 2);
    // Spins until the cancel flag is set. This ends only because the installer runs beside the GUI
    // thread: on that thread the queued click below could not be delivered and the loop would
    // never stop.
    if (src == "/cancel") {
      while (!c()) QThread::msleep(1);
      return Verdict(false, "");
    }
    return src == "/bad.zip" ? Verdict(false, "hỏng") : Verdict(true, "");
  };
  // Index 0 opens the folder picker, index 1 the file picker for the .zip.
  button = 0, folder = "/usb";
  EXPECT_TRUE(assetfetch::ensure_resources_ui(nullptr, s));
  button = 1, file = "/bad.zip";
  boxes.clear();
  EXPECT_FALSE(assetfetch::ensure_resources_ui(nullptr, s));
  // The offer comes first and the installer's reason second, so the last box is the one to check.
  EXPECT_EQ(boxes.last(), "Orvan Album|hỏng");
  EXPECT_EQ(filters, QStringList{"Tệp nén (*.zip)"});
  // "Huỷ" sets the flag; the call returns once the installer noticed.
  button = 0, folder = "/cancel";
  s.watch = [](QProgressDialog& d) {
    // Queued, so the click is made when the event loop runs, not from inside the watch callback.
    // The dialog is also the context object: if it is destroyed first, the call is dropped instead
    // of touching a dead reference.
    QMetaObject::invokeMethod(&d, [&d] { d.findChild<QPushButton*>()->click(); }, Qt::QueuedConnection);
  };
  boxes.clear();
  EXPECT_FALSE(assetfetch::ensure_resources_ui(nullptr, s));
  EXPECT_EQ(boxes.size(), 1);  // only the offer
  // Each choice reached the installer exactly once, and in this order.
  EXPECT_EQ(sources, (QStringList{"/usb", "/bad.zip", "/cancel"}));
}

TEST_F(FirstRun, TheToolsEntryInstallsFromEachSourceAndSaysWhatHappened) {
  // The "i:" mark tells an information box from a critical one, which records the same title and
  // text without it.
  s.prompts.information = [this](QWidget*, const QString& t, const QString& x) { boxes << "i:" + t + "|" + x; };
  QStringList picks;  // answers of the choice box, in turn
  // The text is checked here and left out of the record, since it names a temporary folder. When
  // the answers run out, -1 stands for a closed box, which also ends a loop that asks again.
  s.prompts.choose_button = [&](QWidget*, const QString& t, const QString& x, const QStringList& b) {
    boxes << t + "|" + b.join(";");
    EXPECT_TRUE(x.contains(paths::RES_DL())) << x.toStdString();
    return picks.isEmpty() ? -1 : picks.takeFirst().toInt();
  };
  QStringList chosen_files;
  s.prompts.open_files = [&](QWidget*, const QString&, const QString&, const QString& f) {
    filters << f;
    return chosen_files;
  };
  QStringList ran, labels;
  s.install = [&ran](const QString& src, const updater::Progress& p, const updater::Status&,
                     const updater::Cancelled& c, const updater::Confirm&) {
    ran << src;
    // 5 of 10 MiB; the shift is done in qint64 like the other figures.
    p(qint64(5) << 20, qint64(10) << 20);
    if (src == "/cancel") {
      while (!c()) QThread::msleep(1);
      return Verdict(false, "");
    }
    if (src == "/keep") {
      Verdict kept(false, "Chưa cài gì: bạn đã chọn giữ các mục đã có.");
      // The flag marks a "no" from the user. Without it this verdict looks like any other failure
      // with a reason, and the "/keep" row would expect a critical box.
      kept.declined = true;
      return kept;
    }
    return src == "/bad.zip" ? Verdict(false, "hỏng") : Verdict(true, "Đã cài 1 mục cảnh mockup.");
  };
  // Model files go through their own installer as one list. Joining them with "+" shows that two
  // files made one call, not two.
  s.install_models = [&ran](const QStringList& files, const updater::Progress&, const updater::Status&,
                            const updater::Cancelled&, const updater::Confirm&) {
    ran << files.join("+");
    return Verdict(true, "Đã cài 2 tệp mô hình.");
  };
  // Notes the title and the label as they are when the dialog is handed over.
  s.watch = [&](QProgressDialog& d) {
    dlg = &d;
    labels << d.windowTitle() + "|" + d.labelText();
  };
  const QString ask = "Cài tài nguyên / mô hình|Từ thư mục…;Từ tệp .zip…;Tệp mô hình…;Huỷ";
  struct Row {
    QStringList picks;
    QString folder, file;
    QStringList files;
    bool result;
    QStringList ran, boxes;
  };
  // In the third row "0" opens the folder picker, which gives an empty path, so the choice is
  // shown again and "2" leads to the model files. That is why its box list holds the question
  // twice and its run list a single entry.
  const std::vector<Row> rows{
      // "Huỷ", or the box closed: nothing runs.
      {{"3"}, "", "", {}, false, {}, {ask}},
      {{}, "", "", {}, false, {}, {ask}},
      // A cancelled picker goes back to the choice.
      {{"0", "2"}, "", "", {"/m/a.onnx", "/m/b.npz"}, true, {"/m/a.onnx+/m/b.npz"},
       {ask, ask, "i:Cài tài nguyên / mô hình|Đã cài 2 tệp mô hình."}},
      {{"0"}, "/usb", "", {}, true, {"/usb"}, {ask, "i:Cài tài nguyên / mô hình|Đã cài 1 mục cảnh mockup."}},
      {{"1"}, "", "/bad.zip", {}, false, {"/bad.zip"}, {ask, "Cài tài nguyên / mô hình|hỏng"}},
      // "Không" to replacing: said in an information box, not as an error.
      {{"0"}, "/keep", "", {}, false, {"/keep"},
       {ask, "i:Cài tài nguyên / mô hình|Chưa cài gì: bạn đã chọn giữ các mục đã có."}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const Row& r = rows[i];
    // Copies, because the choice box removes answers from picks as it goes.
    picks = r.picks, folder = r.folder, file = r.file, chosen_files = r.files;
    ran.clear(), boxes.clear();
    EXPECT_EQ(assetfetch::install_resources_ui(nullptr, s), r.result);
    EXPECT_EQ(ran, r.ran);
    EXPECT_EQ(boxes, r.boxes);
  }
  // The filters pile up over the whole table: the third row opens the model picker, the fifth the
  // .zip picker, and the folder rows add nothing.
  EXPECT_EQ(filters, (QStringList{"Tệp mô hình (*.onnx *.npz)", "Tệp nén (*.zip)"}));
  EXPECT_EQ(labels.first(), "Cài tài nguyên / mô hình|Đang cài tài nguyên…");
  // "Huỷ" while it installs: no box, false.
  picks = {"0"}, folder = "/cancel", ran.clear(), boxes.clear();
  s.watch = [](QProgressDialog& d) {
    QMetaObject::invokeMethod(&d, [&d] { d.findChild<QPushButton*>()->click(); }, Qt::QueuedConnection);
  };
  EXPECT_FALSE(assetfetch::install_resources_ui(nullptr, s));
  EXPECT_EQ(boxes, QStringList{ask});
  // The third argument replaces the leading text, while the figures are worked out as before.
  EXPECT_EQ(assetfetch::progress_text(qint64(5) << 20, qint64(10) << 20, "Đang cài tài nguyên… ")->label,
            "Đang cài tài nguyên… 5/10 MB");
}

TEST_F(FirstRun, TheToolsEntrySaysWhichModelsItUsesAsksBeforeReplacingAndShowsTheDetailApart) {
  // The opening text: every model by role and exact name, and where they go.
  const QString intro = assetfetch::install_intro();
  // The list of models comes from the updater, so a model added there must show up in the text as
  // well.
  for (const updater::ModelFile& m : updater::MODEL_FILES()) EXPECT_TRUE(intro.contains(m.name)) << m.name.toStdString();
  for (const char* role : {"Nhận diện khuôn mặt", "Gom ảnh cùng khoảnh khắc", "Tách nền", "tự chép"})
    EXPECT_TRUE(intro.contains(QString::fromUtf8(role))) << role;
  EXPECT_TRUE(intro.contains(paths::RES_DL()));

  // Index 2 is "Tệp mô hình…" in this box, so each call below goes straight to the model files.
  s.prompts.choose_button = [](QWidget*, const QString&, const QString&, const QStringList&) { return 2; };
  s.prompts.open_files = [](QWidget*, const QString&, const QString&, const QString&) {
    return QStringList{"/m/face_detection_yunet_2023mar.onnx"};
  };
  s.prompts.information = [this](QWidget*, const QString& t, const QString& x) { boxes << "i:" + t + "|" + x; };
  bool answer = false;
  s.prompts.question = [&](QWidget*, const QString& t, const QString& x) {
    boxes << "q:" + t + "|" + x;
    return answer;
  };
  QList<bool> confirmed;
  // Plays an installer that finds one file already there: it hands the relative name to confirm,
  // waits for the answer and obeys it.
  s.install_models = [&](const QStringList&, const updater::Progress&, const updater::Status&,
                         const updater::Cancelled&, const updater::Confirm& confirm) {
    // Asked from the install's own thread; answered on the GUI thread.
    EXPECT_NE(QThread::currentThread(), qApp->thread());
    const bool yes = confirm({"models/face_detection_yunet_2023mar.onnx"});
    confirmed << yes;
    // A refusal is returned with an empty reason, so no box follows the question.
    return yes ? Verdict(true, "Đã cài 1 tệp mô hình.") : Verdict(false, "");
  };
  const QString question =
      "q:Cài tài nguyên / mô hình|Thư mục tài nguyên đã có 1 mục cùng tên:\n• models/face_detection_yunet_2023mar.onnx"
      "\n\nThay bằng bản mới?";
  // The first run answers "no", the second "yes". Both ask the same question, and only the second
  // ends with a message.
  EXPECT_FALSE(assetfetch::install_resources_ui(nullptr, s));
  EXPECT_EQ(boxes, QStringList{question});
  answer = true, boxes.clear();
  EXPECT_TRUE(assetfetch::install_resources_ui(nullptr, s));
  EXPECT_EQ(boxes, (QStringList{question, "i:Cài tài nguyên / mô hình|Đã cài 1 tệp mô hình."}));
  EXPECT_EQ(confirmed, (QList<bool>{false, true}));

  // A refusal with OpenCV's words: the short reason in the box, the words in its details.
  QStringList refusals;
  // A separate hook with a fourth text for the details, so the test can tell the short reason from
  // the library's own words.
  s.refused = [&](QWidget*, const QString& t, const QString& x, const QString& d) { refusals << t + "|" + x + "|" + d; };
  s.install_models = [](const QStringList&, const updater::Progress&, const updater::Status&,
                        const updater::Cancelled&, const updater::Confirm&) {
    Verdict v(false, "Mô hình “x.onnx” không chạy được bằng OpenCV 4.6: OpenCV không nạp được mô hình này.");
    // A filled detail sends the verdict to the refused hook; the plain failures in the other tests
    // have none and end in a critical box.
    v.detail = "Assertion failed";
    return v;
  };
  boxes.clear();
  EXPECT_FALSE(assetfetch::install_resources_ui(nullptr, s));
  // The critical box would have been recorded here, so an empty list proves that the reason was
  // not shown twice.
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_EQ(refusals, QStringList{"Cài tài nguyên / mô hình|Mô hình “x.onnx” không chạy được bằng OpenCV 4.6: OpenCV "
                                  "không nạp được mô hình này.|Assertion failed"});
}
