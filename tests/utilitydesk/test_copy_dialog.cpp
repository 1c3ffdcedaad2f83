// CopyByCodeDialog: the live label, the run's guards and summary, the copy
// and its report, and the screenshot text added to the message.
#include "utilitydesk/utilitydesk.h"

#include "deskkit.h"
#include "testkit/fixtures.h"
#include "support/usererror.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <stdexcept>

namespace {

using utilitydesk::CopyByCodeDialog;

// Runs CopyByCodeDialog against real files in a temporary folder, while deskkit's fakes answer its
// pickers and questions and record each box it shows. A test fills msg, src and dst, calls run()
// and reads f_->boxes: the first entry is a guard's message or the summary question, the second
// the report of the finished copy. The copy goes on after run() returns, so its report is waited
// for with QTRY_COMPARE_WITH_TIMEOUT. _pick() and _ocr() are called directly, with the picker's
// answers queued in the fakes beforehand.
const QString NO_CODE = QStringLiteral("Chưa đọc được mã ảnh nào trong tin nhắn.");
const QString NO_FOLDERS = QStringLiteral("Chọn thư mục ảnh gốc và thư mục đích.");

// Counts up from the first code, so codes_text(1001, 3) gives "1001, 1002, 1003". The separator is
// the one the dialog uses, which lets one string serve both as the typed message and as the
// expected list.
QString codes_text(int from, int count) {
  QStringList out;
  for (int n = from; n < from + count; ++n) out << QString::number(n);
  return out.join(QStringLiteral(", "));
}

class CopyDialog : public ::testing::Test {
 protected:
  // Each file holds its own name as content, enough for a copy by name. The fixture object is new
  // for every test, so files from one shoot never reach another test.
  QString shoot(const QStringList& names) {
    QDir().mkpath(t_.file("shoot"));
    for (const QString& n : names) fixtures::write_all(t_.file("shoot/" + n), n.toStdString());
    return t_.file("shoot");
  }
  fixtures::TempDir t_;
  // Shared with the prompts given to a dialog; the test keeps its own reference to queue answers
  // and read the boxes afterwards.
  std::shared_ptr<deskkit::Fakes> f_ = std::make_shared<deskkit::Fakes>();
};

TEST_F(CopyDialog, StartsEmptyAndTheLabelFollowsTheMessage) {
  CopyByCodeDialog dlg(nullptr, deskkit::prompts(f_));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Chép ảnh theo mã khách chọn"));
  EXPECT_TRUE(dlg.msg->toPlainText().isEmpty());
  EXPECT_TRUE(dlg.parsed->text().isEmpty());
  EXPECT_TRUE(dlg.src->text().isEmpty() && dlg.dst->text().isEmpty());

  // A short range end borrows the leading digits of its start: 6244-46 means 6244 to 6246, three
  // codes.
  dlg.msg->setPlainText(QStringLiteral("Em lấy 6244-46 nhé"));
  EXPECT_EQ(dlg.parsed->text(), QStringLiteral("3 mã: 6244, 6245, 6246"));
  dlg.msg->setPlainText(codes_text(1001, 60));
  EXPECT_EQ(dlg.parsed->text(), QStringLiteral("60 mã: ") + codes_text(1001, 60));
  // One code past the label's limit: the count still says 61, but the list stops after 60 and ends
  // in " …".
  dlg.msg->setPlainText(codes_text(1001, 61));
  EXPECT_EQ(dlg.parsed->text(), QStringLiteral("61 mã: ") + codes_text(1001, 60) + QStringLiteral(" …"));
  dlg.msg->clear();
  EXPECT_TRUE(dlg.parsed->text().isEmpty());
}

TEST_F(CopyDialog, PickReplacesTheFieldOnlyWhenChosen) {
  CopyByCodeDialog dlg(nullptr, deskkit::prompts(f_));
  dlg.src->setText("/cũ");
  // Answers are taken from the front. The empty one stands for a cancelled picker and must leave
  // the typed path alone; both calls still record a caption.
  f_->folders = {"", "/mới"};
  dlg._pick(dlg.src);
  EXPECT_EQ(dlg.src->text(), QStringLiteral("/cũ"));
  dlg._pick(dlg.src);
  EXPECT_EQ(dlg.src->text(), QStringLiteral("/mới"));
  EXPECT_EQ(f_->captions, (QStringList{"Chọn thư mục", "Chọn thư mục"}));
}

TEST_F(CopyDialog, RunGuards) {
  const QString source = shoot({"IMG_6244.JPG"});
  QDir().mkpath(t_.file("out"));
  // The last case needs both links, one to the source folder and one to the destination, so a
  // failed link ends the test here.
  ASSERT_TRUE(QFile::link(source, t_.file("link-shoot")));
  ASSERT_TRUE(QFile::link(t_.file("out"), t_.file("link-out")));
  fixtures::write_all(t_.file("a-file"), "x");
  struct Case {
    QString message, src, dst;
    QString kind;  // the one box shown
    // Left unset for the two question cases, whose full summary text is checked in the tests
    // below.
    std::optional<QString> text;
  };
  // The first row has everything empty and still gets NO_CODE, so the message is checked before
  // the folders. A source that is missing or is a plain file is refused, and a destination of
  // spaces counts as empty. The accepted rows show that spaces around a path are ignored, that
  // links to folders will do, and that the destination need not exist yet.
  const std::vector<Case> cases = {
      {"", "", "", "information", NO_CODE},
      {"không có số", source, t_.file("out"), "information", NO_CODE},
      {"6244", "", t_.file("out"), "information", NO_FOLDERS},
      {"6244", t_.file("missing"), t_.file("out"), "information", NO_FOLDERS},
      {"6244", t_.file("a-file"), t_.file("out"), "information", NO_FOLDERS},
      {"6244", source, "   ", "information", NO_FOLDERS},
      {"6244", "  " + source + " ", t_.file("new/folder"), "question", std::nullopt},
      {"6244", t_.file("link-shoot"), t_.file("link-out"), "question", std::nullopt},
  };
  for (const auto& c : cases) {
    // The fakes are shared by all rows, so the boxes are cleared to make the count of one apply to
    // this row alone.
    f_->boxes.clear();
    CopyByCodeDialog dlg(nullptr, deskkit::prompts(f_));
    dlg.msg->setPlainText(c.message);
    dlg.src->setText(c.src);
    dlg.dst->setText(c.dst);
    dlg.run();
    ASSERT_EQ(f_->boxes.size(), size_t(1)) << c.message.toStdString() << " " << c.src.toStdString();
    EXPECT_EQ(f_->boxes[0].kind, c.kind) << c.src.toStdString() << " → " << c.dst.toStdString();
    EXPECT_EQ(f_->boxes[0].parent, &dlg);
    if (c.text) EXPECT_EQ(f_->boxes[0].text, *c.text);
    EXPECT_TRUE(dlg._tool_worker.isNull());  // "No": nothing runs
    EXPECT_EQ(dlg.msg->toPlainText(), c.message);
  }
  // Checked after all rows: the declined questions copied nothing and did not create the new
  // destination folder either.
  EXPECT_TRUE(QDir(t_.file("out")).entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(t_.file("new/folder")));
}

TEST_F(CopyDialog, WorkedSummaryThenCopyAndReport) {
  // Of the five codes in the message, 6244 matches a JPG and an ARW (its leading zero is ignored),
  // 6245 and 6246 one file each, and 6260 a JPG and a CR2. That makes 4 codes and 2 + 1 + 1 + 2 =
  // 6 files; 6262 has none, and IMG_7000 was not asked for.
  const QString source = shoot({"IMG_6244.JPG", "DSC06244.ARW", "IMG_6245.jpg", "6246.jpg", "6260.jpg", "6260.CR2",
                                "IMG_7000.jpg"});
  const QString target = t_.file("khách chọn");
  f_->yes = true;
  CopyByCodeDialog dlg(nullptr, deskkit::prompts(f_));
  dlg.msg->setPlainText(QStringLiteral("Em lấy 6244-46, 6260 và 6262 nha"));
  dlg.src->setText(source);
  dlg.dst->setText(target);
  dlg.run();
  // At least one box, not exactly one: with yes set, run() has also started the copy, whose report
  // is the second box.
  ASSERT_GE(f_->boxes.size(), size_t(1));
  EXPECT_EQ(f_->boxes[0].kind, QStringLiteral("question"));
  EXPECT_EQ(f_->boxes[0].text, QStringLiteral("Tìm thấy 4/5 mã (6 file).\n"
                                              "2 mã có nhiều file (ví dụ JPG + RAW): chép tất cả.\n"
                                              "Không thấy 1 mã: 6262\n\nChép vào:\n") +
                                   target + QStringLiteral(" ?"));
  // Waiting here keeps the event loop turning, which the job needs to hand its result back to the
  // dialog.
  QTRY_COMPARE_WITH_TIMEOUT(f_->boxes.size(), size_t(2), 20000);
  EXPECT_EQ(f_->boxes[1].kind, QStringLiteral("offer"));
  EXPECT_TRUE(f_->boxes[1].text.startsWith(QStringLiteral("Đã chép 6 ảnh vào:\n") + target));
  EXPECT_EQ(QDir(target).entryList(QDir::Files, QDir::Name),
            (QStringList{"6246.jpg", "6260.CR2", "6260.jpg", "DSC06244.ARW", "IMG_6244.JPG", "IMG_6245.jpg"}));
  EXPECT_EQ(dlg.msg->toPlainText(), QStringLiteral("Em lấy 6244-46, 6260 và 6262 nha"));
  EXPECT_EQ(dlg.dst->text(), target);
}

TEST_F(CopyDialog, ACancelledCopyReportsTheCancelFirst) {
  QStringList names;
  // Two thousand files give the copy enough work that the cancel lands before the end.
  for (int n = 1000; n < 3000; ++n) names << QStringLiteral("IMG_%1.JPG").arg(n);
  const QString source = shoot(names);
  const QString target = t_.file("khách chọn");
  f_->yes = true;
  CopyByCodeDialog dlg(nullptr, deskkit::prompts(f_));
  dlg.show();
  // Split in two because a range of more than 1000 numbers is not read; 1000-1999 holds exactly
  // 1000.
  dlg.msg->setPlainText(QStringLiteral("1000-1999, 2000-2999"));
  dlg.src->setText(source);
  dlg.dst->setText(target);
  dlg.run();
  auto* progress = dlg.findChild<QProgressDialog*>();
  ASSERT_NE(progress, nullptr);
  // Clicked before the test returns to the event loop, so the cancel comes as early as it can.
  progress->findChild<QPushButton*>()->click();  // "Huỷ" while the copy runs
  QTRY_COMPARE_WITH_TIMEOUT(f_->boxes.size(), size_t(2), 20000);
  // Counted only after the report has arrived, when no more files are being written, so the number
  // in the text must match what is on disk.
  const int copied = QDir(target).entryList(QDir::Files).size();
  ASSERT_LT(copied, 2000);
  EXPECT_EQ(f_->boxes[1].text, QStringLiteral("Đã HUỶ giữa chừng. Đã chép %1 ảnh vào:\n%2").arg(copied).arg(target));
}

TEST_F(CopyDialog, OneFileCarryingTwoCodesIsCopiedOnce) {
  const QString source = shoot({"6244_6245.jpg"});
  f_->yes = true;
  CopyByCodeDialog dlg(nullptr, deskkit::prompts(f_));
  dlg.msg->setPlainText("6244 6245");
  dlg.src->setText(source);
  dlg.dst->setText(t_.file("out"));
  dlg.run();
  ASSERT_GE(f_->boxes.size(), size_t(1));
  // The blank line follows the first sentence at once: no code has several files and none is
  // missing, so both of those lines are left out.
  EXPECT_TRUE(f_->boxes[0].text.startsWith(QStringLiteral("Tìm thấy 2/2 mã (1 file).\n\nChép vào:")))
      << f_->boxes[0].text.toStdString();
  QTRY_COMPARE_WITH_TIMEOUT(f_->boxes.size(), size_t(2), 20000);
  EXPECT_EQ(QDir(t_.file("out")).entryList(QDir::Files), QStringList{"6244_6245.jpg"});
}

TEST_F(CopyDialog, NothingFoundWarnsWithoutAQuestion) {
  const QString source = shoot({"IMG_0001.jpg"});
  // Either side of the limit for missing codes: 30 are listed in full, while 31 lists the first 30
  // and adds " …".
  for (int n : {30, 31}) {
    f_->boxes.clear();
    // A question asked by mistake would be answered yes and start a copy, which the later checks
    // would notice.
    f_->yes = true;
    CopyByCodeDialog dlg(nullptr, deskkit::prompts(f_));
    dlg.msg->setPlainText(codes_text(5001, n));
    dlg.src->setText(source);
    dlg.dst->setText(t_.file("out"));
    dlg.run();
    ASSERT_EQ(f_->boxes.size(), size_t(1));
    EXPECT_EQ(f_->boxes[0].kind, QStringLiteral("warning"));
    // One arg(n) fills both %1 marks, since no code was found and the missing count equals the
    // total.
    EXPECT_EQ(f_->boxes[0].text, QStringLiteral("Tìm thấy 0/%1 mã (0 file).\nKhông thấy %1 mã: ").arg(n) +
                                     codes_text(5001, 30) + (n > 30 ? QStringLiteral(" …") : QString()));
    EXPECT_TRUE(dlg._tool_worker.isNull());
  }
  EXPECT_FALSE(QFileInfo::exists(t_.file("out")));
}

TEST_F(CopyDialog, ARangeTooLongIsNamedInTheSummary) {
  const QString source = shoot({"IMG_6244.JPG"});
  f_->yes = false;
  CopyByCodeDialog dlg(nullptr, deskkit::prompts(f_));
  dlg.msg->setPlainText(QStringLiteral("Em lấy 6244 và 1-999999999 nhé"));
  // The label counts only the code that was read; the skipped range is mentioned by the box, not
  // here.
  EXPECT_EQ(dlg.parsed->text(), QStringLiteral("1 mã: 6244"));
  dlg.src->setText(source);
  dlg.dst->setText(t_.file("out"));
  dlg.run();
  ASSERT_EQ(f_->boxes.size(), size_t(1));
  EXPECT_EQ(f_->boxes[0].text, QStringLiteral("Tìm thấy 1/1 mã (1 file).\n"
                                              "Không đọc 1 khoảng mã dài hơn 1000 số: 1-999999999\n\nChép vào:\n") +
                                   t_.file("out") + QStringLiteral(" ?"));

  // Only a range too long: no code, and the box says why.
  f_->boxes.clear();
  // The same dialog is used again with its folders still filled in, so only the message can be the
  // reason for the refusal.
  dlg.msg->setPlainText(QStringLiteral("1-999999999"));
  dlg.run();
  ASSERT_EQ(f_->boxes.size(), size_t(1));
  EXPECT_EQ(f_->boxes[0].text, NO_CODE + QStringLiteral("\nKhông đọc 1 khoảng mã dài hơn 1000 số: 1-999999999"));
}

TEST_F(CopyDialog, ScreenshotTextIsAddedUnderTheMessage) {
  struct Case {
    QString before;
    std::optional<std::pair<QString, QString>> read;  // nothing: read_text throws
    QString after;
    QString box;  // the information box's text, "" for none
  };
  const QString TOO_SLOW = QStringLiteral("OCR quá lâu, thử ảnh nhỏ hơn.");
  // Blank text already in the box is dropped, and trailing spaces are cut before the new text goes
  // on its own line. When reading fails or finds only blanks, the message stays exactly as it was,
  // down to the spaces in " 6240 ".
  const std::vector<Case> cases = {
      {"", std::pair{QStringLiteral("Em lấy 6244\n6250"), QString()}, "Em lấy 6244\n6250", ""},
      {"  \n \n", std::pair{QStringLiteral("6244"), QString()}, "6244", ""},
      {"Chị chọn 6240  \n", std::pair{QStringLiteral("6244-46"), QString()}, "Chị chọn 6240\n6244-46", ""},
      {" 6240 ", std::pair{QString(), TOO_SLOW}, " 6240 ", TOO_SLOW},
      {"6240", std::pair{QStringLiteral(" \n "), QString()}, "6240",
       QStringLiteral("Không đọc được chữ nào trong ảnh.")},
      {"6240", std::nullopt, "6240", QStringLiteral("Ảnh hỏng")},
  };
  for (const auto& c : cases) {
    f_->boxes.clear();
    f_->files = {t_.file("chụp.png")};
    // Filled in from inside the reader, the only moment the wait cursor can be seen; it stays
    // unset if no override cursor was active.
    std::optional<Qt::CursorShape> during;
    QString asked;
    CopyByCodeDialog dlg(nullptr, deskkit::prompts(f_), [&](const QString& path) {
      asked = path;
      if (QApplication::overrideCursor()) during = QApplication::overrideCursor()->shape();
      // The error's own text is what the information box must show.
      if (!c.read) throw UserError("Ảnh hỏng");
      return *c.read;
    });
    dlg.msg->setPlainText(c.before);
    dlg._ocr();
    EXPECT_EQ(asked, t_.file("chụp.png"));
    EXPECT_EQ(during, Qt::WaitCursor);
    // Holds for the row that throws as well, so the cursor must be restored on every way out of
    // _ocr().
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(dlg.msg->toPlainText(), c.after) << c.before.toStdString();
    if (c.box.isEmpty()) {
      EXPECT_TRUE(f_->boxes.empty());
    } else {
      ASSERT_EQ(f_->boxes.size(), size_t(1));
      EXPECT_EQ(f_->boxes[0].kind, QStringLiteral("information"));
      EXPECT_EQ(f_->boxes[0].text, c.box);
    }
  }
  EXPECT_EQ(f_->captions.front(), QStringLiteral("Ảnh chụp tin nhắn"));
  EXPECT_TRUE(f_->filters.front().contains("*.png") && f_->filters.front().contains("*.PNG"));

  // The label follows the added text; a cancelled pick reads nothing.
  bool read = false;
  CopyByCodeDialog dlg(nullptr, deskkit::prompts(f_), [&](const QString&) {
    read = true;
    return std::pair{QStringLiteral("6244"), QString()};
  });
  f_->files = {t_.file("a.png")};
  dlg._ocr();
  EXPECT_EQ(dlg.parsed->text(), QStringLiteral("1 mã: 6244"));
  read = false;
  // With no file queued the picker counts as cancelled, so the reader must not be called and the
  // message keeps its text.
  f_->files.clear();
  dlg._ocr();
  EXPECT_FALSE(read);
  EXPECT_EQ(dlg.msg->toPlainText(), QStringLiteral("6244"));
}

}  // namespace
