#include "common/gallery.h"

#include "common/images.h"
#include "support/appinfo.h"
#include "support/paths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace ui::common {

namespace {

constexpr int TICK_BUDGET_MS = 12;  // drawing time per event-loop turn

QString caption_of(const jsonio::Json& preset, int index) {
  // The first key holding a text or an integer wins: {"name": null, "id": 7} gives "7". With none,
  // the caption is the position counted from 1.
  for (const char* key : {"name", "label", "id"}) {
    if (preset.is_object() && preset.contains(key)) {
      const auto& v = preset[key];
      if (v.is_string()) return QString::fromStdString(v.get<std::string>());
      if (v.is_number_integer()) return QString::number(v.get<long long>());
    }
  }
  return QString::number(index + 1);
}

QPixmap placeholder(QSize size, const QString& text) {
  QPixmap pm(size);
  pm.fill(QColor(0x2a, 0x2c, 0x31));
  QPainter p(&pm);
  p.setPen(QColor(0x9a, 0x97, 0x8f));
  p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter | Qt::TextWordWrap, text);
  return pm;
}

// Characters safe in a folder name; anything else becomes "_".
QString safe_key(const QString& key) {
  QString out;
  for (const QChar c : key) out += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'_' || c == u'-' ? c : u'_';
  return out.isEmpty() ? QStringLiteral("gallery") : out;
}

}  // namespace

QSize PresetGallery::minimumSizeHint() const {
  const QSize base = QListWidget::minimumSizeHint();
  // Tall enough for one whole grid cell, so a squeezed gallery still shows a full row of
  // thumbnails with captions.
  return {base.width(), std::max(base.height(), gridSize().height() + 2 * frameWidth() + 2)};
}

PresetGallery::PresetGallery(std::vector<jsonio::Json> presets, ThumbFn thumb, const QString& key, QSize size,
                             QWidget* parent)
    : QListWidget(parent), presets_(std::move(presets)), thumb_(std::move(thumb)), key_(key),
      size_(size.expandedTo(QSize(8, 8))) {
  setViewMode(QListView::IconMode);
  setIconSize(size_);
  setGridSize(QSize(size_.width() + 12, size_.height() + 26));
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setWrapping(true);
  setUniformItemSizes(true);
  setTextElideMode(Qt::ElideRight);
  setWordWrap(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(false);

  timer_ = new QTimer(this);
  // An interval of 0 fires on each pass of the event loop, so input and painting get their turn
  // between slices.
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, this, &PresetGallery::draw_some);

  const QPixmap blank = placeholder(size_, {});
  for (int i = 0; i < int(presets_.size()); ++i) {
    const QString cap = caption_of(presets_[size_t(i)], i);
    auto* item = new QListWidgetItem(cap);
    item->setToolTip(cap);
    item->setData(Qt::UserRole, i);
    const QString f = cache_file(presets_[size_t(i)]);
    QPixmap cached;
    if (QFileInfo::exists(f) && cached.load(f) && cached.size() == size_) {
      item->setIcon(QIcon(cached));
    } else {
      item->setIcon(QIcon(blank));
      todo_.push_back(i);
    }
    addItem(item);
  }
  connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int i = item->data(Qt::UserRole).toInt();
    if (i >= 0 && i < int(presets_.size())) emit picked(presets_[size_t(i)]);
  });
  if (!todo_.empty()) timer_->start();
}

QString PresetGallery::cache_file(const jsonio::Json& preset) const {
  QCryptographicHash h(QCryptographicHash::Sha1);
  h.addData(QByteArray::fromStdString(jsonio::dump_line(preset, true)));
  // Size and VERSION are hashed along with the preset, so a change in any of them leads to a new
  // file name instead of a stale picture.
  h.addData(QStringLiteral("|%1x%2|%3").arg(size_.width()).arg(size_.height()).arg(QString::fromUtf8(VERSION)).toUtf8());
  return QDir(paths::USER_DIR()).filePath(QStringLiteral("thumbs/%1/%2.png").arg(safe_key(key_),
                                                                                  QString::fromLatin1(h.result().toHex())));
}

void PresetGallery::draw_one(int row) {
  QListWidgetItem* it = item(row);
  if (!it) return;
  const auto& preset = presets_[size_t(row)];
  QPixmap pm;
  bool drawn = false;
  try {
    const QImage img = thumb_ ? thumb_(preset) : QImage();
    if (!img.isNull()) {
      pm = pil_to_pixmap(img);
      // The picture is scaled to cover the cell and cropped from the top left corner: 400 x 200
      // for a 100 x 100 cell becomes 200 x 100, of which the left half is kept.
      if (pm.size() != size_) pm = pm.scaled(size_, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                       .copy(QRect(QPoint(0, 0), size_));
      drawn = true;
    }
  } catch (...) {
  }
  // A thumbnail function that is unset, throws or returns a null image ends here. The "?" is not
  // cached, so a gallery built later tries the preset again.
  if (!drawn) {
    pm = placeholder(size_, QStringLiteral("?"));
  } else {
    QByteArray png;
    QBuffer buf(&png);
    if (pm.save(&buf, "PNG")) {
      try {
        paths::atomic_write_bytes(cache_file(preset), png);
      } catch (const std::exception&) {
        // Only a cache: the icon is shown all the same and drawn again next time.
      }
    }
  }
  it->setIcon(QIcon(pm));
}

void PresetGallery::draw_some() {
  QElapsedTimer clock;
  clock.start();
  // The budget is checked between rows only; a row once begun is finished, however long it takes.
  while (!todo_.empty() && (clock.elapsed() < TICK_BUDGET_MS)) {
    const int row = todo_.front();
    // Taken off the queue before drawing, so a row that fails is not tried again and the queue
    // always shrinks.
    todo_.erase(todo_.begin());
    draw_one(row);
  }
  if (todo_.empty()) timer_->stop();
}

// Runs the slices back to back and blocks the caller until no row is waiting; the last slice also
// stops the timer.
void PresetGallery::finish_thumbs() {
  while (!todo_.empty()) draw_some();
}

}  // namespace ui::common
