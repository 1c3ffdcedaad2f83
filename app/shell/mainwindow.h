#pragma once
// The main window: one tab per subsystem widget and a status bar fed by every
// tab's status(QString) signal.
#include <QMainWindow>

class QTabWidget;

namespace app {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);

  // Adds a tab; a widget with a status(QString) signal reports to the status bar.
  void add_tab(QWidget* tab, const QString& title);

  QTabWidget* tabs = nullptr;

 public slots:
  void show_status(const QString& text);
};

}  // namespace app
