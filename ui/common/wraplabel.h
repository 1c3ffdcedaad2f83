#pragma once
// Plain-text labels that never widen their column: WrapLabel wraps at blanks
// and, where a word is longer than a line (a folder path), inside the word; a
// path is not broken at its slashes while it fits on a line of its own.
// ElideLabel keeps one line and ends it with "…" when the line is too
// narrow, showing the whole text as its tooltip, so that its height never
// follows its text.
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

class ElideLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElideLabel(const QString& text = {}, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The text as shown in the label's current width.
  QString shown_text() const;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui::common
