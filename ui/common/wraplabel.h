#pragma once
// A plain-text label that wraps at blanks and, where a word is longer than a
// line (a folder path), inside the word, so that it never widens its column.
// A path is not broken at its slashes while it fits on a line of its own.
#include <QLabel>
#include <QStringList>

namespace ui::common {

class WrapLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // The text as it is broken into lines at a width of `width` pixels.
  QStringList lines_at(int width) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Height of the text laid out in `width` pixels; draws it when `painter` is given.
  int layout_text(int width, class QPainter* painter = nullptr, QStringList* lines = nullptr) const;
};

}  // namespace ui::common
