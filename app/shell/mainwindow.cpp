#include "shell/mainwindow.h"

#include "support/appinfo.h"

#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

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

void MainWindow::add_to_tray(const QStringList& paths) {
  QSet<QString> held(project.photos.cbegin(), project.photos.cend());
  int added = 0;
  for (const QString& p : paths) {
    if (held.contains(p)) continue;
    held.insert(p);
    project.photos.append(p);
    ++added;
  }
  const int already = static_cast<int>(paths.size()) - added;
  QString text = QStringLiteral("Đã thêm %1 ảnh vào khay album").arg(added);
  text += already > 0 ? QStringLiteral(" (%1 ảnh đã có sẵn).").arg(already) : QStringLiteral(".");
  // The sender usually reports its own line right after the signal; this one follows it.
  QTimer::singleShot(0, this, [this, text] { show_status(text); });
}

}  // namespace app
