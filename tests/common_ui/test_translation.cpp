// Qt's own dialogs speak Vietnamese once the translation is installed.
#include "common/translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QProcess>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Texts of the dialog's visible labels, buttons and tool tips.
QStringList texts_of(const QWidget& w) {
  QStringList out;
  for (const QLabel* l : w.findChildren<QLabel*>())
    if (l->isVisible()) out << l->text();
  for (const QAbstractButton* b : w.findChildren<QAbstractButton*>())
    if (b->isVisible()) out << b->text() << b->toolTip();
  out.removeAll(QString());
  return out;
}

const QStringList ENGLISH = {"Look in:", "&Choose", "Choose", "Cancel", "&Cancel", "OK", "&OK", "Directory:",
                             "Files of type:", "File &name:", "Back", "Forward", "Parent Directory",
                             "Create New Folder", "List View", "Detail View", "&Yes", "&No", "&Open", "&Save"};

}  // namespace

TEST(QtTranslation, StandardDialogsShowVietnameseTexts) {
  ASSERT_TRUE(ui::common::install_qt_translation());
  EXPECT_TRUE(ui::common::install_qt_translation()) << "a second call keeps the one translation";

  QMessageBox box(QMessageBox::Question, "Chuyển ảnh", "?", QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Có");
  EXPECT_EQ(box.button(QMessageBox::No)->text(), "&Không");
  QMessageBox ok(QMessageBox::Information, "Lọc ảnh", "!", QMessageBox::Ok);
  EXPECT_EQ(ok.button(QMessageBox::Ok)->text(), "Đồng ý");

  // The folder dialog, as getExistingDirectory shows it on this platform.
  QFileDialog folder(nullptr, "Thư mục ảnh cần lọc", QDir::tempPath());
  folder.setOption(QFileDialog::DontUseNativeDialog);
  folder.setFileMode(QFileDialog::Directory);
  folder.setOption(QFileDialog::ShowDirsOnly);
  folder.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&folder));
  EXPECT_EQ(folder.labelText(QFileDialog::LookIn), "Tìm trong:");
  EXPECT_EQ(folder.labelText(QFileDialog::Accept), "&Chọn");
  EXPECT_EQ(folder.labelText(QFileDialog::Reject), "Huỷ");
  const QStringList shown = texts_of(folder);
  EXPECT_FALSE(shown.isEmpty());
  for (const QString& t : shown) EXPECT_FALSE(ENGLISH.contains(t)) << t.toStdString();

  QFileDialog save(nullptr, "Lưu báo cáo", QDir::tempPath(), "CSV (*.csv)");
  save.setOption(QFileDialog::DontUseNativeDialog);
  save.setAcceptMode(QFileDialog::AcceptSave);
  save.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&save));
  EXPECT_EQ(save.labelText(QFileDialog::Accept), "&Lưu");
  EXPECT_EQ(save.labelText(QFileDialog::FileName), "&Tên tệp:");
  for (const QString& t : texts_of(save)) EXPECT_FALSE(ENGLISH.contains(t)) << t.toStdString();

  // The edit menu of a line edit (file names typed in those dialogs).
  QLineEdit edit("IMG_0001.JPG");
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList actions;
  for (const QAction* a : menu->actions())
    if (!a->isSeparator()) actions << a->text().section('\t', 0, 0);  // without the shortcut
  EXPECT_TRUE(actions.contains("&Chép")) << actions.join(", ").toStdString();
  EXPECT_TRUE(actions.contains("&Dán")) << actions.join(", ").toStdString();
  EXPECT_TRUE(actions.contains("Chọn tất cả")) << actions.join(", ").toStdString();

  QProgressDialog progress;
  const QStringList progress_texts = [&] {
    QStringList out;
    for (const QPushButton* b : progress.findChildren<QPushButton*>()) out << b->text();
    return out;
  }();
  EXPECT_EQ(progress_texts, QStringList{"Huỷ"});
}

TEST(QtTranslation, TheColourDialogIsVietnamese) {
  ASSERT_TRUE(ui::common::install_qt_translation());
  QColorDialog dlg(QColor("#b3262e"));
  dlg.setOption(QColorDialog::DontUseNativeDialog);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  const QStringList shown = texts_of(dlg);
  const QStringList english = {"&Basic colors", "&Custom colors", "&Add to Custom Colors", "&Pick Screen Color",
                               "Hu&e:", "&Sat:", "&Val:", "&Red:", "&Green:", "Bl&ue:", "&HTML:", "OK", "Cancel"};
  for (const QString& t : shown) EXPECT_FALSE(english.contains(t)) << t.toStdString();
  EXPECT_TRUE(shown.contains("Màu &cơ bản")) << shown.join(", ").toStdString();
  EXPECT_TRUE(shown.contains("Lấ&y màu trên màn hình")) << shown.join(", ").toStdString();
  EXPECT_TRUE(shown.contains("&Sắc màu:")) << shown.join(", ").toStdString();
}

// Dates are set up before the probe's application object exists: Qt then
// writes them day first with Vietnamese month names, numbers as before, and
// the environment is given back unchanged.
TEST(QtTranslation, QtWritesDatesTheVietnameseWayAndNumbersAsBefore) {
  const QString probe = QCoreApplication::applicationDirPath() + "/common_ui_dates_probe";
  struct Case {
    QString lc_all, lc_time, expect_time;
  };
  for (const Case& c : {Case{"", "", "-"}, Case{"C.UTF-8", "", "-"}, Case{"", "en_US.UTF-8", "en_US.UTF-8"}}) {
    SCOPED_TRACE(c.lc_all.toStdString() + " / " + c.lc_time.toStdString());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LC_ALL");
    env.remove("LC_TIME");
    env.remove("LC_NUMERIC");
    env.insert("LANG", "C.UTF-8");
    if (!c.lc_all.isEmpty()) env.insert("LC_ALL", c.lc_all);
    if (!c.lc_time.isEmpty()) env.insert("LC_TIME", c.lc_time);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(probe, {});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0);
    const QStringList got = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('|');
    ASSERT_EQ(got.size(), 4) << got.join('|').toStdString();
    EXPECT_EQ(got[0], "27/12/2024 10:05");
    EXPECT_EQ(got[1], "1,234.5");  // as the C.UTF-8 system locale writes it
    EXPECT_EQ(got[2].toLower(), "tháng 12");
    EXPECT_EQ(got[3], c.expect_time);
  }
}
