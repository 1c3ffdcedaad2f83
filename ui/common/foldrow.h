#pragma once
// A row of two parts that folds onto two lines (the second part under the
// first) when it is narrower than both parts side by side, so a row of many
// buttons never makes the window wider than a small screen. Whether it folds
// depends on its width only, never on what its labels say.
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;

namespace ui::common {

class FoldRow : public QWidget {
  Q_OBJECT
 public:
  explicit FoldRow(QWidget* parent = nullptr);

  // The layouts of the two parts, left and right (or upper and lower).
  QHBoxLayout* first() const;
  QHBoxLayout* second() const;
  bool folded() const;

  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QBoxLayout* outer_;
  QWidget* a_;
  QWidget* b_;
};

}  // namespace ui::common
