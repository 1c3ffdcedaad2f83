#pragma once
// Small shared widgets: labels of the common styles, the integer slider, the
// inline progress row bound to a Worker and the scoped wait cursor.
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QString>
#include <QWidget>

class QProgressBar;
class QToolButton;

namespace ui::common {

class Worker;

// A grey, word-wrapped explanatory label (plain text).
QLabel* hint(const QString& text, QWidget* parent = nullptr);
// The same for a text that names a folder: a WrapLabel, which keeps a path
// whole on a line while it fits and never widens its column.
QLabel* path_hint(const QString& text, QWidget* parent = nullptr);

// A bold section title label (plain text).
QLabel* title_label(const QString& text, QWidget* parent = nullptr);

// The application's brand mark: an accent badge and the application name,
// `size` pixels high, the name drawn in `color`.
QLabel* brand_label(int size = 30, const QColor& color = QColor(Qt::white), QWidget* parent = nullptr);

// User text (a folder or file name, a name the user typed) made fit for a
// button, check box, group box, tab or menu title: each "&" doubled, so it
// shows as typed instead of marking a keyboard shortcut. Labels without a
// buddy need nothing.
QString literal(const QString& text);

// A horizontal integer slider with the range [lo, hi] and the start value.
QSlider* slider(int lo, int hi, int value, QWidget* parent = nullptr);

// The application-wide wait cursor for the lifetime of the object, whatever
// happens in between.
struct WaitCursor {
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// An inline progress bar with a cancel button. `attach` binds it to a worker
// before the worker starts: the bar goes back to its start, the button then
// cancels that worker and is enabled until the worker ends. The owner drives
// the bar itself with setMaximum / setValue (usually from the worker's
// progress signal). However the run ends (done, failed, cancelled, the worker
// gone), the row ends before the owner's handlers run: the bar is empty again
// and the button is off.
class ProgressRow : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressRow(QWidget* parent = nullptr);

  void attach(Worker* worker);
  void setMaximum(int maximum);
  void setValue(int value);

  QProgressBar* bar() const { return bar_; }
  QToolButton* cancel_button() const { return cancel_; }

 private:
  void ended();

  QProgressBar* bar_;
  QToolButton* cancel_;
  QPointer<Worker> worker_;
};

}  // namespace ui::common
