#pragma once
// Fixtures of the calendar tests: prompts that answer at once and record what
// they were asked, a dialog hook that fills and accepts a dialog without a
// modal loop, and a tab on a scratch schedule file with a fixed today.
#include "agendum/agendum.h"
#include "testkit/fixtures.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace calkit {

struct PromptLog {
  bool question_answer = true;
  QString folder_answer;
  QString save_answer;
  QStringList infos, warnings, questions, opened, folder_asks;  // "title|text"
  // Acts on each dialog run through the hook; the dialog counts as accepted
  // when it ended accepted.
  std::function<void(QDialog&)> on_dialog;
  int dialogs = 0;
};
agendum::Prompts prompts(const std::shared_ptr<PromptLog>& log);

// A store on a scratch file, for the dialog tests.
struct StoreBench {
  fixtures::TempDir dir;
  std::shared_ptr<PromptLog> log = std::make_shared<PromptLog>();
  schedule::Store store{dir.file("lich.json")};
  // Points the store at a path below a plain file, so its next save fails.
  void break_saving();
};

// A tab on a scratch schedule file.
struct Bench {
  fixtures::TempDir dir;
  std::shared_ptr<PromptLog> log = std::make_shared<PromptLog>();
  QDate today{2025, 3, 14};
  std::unique_ptr<agendum::CalendarTab> tab;
  QStringList statuses;

  QString path() const { return dir.file("lich_lam_viec.json"); }
  // Builds the tab on the file as it is now.
  agendum::CalendarTab& make();
};

// Writes a schedule file holding these bookings.
void write_store(const QString& path, const std::vector<schedule::Booking>& items);

QString cell(const QTableWidget* t, int row, int col);

}  // namespace calkit
