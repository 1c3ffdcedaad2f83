// Qt's own dialogs speak Vietnamese once the translation is installed.
#include "common/translation.h"

#include <QAbstractButton>
#include <QApplication>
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
