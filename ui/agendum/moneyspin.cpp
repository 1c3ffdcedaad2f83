/*
 * Provides a spin box for qint64 money amounts shown with a currency suffix. Typing changes the
 * value at each keystroke through typed(), while the text is put back into its regular form only
 * when editing finishes; setValue() and stepping rewrite it at once. typed(), validate() and
 * fixup() share the parser read_typed(), so they agree on what counts as an amount.
 */
#include "agendum/agendum.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <limits>

namespace agendum {

namespace {

// Digits of a typed amount with the grouping dots, spaces and the suffix
// taken away; nullopt when anything else is left or it does not fit.
std::optional<qint64> read_typed(QString s) {
  s = s.trimmed();
  if (s.endsWith(QStringLiteral("đ"))) s.chop(1);
  s.remove(QLatin1Char('.'));
  s.remove(QLatin1Char(' '));
  s.remove(QChar(0x00A0));
  if (s.isEmpty()) return std::nullopt;
  qint64 v = 0;
  for (const QChar c : s) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const int digit = c.unicode() - '0';
    // Tests before multiplying, so v * 10 + digit cannot overflow. At v = 922337203685477580 a 7
    // still fits and gives the largest qint64, while an 8 is refused.
    if (v > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

}  // namespace

MoneySpin::MoneySpin(QWidget* parent) : QAbstractSpinBox(parent) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // textEdited comes only from the user's own edits, so the setText() in show_value() does not
  // lead back into typed().
  connect(lineEdit(), &QLineEdit::textEdited, this, &MoneySpin::typed);
  connect(this, &QAbstractSpinBox::editingFinished, this, &MoneySpin::show_value);
  show_value();
}

QString MoneySpin::text_of(qint64 v) {
  QString t = schedule::money(v);
  t.chop(1);  // the "đ" glued to the digits
  return t + QStringLiteral(" đ");
}

// Stores the value as given, without clamping to the range. The text is rewritten even when the
// value is unchanged, which replaces anything half typed.
void MoneySpin::setValue(qint64 v) {
  const bool changed = v != value_;
  value_ = v;
  show_value();
  if (changed) emit valueChanged(value_);
}

void MoneySpin::setRange(qint64 lo, qint64 hi) {
  lo_ = lo;
  // An upper bound below the lower one is raised to it, because std::clamp needs ordered bounds.
  // The current value is not adjusted.
  hi_ = std::max(lo, hi);
}

void MoneySpin::show_value() {
  const QString t = text_of(value_);
  // Setting the same text again would still move the cursor to the end, so it is skipped.
  if (lineEdit()->text() != t) lineEdit()->setText(t);
}

void MoneySpin::typed(const QString& text) {
  const auto v = read_typed(text);
  // The value is clamped but the text is left alone while the user types. Empty or unreadable text
  // counts as the lower bound, so clearing a field with range 0 to 2,000,000,000 reports 0.
  const qint64 nv = v ? std::clamp(*v, lo_, hi_) : lo_;
  if (nv != value_) {
    value_ = nv;
    emit valueChanged(value_);
  }
}

QSize MoneySpin::sizeHint() const {
  // Wide enough for the largest amount of the range, plus the arrows.
  ensurePolished();
  QStyleOptionSpinBox opt;
  initStyleOption(&opt);
  const QFontMetrics fm(font());
  // The value may lie above the range, as setValue() does not clamp, so the wider of the two is
  // measured.
  const int w = fm.horizontalAdvance(text_of(std::max(hi_, value_))) + 6;
  const QSize content(w, lineEdit()->sizeHint().height());
  return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, content, this);
}

QSize MoneySpin::minimumSizeHint() const { return sizeHint(); }

void MoneySpin::stepBy(int steps) {
  // Starts from inside the range even if the value is outside. With a step of 100,000 and a limit
  // of 2,000,000,000, one step up from 1,999,950,000 stops at the limit.
  const qint64 base = std::clamp(value_, lo_, hi_);
  // Steps are small integers; the range keeps the product far from overflow.
  const qint64 next = std::clamp(base + static_cast<qint64>(steps) * step_, lo_, hi_);
  setValue(next);
  selectAll();
}

QAbstractSpinBox::StepEnabled MoneySpin::stepEnabled() const {
  StepEnabled e = StepNone;
  if (value_ < hi_) e |= StepUpEnabled;
  if (value_ > lo_) e |= StepDownEnabled;
  return e;
}

QValidator::State MoneySpin::validate(QString& input, int&) const {
  QString core = input.trimmed();
  if (core.endsWith(QStringLiteral("đ"))) core.chop(1);
  core.remove(QLatin1Char('.'));
  core.remove(QLatin1Char(' '));
  core.remove(QChar(0x00A0));
  // An emptied field must be allowed, or the last digit could not be deleted to type another
  // amount.
  if (core.isEmpty()) return QValidator::Intermediate;
  const auto v = read_typed(input);
  if (!v) return QValidator::Invalid;
  // Too large is refused outright, since more digits only make it larger; too small is let through
  // below, since more digits may still reach the range.
  if (*v > hi_) return QValidator::Invalid;
  if (*v < lo_) return QValidator::Intermediate;
  return QValidator::Acceptable;
}

void MoneySpin::fixup(QString& input) const {
  const auto v = read_typed(input);
  input = text_of(v ? std::clamp(*v, lo_, hi_) : lo_);
}

// Created without a parent, so the caller has to place it in a layout or give it an owner.
MoneySpin* _money_spin() {
  auto* s = new MoneySpin;
  s->setRange(0, 2000000000);
  s->setSingleStep(100000);
  return s;
}

}  // namespace agendum
