#pragma once
// A plain-text label that wraps at blanks and, where a word is longer than a
// line (a folder path), inside the word, so that it never widens its column.
#include <QLabel>

namespace ui::common {

class WrapLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Height of the text laid out in `width` pixels; draws it when `painter` is given.
  int layout_text(int width, class QPainter* painter = nullptr) const;
};

}  // namespace ui::common
