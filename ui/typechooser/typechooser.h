#pragma once
// Font samples, the font list's row delegate and the font picker of the
// design tab. A font is identified by its file path; the empty path stands
// for the default font. GUI thread only.
#include "render/render.h"

#include <QComboBox>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;

namespace typechooser {

// Default sample text: a full Vietnamese name.
extern const QString SAMPLE;
// First entry of the group filter: every group.
extern const QString ALL;
// Item data role holding a font's file path in the picker's combo box.
inline constexpr int PATH_ROLE = Qt::UserRole;
// Default colour of a sample.
inline constexpr render::Rgb SAMPLE_COLOR{232, 230, 227};

// `text` drawn in the font file at `path` on a transparent w × h pixmap: the
// font at 0.62 × h pixels (truncated), regular weight, first face of a
// collection; the ink starts 2 px from the left edge and is centred
// vertically. Nothing when the font cannot be used. Equal arguments give the
// same cached pixmap; the cache is emptied whole once it holds more than 1500
// samples. Samples of SAMPLE are also kept on disk (USER_DIR/font_samples, by
// the font file's size and modification time), so the font list draws each
// row once per font version, not once per run.
std::optional<QPixmap> sample_pixmap(const QString& path, const QString& text, int w, int h,
                                     const render::Rgb& color = SAMPLE_COLOR);

// Number of samples held in memory (for tests).
std::size_t sample_cache_size();

// Row of the font list: the font's name in small grey type, its sample below.
class FontDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The font chooser of a text item: group filter, searchable font list with
// samples, preview strip of the item's own text, count of listed fonts, the
// Vietnamese filter and the button that adds font files.
class FontPicker : public QWidget {
  Q_OBJECT
 public:
  // The picker's two dialogs; empty members use the standard ones (the
  // open-files dialog, an information box).
  struct Dialogs {
    std::function<QStringList(QWidget* parent)> choose_fonts;
    std::function<void(QWidget* parent, const QString& text)> inform;
  };

  explicit FontPicker(QWidget* parent = nullptr, Dialogs dialogs = {});

  QComboBox* group = nullptr;
  QCheckBox* vn = nullptr;
  QComboBox* combo = nullptr;  // item data (PATH_ROLE) = font file path
  QLabel* preview = nullptr;
  QLabel* count = nullptr;

  // Rebuilds the list under the current filters and makes `keep` current
  // (nothing: the current entry's path). A kept font the filters leave out is
  // added at the end. Emits nothing.
  void refill(const std::optional<QString>& keep = std::nullopt);
  // The preview shows `text` on one line (runs of white space become one
  // blank, at most 40 characters; SAMPLE when nothing is left).
  void set_sample(const QString& text);
  // The text the preview shows.
  const QString& sample() const { return _sample; }
  // The "+ Phông…" action: chosen font files go to the user's font folder.
  void add_fonts();

 signals:
  void font_changed(const QString& path);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _fill_groups();
  void _show_preview();
  void _picked(int index);

  QString _sample;
  Dialogs dialogs_;
};

}  // namespace typechooser
