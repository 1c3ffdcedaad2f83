#pragma once
// A font for drawing single lines of text onto images: a font file opened at
// a size in pixels (through the application's font registry, with the
// default font behind it for missing characters), or the built-in font.
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QPainter;

namespace imaging {

// Where the point given to Font::draw sits on the line.
enum class Anchor {
  LeftTop,       // left end, on the ascender line
  RightTop,      // right end, on the ascender line
  Middle,        // middle of the advance, halfway between ascender and descender
  LeftBaseline,  // left end, on the baseline
};

class Font {
 public:
  // The file's first face at `px` pixels; nothing when px < 1 or the file
  // does not open as a font.
  static std::optional<Font> open(const QString& file, int px);
  // Qt's general font at a fixed 11 px; its file is empty.
  static Font builtin();

  const QString& file() const { return file_; }
  int px() const { return px_; }
  double ascent() const;
  double descent() const;
  // Advance width of the text in pixels (kerning included).
  double advance(const QString& text) const;
  const QFont& qfont() const { return font_; }
  // Left and right ends of the glyphs' outlines of the text drawn with
  // `anchor` at x = 0; (0, 0) when nothing would show.
  std::pair<double, double> ink_span(const QString& text, Anchor anchor) const;

  // Draws the text as one line in `colour` with the anchor at `at`.
  void draw(QPainter& p, QPointF at, const QString& text, QColor colour, Anchor anchor = Anchor::LeftTop) const;

 private:
  Font(QFont font, QString file, int px) : font_(std::move(font)), file_(std::move(file)), px_(px) {}
  QFont font_;
  QString file_;
  int px_ = 0;
};

// A text typed by the user, fitted to the width it is drawn in: the font
// `font_at` gives at the largest size from start's size down, in one-pixel
// steps, at which the ink of `text` drawn with `anchor` at x lies within
// [left, right]. `start` itself when it fits or the text draws nothing; at
// 1 px, or when `font_at` does not give the size asked for (the built-in
// font), the search stops with what it has.
Font fit_width(const Font& start, const std::function<Font(int px)>& font_at, const QString& text, double x,
               Anchor anchor, double left, double right);

}  // namespace imaging
