/*
 * Builds two overview pictures, each from a list of image and caption pairs that tiles() lays out
 * in a grid and write_png saves. The scene sheet first paints one sample spread from demo photos
 * and a lettered title, then composes it into each listed scene. The text sheet reads the PNG
 * files of the text-art folder back from disk. The spread takes its title from that same folder,
 * so the text art has to be in place before either sheet is made.
 */
#include "sheets.h"

#include "blocks/sheet.h"
#include "kit.h"
#include "mockup/mockup.h"
#include "support/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace pack {
namespace {

// Scales the photo to cover the box, then cuts the overflow evenly: a 3:2 photo in a 1032 x 560
// box becomes 1032 x 688 and loses 64 px at top and bottom. The size is rounded for scaling but
// truncated for the cut, so the cut stays inside the scaled picture.
void draw_cover(QPainter& p, const QImage& img, const QRectF& r) {
  const QImage s = img.scaled(r.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const QRect src((s.width() - static_cast<int>(r.width())) / 2, (s.height() - static_cast<int>(r.height())) / 2,
                  static_cast<int>(r.width()), static_cast<int>(r.height()));
  p.drawImage(r, s, src);
}

// A 60x30 spread: a full-bleed photo on the left page, two photos and a
// title on an ivory right page.
QImage sample_spread() {
  const QString demo = paths::RES() + "/demo_photos/";
  const QImage left(demo + "05_loi_di_vuon_hoa.jpg"), a(demo + "01_bien_hoang_hon.jpg"),
      b(demo + "03_bo_hoa_cuoi.jpg");
  const QImage title(paths::TEXT_PNG() + "/chu_Trăm_năm_hạnh_phúc.png");
  QImage out(2400, 1200, QImage::Format_RGB888);
  out.fill(QColor("#f6f1e7"));
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  draw_cover(p, left, QRectF(0, 0, 1200, 1200));
  // m is the outer margin, g the gap. Under the 560-px photo 1200 - 168 - 560 - 12 = 460 px of
  // height remain, split into 408 px of width for photo b and 612 px for the title, whose box ends
  // at 2316, one margin from the edge.
  const double m = 84, g = 12;
  draw_cover(p, a, QRectF(1200 + m, m, 1200 - 2 * m, 560));
  draw_cover(p, b, QRectF(1200 + m, m + 560 + g, (1200 - 2 * m - g) * 0.4, 1200 - 2 * m - 560 - g));
  const QRectF tbox(1200 + m + (1200 - 2 * m - g) * 0.4 + g, m + 560 + g, (1200 - 2 * m - g) * 0.6,
                    1200 - 2 * m - 560 - g);
  const QImage t = title.scaled(tbox.size().toSize() * 0.9, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  p.drawImage(QPointF(tbox.center().x() - t.width() / 2.0, tbox.center().y() - t.height() / 2.0), t);
  p.end();
  return out;
}

QImage tiles(const std::vector<std::pair<QImage, QString>>& items, int cols, QSize cell, QColor ground,
             QColor ink) {
  // Rounds up so that a part-filled last row gets its space: 7 items in 5 columns give 11 / 5 = 2
  // rows.
  const int rows = (static_cast<int>(items.size()) + cols - 1) / cols;
  const int cap = 44;
  QImage sheet(cols * (cell.width() + 20) + 20, rows * (cell.height() + cap + 20) + 20, QImage::Format_RGB888);
  sheet.fill(QColor(60, 60, 62));
  QPainter p(&sheet);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont f = blocks::kit::face(blocks::kit::Face::Sans, 24);
  p.setFont(f);
  for (size_t i = 0; i < items.size(); ++i) {
    const int c = static_cast<int>(i) % cols, r = static_cast<int>(i) / cols;
    const QRect box(20 + c * (cell.width() + 20), 20 + r * (cell.height() + cap + 20), cell.width(), cell.height());
    p.fillRect(box, ground);
    const QImage img = items[i].first.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawImage(box.topLeft() + QPoint((box.width() - img.width()) / 2, (box.height() - img.height()) / 2), img);
    p.setPen(ink);
    p.drawText(QRect(box.left(), box.bottom() + 4, box.width(), cap - 4), Qt::AlignLeft | Qt::AlignVCenter,
               items[i].second);
  }
  return sheet;
}

}  // namespace

void scene_sheet(const QString& path) {
  const QImage spread = sample_spread();
  const QImage page = spread.copy(0, 0, 1200, 1200);
  std::vector<std::pair<QImage, QString>> items;
  for (const mockup::Scene& s : mockup::list_scenes()) {
    // A ratio_hw of 0.9 or more gets the square left page alone; a lower one, say 0.5, gets the
    // whole 2:1 spread.
    const QImage art = s.ratio_hw >= 0.9 ? page : spread;
    items.push_back({mockup::compose(s, art, 900), s.label()});
    std::printf("  composed %s\n", qPrintable(s.label()));
  }
  write_png(tiles(items, 4, QSize(900, 720), QColor(40, 40, 40), QColor(235, 235, 235)), path);
}

void text_sheet(const QString& path) {
  std::vector<std::pair<QImage, QString>> items;
  QStringList files = QDir(paths::TEXT_PNG()).entryList({"*.png"}, QDir::Files);
  std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  for (const QString& f : files) {
    // Turns the file name back into a caption: chu_Save_the_date.png becomes "Save the date".
    const QString name = QFileInfo(f).completeBaseName().remove("chu_").replace('_', ' ');
    items.push_back({QImage(paths::TEXT_PNG() + "/" + f), name});
  }
  write_png(tiles(items, 5, QSize(560, 300), QColor("#fbf8f3"), QColor(235, 235, 235)), path);
}

}  // namespace pack
