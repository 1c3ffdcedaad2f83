#pragma once
// Test helpers for the main window: scripted prompts that record what was
// asked, a tab that counts the shell's calls, and a window whose recovery
// file lies in a scratch folder.
#include "shell/mainwindow.h"
#include "testkit/fixtures.h"

#include <QStringList>
#include <QWidget>

#include <memory>

namespace shellkit {

struct Script {
  app::Unsaved unsaved = app::Unsaved::Cancel;
  bool recover = true;
  QString open_file;  // "" = the dialog is cancelled
  QString save_file;
  bool yes = true;  // the answer to a question
  QStringList asked;  // "unsaved", "recover", "open", "save", "warning: title: text", "information: …", "critical: …", "question: …"
};

inline app::Prompts prompts_for(const std::shared_ptr<Script>& s) {
  app::Prompts p;
  p.open_file = [s](QWidget*, const QString&, const QString&, const QString&) {
    s->asked << "open";
    return s->open_file;
  };
  p.save_file = [s](QWidget*, const QString&, const QString&, const QString&) {
    s->asked << "save";
    return s->save_file;
  };
  p.information = [s](QWidget*, const QString& title, const QString& text) {
    s->asked << "information: " + title + ": " + text;
  };
  p.warning = [s](QWidget*, const QString& title, const QString& text) {
    s->asked << "warning: " + title + ": " + text;
  };
  p.critical = [s](QWidget*, const QString& title, const QString& text) {
    s->asked << "critical: " + title + ": " + text;
  };
  p.question = [s](QWidget*, const QString& title, const QString& text) {
    s->asked << "question: " + title + ": " + text;
    return s->yes;
  };
  p.unsaved = [s](QWidget*, const QString&, const QString&) {
    s->asked << "unsaved";
    return s->unsaved;
  };
  p.recover = [s](QWidget*, const QString&, const QString&) {
    s->asked << "recover";
    return s->recover;
  };
  return p;
}

// A tab that declares what the shell looks for and counts the calls.
class HistoryTab : public QWidget {
  Q_OBJECT
 public:
  explicit HistoryTab(app::MainWindow* shell) : shell_(shell) {}
  Q_INVOKABLE void after_history() {
    ++after;
    seen_name = shell_->get_project().name;
  }
  Q_INVOKABLE void load_project(int idx) {
    ++loads;
    last_idx = idx;
  }
  int after = 0, loads = 0, last_idx = -1;
  QString seen_name;

 signals:
  void project_changed();

 private:
  app::MainWindow* shell_;
};

// A window with scripted prompts and its recovery file in `dir`.
struct Shell {
  explicit Shell(const QString& dir) : script(std::make_shared<Script>()), w(prompts_for(script)) {
    w.recovery_path = dir + "/khoi_phuc.json";
  }
  // Adds a tab that counts the shell's calls.
  HistoryTab* add_tab() {
    auto* tab = new HistoryTab(&w);
    w.add_tab(tab, "Thiết kế");
    return tab;
  }
  std::shared_ptr<Script> script;
  app::MainWindow w;
};

}  // namespace shellkit
