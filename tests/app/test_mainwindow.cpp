#include "shell/mainwindow.h"
#include "shell/theme.h"

#include <QApplication>
#include <QFile>
#include <QStatusBar>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {
class StatusTab : public QWidget {
  Q_OBJECT
 signals:
  void status(const QString& text);
};
}  // namespace

TEST(MainWindow, TabsReportToTheStatusBar) {
  app::MainWindow w;
  EXPECT_EQ(w.tabs->count(), 0);
  auto* tab = new StatusTab;
  w.add_tab(tab, "Thử");
  EXPECT_EQ(w.tabs->count(), 1);
  emit tab->status("Đã lưu");
  EXPECT_EQ(w.statusBar()->currentMessage(), "Đã lưu");
  w.show();
  QApplication::processEvents();
  w.close();
}

TEST(MainWindow, ATabSwitchTakesTheLastTabsLineAway) {
  app::MainWindow w;
  auto* library = new StatusTab;
  auto* calendar = new StatusTab;
  w.add_tab(library, "Thư viện");
  w.add_tab(calendar, "Lịch chụp");
  w.tabs->setCurrentWidget(library);
  emit library->status("Thư viện: 26 mục");
  w.tabs->setCurrentWidget(calendar);
  EXPECT_EQ(w.statusBar()->currentMessage(), "");

  // The line of the tab that is shown stays, and its own later line replaces it.
  emit calendar->status("Lịch: 3 buổi chụp");
  w.tabs->setCurrentWidget(calendar);
  EXPECT_EQ(w.statusBar()->currentMessage(), "Lịch: 3 buổi chụp");
  w.tabs->setCurrentWidget(library);
  EXPECT_EQ(w.statusBar()->currentMessage(), "");

  // The window's own lines are about the album, not a tab: they stay.
  w.show_status("Đã lưu album vào “Cưới Thu Hương.json”.");
  w.tabs->setCurrentWidget(calendar);
  EXPECT_EQ(w.statusBar()->currentMessage(), "Đã lưu album vào “Cưới Thu Hương.json”.");
}

TEST(MainWindow, GoesOnWithTheSettingsTheStartUpRead) {
  // The file changes after the start-up read it: the window does not read it again.
  app::Settings read = app::DEFAULT_SETTINGS();
  read["studio_name"] = "Đọc lúc khởi động";
  app::save_settings(app::Settings{{"studio_name", "Ghi sau đó"}});
  app::MainWindow w(read, app::Prompts());
  EXPECT_EQ(w.settings, read);
  QFile::remove(app::settings_file());
}

TEST(Theme, DarkUnlessExactlyLight) {
  auto* a = qobject_cast<QApplication*>(QCoreApplication::instance());
  app::apply_theme(*a, "dark");
  const QColor dark = QApplication::palette().color(QPalette::Window);
  app::apply_theme(*a, "Light");
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), dark);
  app::apply_theme(*a, "light");
  EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), dark.lightness());
}

#include "test_mainwindow.moc"
