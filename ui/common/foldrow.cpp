/*
 * Holds two part widgets in one box layout and switches its direction between side by side and
 * stacked. resizeEvent() makes the choice from the parts' minimum widths; folded() reads it back
 * from the layout, and minimumSizeHint() uses it for the height.
 */
#include "common/foldrow.h"

#include <QBoxLayout>
#include <QResizeEvent>

#include <algorithm>

namespace ui::common {

namespace {
constexpr int GAP = 4;
}

FoldRow::FoldRow(QWidget* parent)
    : QWidget(parent), outer_(new QBoxLayout(QBoxLayout::LeftToRight, this)), a_(new QWidget), b_(new QWidget) {
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(GAP);
  // Keeps the layout from imposing a minimum size of its own, which would stop the row from
  // getting narrow enough to fold.
  outer_->setSizeConstraint(QLayout::SetNoConstraint);
  outer_->addWidget(a_);
  outer_->addWidget(b_, 1);
  for (QWidget* w : {a_, b_}) {
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(GAP);
  }
}

QHBoxLayout* FoldRow::first() const { return static_cast<QHBoxLayout*>(a_->layout()); }
QHBoxLayout* FoldRow::second() const { return static_cast<QHBoxLayout*>(b_->layout()); }
bool FoldRow::folded() const { return outer_->direction() == QBoxLayout::TopToBottom; }

QSize FoldRow::minimumSizeHint() const {
  const QSize a = a_->minimumSizeHint(), b = b_->minimumSizeHint();
  return {std::max(a.width(), b.width()),
          folded() ? a.height() + b.height() + GAP : std::max(a.height(), b.height())};
}

void FoldRow::resizeEvent(QResizeEvent* e) {
  // Parts of 200 and 150 need 354 with the gap: at 354 they stand side by side, at 353 they fold.
  const int both = a_->minimumSizeHint().width() + GAP + b_->minimumSizeHint().width();
  const auto dir = width() >= both ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (dir != outer_->direction()) {
    outer_->setDirection(dir);
    updateGeometry();
  }
  QWidget::resizeEvent(e);
}

}  // namespace ui::common
