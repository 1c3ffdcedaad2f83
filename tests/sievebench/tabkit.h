#pragma once
// Fixtures of the culling tab tests: dialogs that answer at once and record
// what they were asked, and a fast engine whose analyses can be held back.
#include "sievebench/sievebench.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <ostream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tabkit {

// What the dialogs were asked, and what they answer.
struct PromptLog {
  QString folder_answer;         // answer of the folder dialog
  QString save_answer;           // answer of the save-file dialog
  bool question_answer = false;  // Yes when true
  bool copy_answer = false;      // "Mở thư mục" when true
  QStringList folder_asks;       // "caption|start"
  QStringList save_asks;         // "caption|suggested|filter"
  QStringList infos;             // "title|text"
  QStringList warnings;          // "title|text"
  QStringList questions;         // "title|text"
  QStringList copy_results;      // "title|text|warning" or "|information"
  QStringList opened;            // folders handed to the file browser
  std::function<void()> during_copy_result;  // runs while the copy result box is "open"
};
ui::common::Prompts prompts(const std::shared_ptr<PromptLog>& log);

// A fast engine. Classification and grouping are the real ones (they read no
// file); analysis, the cache and freshness are fakes driven by this state.
struct FakeEngine {
  std::mutex m;
  std::condition_variable cv;
  int allowed = 1 << 30;             // analyses that may still finish; others wait
  QStringList analysed;              // paths given to analyze, in call order
  QString fail_on;                   // file name whose analysis throws
  std::function<culling::Result(const QString& path)> make;  // the measures of a photo
  std::map<QString, std::vector<culling::Result>> saved;     // key -> last saved list
  std::map<QString, int> saves;                              // key -> number of saves
  QStringList stale;                 // paths whose cached record is not fresh
  bool embeddings = true;            // embeddings_on answer

  // Lets n more analyses finish.
  void release(int n);
  // Number of analyse calls so far.
  int calls();
};
sievebench::Engine engine(const std::shared_ptr<FakeEngine>& fake);

// A record that the real classification labels as clean: sharp, upright,
// well exposed; `seed` gives it a hash and an embedding of its own.
culling::Result clean_record(const QString& path, int seed);

// Empty files with photo names in `dir`; returns their paths in listing order.
QStringList touch(const QString& dir, const QStringList& names);

// A tab with fake dialogs and the fake engine, shown off screen.
struct Bench {
  std::shared_ptr<PromptLog> log = std::make_shared<PromptLog>();
  std::shared_ptr<FakeEngine> fake = std::make_shared<FakeEngine>();
  std::unique_ptr<sievebench::CullTab> tab;
  QStringList statuses;
  Bench();
  ~Bench();
  // Starts a scan (folder or list) and waits until it has ended.
  void scan(const QStringList& paths = {});
  // Waits for the running scan to end.
  void wait();
};

// Texts of the filter entries, in order.
QStringList filter_texts(const sievebench::CullTab& tab);
// Text of a table cell.
QString cell(const sievebench::CullTab& tab, int row, int col);

}  // namespace tabkit
