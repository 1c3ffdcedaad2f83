// Qt's own dialogs speak Vietnamese once the translation is installed.
#include "common/translation.h"
#include "testkit/fixtures.h"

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
#include <QDir>
#include <QImage>
#include <QMap>
#include <QProcessEnvironment>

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

namespace {

// Runs the locale probe with the system locale `env` (LANG, LC_* and
// LANGUAGE cleared first) and returns what it printed, key to value.
QMap<QString, QString> probe(const QMap<QString, QString>& env, bool plain = false, const QString& photo = {}) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const QString& k : e.keys())
    if (k == "LANG" || k == "LANGUAGE" || k.startsWith("LC_")) e.remove(k);
  for (auto it = env.begin(); it != env.end(); ++it) e.insert(it.key(), it.value());
  QProcess p;
  p.setProcessEnvironment(e);
  QStringList args{plain ? "plain" : "setup"};
  if (!photo.isEmpty()) args << photo;
  p.start(QCoreApplication::applicationDirPath() + "/common_ui_locale_probe", args);
  QMap<QString, QString> out;
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return out;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    out.insert(line.section('\t', 0, 0), line.section('\t', 1));
  return out;
}

// The system locales tried: Debian's default, English with a LANGUAGE list,
// LC_ALL over a Vietnamese LANG, German numbers, a Vietnamese system.
const QList<QMap<QString, QString>> SYSTEMS = {
    {{"LANG", "C.UTF-8"}},
    {{"LANG", "C"}},
    {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en_US:en"}},
    {{"LANG", "vi_VN.UTF-8"}, {"LC_ALL", "C.UTF-8"}},
    {{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "en_US.UTF-8"}},
    {{"LANG", "vi_VN.UTF-8"}},
};

std::string name_of(const QMap<QString, QString>& env) {
  QStringList parts;
  for (auto it = env.begin(); it != env.end(); ++it) parts << it.key() + "=" + it.value();
  return parts.join(' ').toStdString();
}

}  // namespace

// The locale is set up before the probe's application object exists: Qt
// then writes dates day first with Vietnamese month names, QLocale() names
// Vietnamese, and the environment is given back unchanged.
TEST(QtLocale, DatesAreVietnameseAndTheEnvironmentIsKept) {
  for (const auto& env : SYSTEMS) {
    SCOPED_TRACE(name_of(env));
    const QMap<QString, QString> got = probe(env);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got["name"], "vi_VN");
    EXPECT_EQ(got["date"], "27/12/2024 10:05");
    EXPECT_EQ(got["month"].toLower(), "tháng 12");
    EXPECT_EQ(got["calendar_month"].toLower(), "tháng 12");
    EXPECT_EQ(got["day"], "27/12/2024");
    EXPECT_EQ(got["lc_time"], env.value("LC_TIME", "-"));
    EXPECT_EQ(got["lc_messages"], env.value("LC_MESSAGES", "-"));
    EXPECT_EQ(got["language"], env.value("LANGUAGE", "-"));
  }
}

// The "Loại" column of a file dialog names a JPEG in Vietnamese whatever
// the system's locale, Debian's C.UTF-8 first.
TEST(QtLocale, FileDialogsNameFileTypesInVietnamese) {
  fixtures::TempDir dir;
  const QString folder = dir.path() + "/Ảnh cưới Thu Hương";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString photo = folder + "/Ảnh 01.jpg";
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(photo, "JPEG"));
  for (const auto& env : SYSTEMS) {
    SCOPED_TRACE(name_of(env));
    EXPECT_EQ(probe(env, false, photo)["type"], "Loại=Ảnh JPEG");
  }
}

// Every number a widget shows or reads keeps the system's own form: the
// slide tab's seconds per photo, a DPI, a percentage, the grouping of a
// large number; "2.50" and "3.75" typed as such on C.UTF-8.
TEST(QtLocale, NumbersAreShownAndReadAsWithoutTheVietnameseLocale) {
  const QStringList keys = {"number", "grouped", "seconds", "seconds_typed", "seconds_after", "dpi", "dpi_typed",
                            "percent"};
  for (const auto& env : SYSTEMS) {
    SCOPED_TRACE(name_of(env));
    const QMap<QString, QString> got = probe(env);
    const QMap<QString, QString> before = probe(env, true);
    ASSERT_FALSE(got.isEmpty());
    ASSERT_FALSE(before.isEmpty());
    for (const QString& k : keys) EXPECT_EQ(got[k], before[k]) << k.toStdString();
    EXPECT_EQ(got["dpi_typed"], "1200");
  }
  const QMap<QString, QString> debian = probe({{"LANG", "C.UTF-8"}});
  EXPECT_EQ(debian["seconds"], "2.50 giây/ảnh");
  EXPECT_EQ(debian["seconds_typed"], "3.75") << "what was typed is what is read";
  EXPECT_EQ(debian["seconds_after"], "3.75 giây/ảnh");
  EXPECT_EQ(debian["dpi"], "300");
  EXPECT_EQ(debian["percent"], "85 %");
  EXPECT_EQ(debian["number"], "1,234.5");
  EXPECT_EQ(debian["grouped"], "12,000,000");
}
