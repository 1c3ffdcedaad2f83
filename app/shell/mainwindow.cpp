#include "shell/mainwindow.h"

#include "support/appinfo.h"

#include <QStatusBar>
#include <QTabWidget>

namespace app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("%1 %2").arg(APP_NAME, VERSION));
  tabs = new QTabWidget(this);
  tabs->setObjectName("tabs");
  tabs->setDocumentMode(true);
  setCentralWidget(tabs);
  statusBar()->showMessage(QStringLiteral("Sẵn sàng"));
  resize(1400, 900);
}

void MainWindow::add_tab(QWidget* tab, const QString& title) {
  tabs->addTab(tab, title);
  if (tab->metaObject()->indexOfSignal("status(QString)") >= 0)
    connect(tab, SIGNAL(status(QString)), this, SLOT(show_status(QString)));
}

void MainWindow::show_status(const QString& text) { statusBar()->showMessage(text, 8000); }

}  // namespace app
