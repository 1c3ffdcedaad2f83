#include "piecetray/datefield.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace piecetray {

namespace {

bool is_digit_key(const QKeyEvent* e) {
  const QString t = e->text();
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  return t.size() == 1 && t[0].isDigit() && (mods == Qt::NoModifier || mods == Qt::ShiftModifier);
}

bool is_separator_key(const QKeyEvent* e) {
  const QString t = e->text();
  return t.size() == 1 && (t[0] == '/' || t[0] == '.' || t[0] == '-' || t[0] == ' ');
}

}  // namespace

DateField::DateField(QWidget* parent) : QDateEdit(parent) { lineEdit()->installEventFilter(this); }

void DateField::keyPressEvent(QKeyEvent* e) {
  QLineEdit* le = lineEdit();
  const bool digit = is_digit_key(e);
  if (!digit && advanced_ && is_separator_key(e)) {
    // The digits just typed filled their section and moved on: the
    // separator the user types after them is already behind the cursor.
    advanced_ = false;
    e->accept();
    return;
  }
  advanced_ = false;
  if (digit && le->hasSelectedText()) {
    // A selection wider than one section would be replaced whole by the
    // digit, which the date parser refuses: the digit goes into the first
    // selected section instead.
    const QString selected = le->selectedText();
    if (std::any_of(selected.cbegin(), selected.cend(), [](QChar c) { return !c.isDigit(); })) {
      le->setCursorPosition(le->selectionStart());  // the section there becomes the current one
      setSelectedSection(currentSection());
    }
  }
  const int section = currentSectionIndex();
  QDateEdit::keyPressEvent(e);
  advanced_ = digit && currentSectionIndex() != section;
}

bool DateField::eventFilter(QObject* obj, QEvent* ev) {
  if (obj == lineEdit() && ev->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(ev)->button() == Qt::LeftButton) {
    // After the line edit has placed the cursor.
    QPointer<DateField> me(this);
    QTimer::singleShot(0, this, [me] {
      if (me) me->select_clicked_section();
    });
  }
  return QDateEdit::eventFilter(obj, ev);
}

void DateField::select_clicked_section() {
  advanced_ = false;
  if (!hasFocus() || lineEdit()->hasSelectedText()) return;
  setSelectedSection(currentSection());
}

}  // namespace piecetray
