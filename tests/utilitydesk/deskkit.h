#pragma once
// Fake prompts for the tools dialogs: every box and picker is recorded and
// answered from the test's queue; nothing blocks.
#include "common/prompts.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <memory>

namespace deskkit {

struct Box {
  QString kind;  // "information", "warning", "question", "offer"
  QPointer<QWidget> parent;
  QString title;
  QString text;
};

struct Fakes {
  std::vector<Box> boxes;
  std::deque<QString> folders;      // answers of pick_folder ("" = cancelled)
  std::deque<QString> files;        // answers of open_file
  std::deque<QStringList> file_lists;  // answers of open_files
  bool open_chosen = false;         // the offer's answer
  bool yes = false;                 // the question's answer
  QStringList opened;               // folders passed to open_folder
  QStringList captions;             // captions of every picker, in order
  QStringList filters;
};

inline ui::common::Prompts prompts(const std::shared_ptr<Fakes>& f, bool real_open_folder = false) {
  ui::common::Prompts p;
  p.information = [f](QWidget* w, const QString& t, const QString& s) { f->boxes.push_back({"information", w, t, s}); };
  p.warning = [f](QWidget* w, const QString& t, const QString& s) { f->boxes.push_back({"warning", w, t, s}); };
  p.question = [f](QWidget* w, const QString& t, const QString& s) {
    f->boxes.push_back({"question", w, t, s});
    return f->yes;
  };
  p.offer = [f](QWidget* w, const QString& t, const QString& s, const QString&, const QString&, bool) {
    f->boxes.push_back({"offer", w, t, s});
    return f->open_chosen;
  };
  p.pick_folder = [f](QWidget*, const QString& caption, const QString&) {
    f->captions << caption;
    if (f->folders.empty()) return QString();
    QString d = f->folders.front();
    f->folders.pop_front();
    return d;
  };
  p.open_file = [f](QWidget*, const QString& caption, const QString&, const QString& filter) {
    f->captions << caption;
    f->filters << filter;
    if (f->files.empty()) return QString();
    QString d = f->files.front();
    f->files.pop_front();
    return d;
  };
  p.open_files = [f](QWidget*, const QString& caption, const QString&, const QString& filter) {
    f->captions << caption;
    f->filters << filter;
    if (f->file_lists.empty()) return QStringList();
    QStringList d = f->file_lists.front();
    f->file_lists.pop_front();
    return d;
  };
  if (!real_open_folder) p.open_folder = [f](const QString& d) { f->opened << d; };
  return p;
}

}  // namespace deskkit
