// A small program for the process tests of the shell, killed by them:
//   shell_probe lock DIR   takes the instance lock in DIR, prints "locked" or
//                          "busy", then waits to be killed;
//   shell_probe save FILE  saves two large albums to FILE by turns through the
//                          main window's save, printing "saving A" before each
//                          save and "saved A" after it, until killed;
//   shell_probe install SRC STOP[:N] [FAIL[:N]]
//                          installs the pack SRC into the resource folder of
//                          ORVAN_USER_DIR, and at the install's step STOP
//                          ("copy", "aside", "placed", "undo") prints it and
//                          waits to be killed (":N": its N-th time); FAIL ("placed:2": its second
//                          time) makes that step fail, so the install rolls
//                          back. Without reaching STOP it prints the result;
//   shell_probe start      takes the lock in ORVAN_USER_DIR and settles what
//                          a killed run left there, as the program's start does.
#include "shell/instance.h"
#include "shell/mainwindow.h"
#include "updater/models.h"
#include "updater/updater.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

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
  if (argc >= 4 && std::strcmp(argv[1], "install") == 0) {
    const QString stop = QString::fromLocal8Bit(argv[3]).section(':', 0, 0);
    const int stop_at = QString::fromLocal8Bit(argv[3]).contains(':') ? QString::fromLocal8Bit(argv[3]).section(':', 1).toInt() : 1;
    static int reached = 0;
    const QString fail = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    const QString fail_step = fail.section(':', 0, 0);
    const int fail_at = fail.contains(':') ? fail.section(':', 1).toInt() : 1;
    static int seen = 0;
    const auto wait_to_be_killed = [](const QString& step) {
      say(step.toUtf8().constData());
      for (;;) ::pause();
    };
    updater::detail::seams().before_copy = [=](const QString&) {
      if (stop == "copy") wait_to_be_killed(stop);
    };
    updater::detail::seams().step = [=](const char* step, const QString&) {
      if (stop == step && ++reached == stop_at) wait_to_be_killed(stop);
      if (fail_step == step && ++seen == fail_at) throw std::runtime_error("probe: step failed");
    };
    const updater::Verdict v = updater::install_from(QString::fromLocal8Bit(argv[2]), {}, {}, {}, {});
    say(v.first ? "installed" : "refused");
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "start") == 0) {
    const app::InstanceLock lock = app::lock_instance();
    app::settle_left_behind(lock);
    say(lock.lock ? "settled" : "busy");
    return 0;
  }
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
