#pragma once
// The main window: one tab per subsystem widget and a status bar fed by every
// tab's status(QString) signal. It owns the open project.
#include "project/project.h"

#include <QMainWindow>
#include <QStringList>

class QTabWidget;

namespace app {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);

  // Adds a tab; a widget with a status(QString) signal reports to the status bar.
  void add_tab(QWidget* tab, const QString& title);

  QTabWidget* tabs = nullptr;
  // The open project; a new empty one at start-up.
  project::Project project;

 public slots:
  void show_status(const QString& text);
  // Appends photos to the project's tray in order, skipping those it already
  // holds, and reports the counts in the status bar.
  void add_to_tray(const QStringList& paths);
};

}  // namespace app
