#pragma once
// A clickable gallery of preset thumbnails. Thumbnails are drawn by the
// caller's function a few at a time on the GUI thread (the window stays
// responsive) and kept on disk per gallery key, so the next start shows
// them at once. A function that throws gives a plain placeholder.
#include "support/jsonio.h"

#include <QHash>
#include <QImage>
#include <QListWidget>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QTimer;

namespace ui::common {

class PresetGallery : public QListWidget {
  Q_OBJECT
 public:
  using ThumbFn = std::function<QImage(const jsonio::Json& preset)>;

  PresetGallery(std::vector<jsonio::Json> presets, ThumbFn thumb, const QString& key, QSize size,
                QWidget* parent = nullptr);

  const std::vector<jsonio::Json>& presets() const { return presets_; }
  // Thumbnails still to draw.
  int pending() const { return int(todo_.size()); }
  // Draws every pending thumbnail now.
  void finish_thumbs();

  // Never shorter than one whole row of thumbnails.
  QSize minimumSizeHint() const override;

 signals:
  void picked(const jsonio::Json& preset);

 private:
  QString cache_file(const jsonio::Json& preset) const;
  void draw_some();
  void draw_one(int row);

  std::vector<jsonio::Json> presets_;
  ThumbFn thumb_;
  QString key_;
  QSize size_;
  std::vector<int> todo_;
  QTimer* timer_;
};

}  // namespace ui::common
