#pragma once
// Fakes for the settings dialog: recorded boxes, queued picker answers, a
// USER_DIR of its own, and a catcher for addresses opened through the
// desktop services.
#include "common/prompts.h"
#include "prefsdesk/prefsdesk.h"
#include "testkit/fixtures.h"
#include "testkit/widgetkit.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <deque>
#include <memory>

namespace prefskit {

using widgetkit::UrlCatcher;

struct Box {
  QString kind;
  QPointer<QWidget> parent;
  QString title;
  QString text;
};

struct Fakes {
  std::vector<Box> boxes;
  std::deque<QString> files;  // answers of open_file and pick_folder ("" = cancelled)
  QStringList starts;         // start locations of the pickers
  bool yes = false;           // the question's answer
  QStringList folders;        // opened folders
};

inline ui::common::Prompts prompts(const std::shared_ptr<Fakes>& f) {
  ui::common::Prompts p;
  p.information = [f](QWidget* w, const QString& t, const QString& s) { f->boxes.push_back({"information", w, t, s}); };
  p.warning = [f](QWidget* w, const QString& t, const QString& s) { f->boxes.push_back({"warning", w, t, s}); };
  p.question = [f](QWidget* w, const QString& t, const QString& s) {
    f->boxes.push_back({"question", w, t, s});
    return f->yes;
  };
  const auto next = [f](const QString& start) {
    f->starts << start;
    if (f->files.empty()) return QString();
    QString d = f->files.front();
    f->files.pop_front();
    return d;
  };
  p.open_file = [next](QWidget*, const QString&, const QString& start, const QString&) { return next(start); };
  p.pick_folder = [next](QWidget*, const QString&, const QString& start) { return next(start); };
  p.open_folder = [f](const QString& d) { f->folders << d; };
  return p;
}

// Google and AI calls that must not be made unless a test sets them.
inline prefsdesk::Services offline() {
  prefsdesk::Services s;
  s.connected = [] { return false; };
  s.account_email = [] { return std::string(); };
  s.local_drive_folder = [] { return QString(); };
  return s;
}

// Points USER_DIR at a fresh folder for one test.
class UserDir {
 public:
  UserDir() : old_(qgetenv("ORVAN_USER_DIR")) { qputenv("ORVAN_USER_DIR", QFile::encodeName(tmp_.path())); }
  ~UserDir() { qputenv("ORVAN_USER_DIR", old_); }
  QString path() const { return tmp_.path(); }

 private:
  fixtures::TempDir tmp_;
  QByteArray old_;
};

}  // namespace prefskit
