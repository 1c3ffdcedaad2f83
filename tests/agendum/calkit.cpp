/*
 * Replaces the parts of the calendar that would wait for a user or follow the real clock. The
 * prompt callbacks share ownership of the log and read its answers when called, so a test may
 * change an answer after building the dialog. A bench's schedule file and today must be set before
 * the tab is made.
 */
#include "calkit.h"

#include <QTableWidget>

namespace calkit {

agendum::Prompts prompts(const std::shared_ptr<PromptLog>& log) {
  agendum::Prompts p;
  p.information = [log](QWidget*, const QString& t, const QString& x) { log->infos << t + "|" + x; };
  p.warning = [log](QWidget*, const QString& t, const QString& x) { log->warnings << t + "|" + x; };
  p.question = [log](QWidget*, const QString& t, const QString& x) {
    log->questions << t + "|" + x;
    return log->question_answer;
  };
  p.pick_folder = [log](QWidget*, const QString& c, const QString& s) {
    log->folder_asks << c + "|" + s;
    return log->folder_answer;
  };
  p.save_file = [log](QWidget*, const QString&, const QString&, const QString&) { return log->save_answer; };
  p.open_folder = [log](const QString& f) { log->opened << f; };
  // No modal loop runs here: unless on_dialog accepts it, a fresh dialog still has the result
  // Rejected and this returns false.
  p.run = [log](QDialog& d) {
    ++log->dialogs;
    if (log->on_dialog) log->on_dialog(d);
    return d.result() == QDialog::Accepted;
  };
  return p;
}

// A second call destroys the earlier tab, so references to that one become invalid.
agendum::CalendarTab& Bench::make() {
  agendum::Seams s;
  s.store_path = path();
  const QDate t = today;
  s.today = [t] { return t; };
  s.prompts = prompts(log);
  tab = std::make_unique<agendum::CalendarTab>(s);
  QObject::connect(tab.get(), &agendum::CalendarTab::status, [this](const QString& x) { statuses << x; });
  return *tab;
}

void StoreBench::break_saving() {
  fixtures::write_all(dir.file("blocker"), "x");
  store.path = dir.file("blocker/lich.json");
}

void write_store(const QString& path, const std::vector<schedule::Booking>& items) {
  schedule::Store s(path);
  s.items = items;
  s.save();
}

QString cell(const QTableWidget* t, int row, int col) {
  // A cell without an item reads the same as one with empty text.
  const QTableWidgetItem* it = t->item(row, col);
  return it ? it->text() : QString();
}

}  // namespace calkit
