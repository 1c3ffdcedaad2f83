// Font samples and the font list's row delegate.
#include "typechooser/typechooser.h"

#include "common/images.h"
#include "support/fontfiles.h"
#include "support/paths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <exception>
#include <tuple>
#include <unordered_map>

namespace typechooser {

const QString SAMPLE = QStringLiteral("Nguyễn Thùy Dương");
const QString ALL = QStringLiteral("Tất cả nhóm");

namespace {

constexpr std::size_t PIX_MAX = 1500;
constexpr int DISK_MAX = 6000;  // sample files kept on disk before the folder is emptied

struct Key {
  QString path, text;
  int w = 0, h = 0;
  render::Rgb color;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::size_t h = qHash(k.path);
    h = h * 31 + qHash(k.text);
    h = h * 31 + static_cast<std::size_t>(k.w);
    h = h * 31 + static_cast<std::size_t>(k.h);
    return h * 31 + static_cast<std::size_t>((k.color.r << 16) | (k.color.g << 8) | k.color.b);
  }
};

// The sample cache: drawn pixmaps only, so a failed font is tried again.
std::unordered_map<Key, QPixmap, KeyHash> PIX;

QString disk_folder() { return paths::USER_DIR() + "/font_samples"; }

// File of a sample on disk; the font file's size and time make a changed
// font draw anew. Empty when the font file is missing.
QString disk_file(const Key& k) {
  const QFileInfo fi(k.path);
  if (!fi.isFile()) return {};
  const QString id = QStringList{k.path, QString::number(fi.size()),
                                 QString::number(fi.lastModified().toMSecsSinceEpoch()), k.text,
                                 QString::number(k.w), QString::number(k.h),
                                 QString("%1,%2,%3").arg(k.color.r).arg(k.color.g).arg(k.color.b)}
                         .join(QChar(0x1f));
  const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex();
  return disk_folder() + "/" + QString::fromLatin1(hash) + ".png";
}

// Once per run: a folder grown past DISK_MAX samples is emptied.
void trim_disk_once() {
  static bool done = false;
  if (done) return;
  done = true;
  QDir dir(disk_folder());
  const QStringList files = dir.entryList({"*.png"}, QDir::Files);
  if (files.size() <= DISK_MAX) return;
  for (const QString& f : files) dir.remove(f);
}

std::optional<QPixmap> draw(const Key& k) {
  if (k.w <= 0 || k.h <= 0) return std::nullopt;
  std::optional<QFont> font = fontfiles::first_face(k.path, static_cast<int>(0.62 * k.h));
  if (!font) return std::nullopt;
  render::_set_weight(*font, false);
  QImage canvas(k.w, k.h, QImage::Format_RGBA8888);
  if (canvas.isNull()) return std::nullopt;
  canvas.fill(QColor(0, 0, 0, 0));
  QPainterPath text;
  text.addText(0, 0, *font, k.text);
  const QRectF ink = text.boundingRect();
  {
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(2 - ink.left(), (k.h - ink.height()) / 2 - ink.top());
    p.fillPath(text, k.color.color(255));
  }
  QPixmap pm = ui::common::pil_to_pixmap(canvas);
  if (pm.isNull()) return std::nullopt;
  return pm;
}

}  // namespace

std::optional<QPixmap> sample_pixmap(const QString& path, const QString& text, int w, int h,
                                     const render::Rgb& color) {
  const Key key{path, text, w, h, color};
  if (auto it = PIX.find(key); it != PIX.end()) return it->second;
  std::optional<QPixmap> made;
  try {
    // Only the list's own sample goes to disk; preview texts change with every keystroke.
    const QString file = text == SAMPLE ? disk_file(key) : QString();
    if (!file.isEmpty()) {
      QPixmap stored;
      if (stored.load(file, "PNG") && stored.width() == w && stored.height() == h) made = stored;
    }
    if (!made) {
      made = draw(key);
      if (made && !file.isEmpty()) {
        trim_disk_once();
        QDir().mkpath(disk_folder());
        QByteArray png;
        {
          QBuffer buf(&png);
          buf.open(QIODevice::WriteOnly);
          made->save(&buf, "PNG");
        }
        paths::atomic_write_bytes(file, png);
      }
    }
  } catch (const std::exception&) {
    // A sample that cannot be stored is still shown; one that cannot be drawn is not.
  } catch (...) {
    made.reset();
  }
  if (!made) return std::nullopt;
  if (PIX.size() > PIX_MAX) PIX.clear();
  PIX.emplace(key, *made);
  return made;
}

std::size_t sample_cache_size() { return PIX.size(); }

void FontDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect r = option.rect;
  painter->save();
  if (option.state & QStyle::State_Selected)
    painter->fillRect(r, QColor("#3a3224"));
  else if (option.state & QStyle::State_MouseOver)
    painter->fillRect(r, QColor("#2a2b30"));
  painter->setPen(QColor("#9a968e"));
  QFont small = painter->font();
  small.setPointSizeF(7.5);
  painter->setFont(small);
  painter->drawText(r.adjusted(6, 1, -4, 0), Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
  const QString path = index.data(PATH_ROLE).toString();
  if (!path.isEmpty()) {
    if (const auto pm = sample_pixmap(path, SAMPLE, std::max(r.width() - 12, 60), 24))
      painter->drawPixmap(r.left() + 6, r.top() + 14, *pm);
  }
  painter->restore();
}

QSize FontDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {260, 40}; }

}  // namespace typechooser
