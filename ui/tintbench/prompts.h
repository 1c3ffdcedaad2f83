#pragma once
// The dialogs of the colour tab, the real Qt dialogs by default; tests
// replace members so that nothing blocks on a modal box. Texts are shown as
// plain text.
#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace tintbench {

struct Prompts {
  using Message = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
  Message information;
  Message warning;
  // Pickers: the choice, or "" (an empty list) when cancelled.
  std::function<QString(QWidget* parent, const QString& caption, const QString& start)> pick_folder;
  std::function<QStringList(QWidget* parent, const QString& caption, const QString& start, const QString& filter)>
      open_files;
  // A line of text, or nothing when cancelled.
  std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                       const QString& text)>
      input_text;
  // A colour, or nothing when cancelled.
  std::function<std::optional<QColor>(QWidget* parent, const QString& title, const QColor& initial)> pick_color;

  Prompts();
};

}  // namespace tintbench
