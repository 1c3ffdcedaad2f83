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
