// A small program for the process tests of the shell, killed by them:
//   shell_probe lock DIR   takes the instance lock in DIR, prints "locked" or
//                          "busy", then waits to be killed;
//   shell_probe save FILE  saves two large albums to FILE by turns through the
//                          main window's save, printing "saving A" before each
//                          save and "saved A" after it, until killed.
#include "shell/instance.h"
#include "shell/mainwindow.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

project::Project large_album(const char* tag, int spreads) {
  project::Project p;
  p.name = tag;
  for (int i = 0; i < spreads; ++i) {
    project::Spread s;
    for (int k = 0; k < 6; ++k)
      s.cells.emplace_back(k / 6.0, 0.0, 1 / 6.0, 1.0, QStringLiteral("/ảnh/%1/%2-%3.jpg").arg(tag).arg(i).arg(k));
    s.texts.emplace_back(QStringLiteral("Trang %1 của album %2").arg(i).arg(tag), 0.5, 0.9);
    p.spreads.push_back(std::move(s));
  }
  return p;
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc != 3) return 2;
  if (std::strcmp(argv[1], "lock") == 0) {
    const app::InstanceLock lock = app::lock_instance(QString::fromLocal8Bit(argv[2]));
    say(lock.lock ? "locked" : "busy");
    return application.exec();
  }
  if (std::strcmp(argv[1], "save") == 0) {
    app::MainWindow w;
    const project::Project albums[2] = {large_album("A", 3000), large_album("B", 3001)};
    const QString file = QString::fromLocal8Bit(argv[2]);
    for (int i = 0;; i = 1 - i) {
      w.project = albums[i];
      say(i == 0 ? "saving A" : "saving B");
      if (!w.save_to(file)) return 1;
      say(i == 0 ? "saved A" : "saved B");
    }
  }
  return 2;
}
