#pragma once
// Fixtures of the colour tab tests: dialogs that answer at once and record
// what they were asked, photos drawn on the spot, the toy matting model.
#include "tintbench/tintbench.h"
#include "testkit/fixtures.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tintkit {

struct PromptLog {
  QString folder_answer;
  std::deque<QStringList> files_answers;  // answers of the file dialog, in turn (then empty)
  std::optional<QString> text_answer;
  std::optional<QColor> color_answer;
  QStringList infos;      // "title|text"
  QStringList warnings;   // "title|text"
  QStringList asks;       // "kind|caption"
  QColor color_initial;
};
ui::common::Prompts prompts(const std::shared_ptr<PromptLog>& log);

// 300 × 400 JPEG (or PNG by suffix): a red figure on green, which the toy
// matting model cuts out exactly.
QString portrait(const QString& path, int scale = 1);

// Points the models folder at a fresh folder under `dir`; with `model` the
// toy matting model is put in it.
void models(const fixtures::TempDir& dir, bool model);

// A tab with fake dialogs, shown off screen, and its status texts.
struct Bench {
  std::shared_ptr<PromptLog> log = std::make_shared<PromptLog>();
  QStringList tray;
  QStringList statuses;
  QList<tintbench::Mapping> replaced;
  std::unique_ptr<tintbench::ColorTab> tab;
  Bench();
  ~Bench();
  // Waits for the running batch to end.
  void wait();
};

// True when both images hold the same pixels (format ignored).
bool same_pixels(const QImage& a, const QImage& b);

}  // namespace tintkit
