// The template store's figures: planning a 300-photo album from templates,
// and a contact sheet of every built-in preview.
//   bench_templates [contact-sheet.png]
#include "benchkit/photos.h"
#include "templates/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void contact_sheet(const QString& out) {
  const std::vector<templates::Entry> all = templates::index();
  constexpr int CW = 340, CH = 230, COLS = 6;
  // Rounds up so that a partly filled last row still gets its height: 13 entries give (13 + 5) / 6
  // = 3 rows.
  const int rows = int((all.size() + COLS - 1) / COLS);
  QImage sheet(CW * COLS, CH * rows, QImage::Format_RGB32);
  sheet.fill(QColor("#d8d8d8"));
  QPainter p(&sheet);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QFont f;
  f.setPixelSize(13);
  p.setFont(f);
  // Runs over the whole loop, so the printed time includes reading, scaling and drawing the
  // previews as well as whatever thumb_path does.
  QElapsedTimer t;
  t.start();
  for (size_t i = 0; i < all.size(); ++i) {
    const QRect cell(int(i % COLS) * CW, int(i / COLS) * CH, CW, CH);
    const QImage img(templates::thumb_path(all[i].id));
    // The picture gets at most 324 x 186 px, starting 8 px down. It ends by 194 px, just above the
    // caption, which starts at 229 - 34 = 195 px.
    const QImage fitted = img.scaled(CW - 16, CH - 44, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawImage(cell.x() + (CW - fitted.width()) / 2, cell.y() + 8 + (CH - 44 - fitted.height()) / 2, fitted);
    p.drawText(QRect(cell.x() + 4, cell.bottom() - 34, CW - 8, 32), Qt::AlignCenter | Qt::TextWordWrap,
               QString("%1 · %2 ảnh · %3").arg(all[i].name).arg(all[i].n).arg(all[i].genre));
  }
  std::printf("previews: %zu templates, %.0f ms (first use renders them)\n", all.size(), double(t.elapsed()));
  // Ends the painting before the sheet is written to disk.
  p.end();
  sheet.save(out);
  std::printf("contact sheet: %s\n", qPrintable(out));
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before fonts and text drawing are used.
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  QStringList photos;
  for (int i = 0; i < 300; ++i) {
    // Padding to three digits, as in p007.jpg, makes name order equal to creation order.
    const QString path = QDir(dir.path()).filePath(QString("p%1.jpg").arg(i, 3, 10, QChar('0')));
    // Indices 0, 3, 6 and so on are portrait, giving 100 upright and 200 landscape photos.
    const bool portrait = i % 3 == 0;
    benchkit::make_photo(path, portrait ? 800 : 1200, portrait ? 1200 : 800, i);
    photos.append(path);
  }
  for (const auto& [w, h] : std::vector<std::pair<double, double>>{{60, 30}, {60, 20}, {30, 30}}) {
    const project::Project prj(w, h);
    QElapsedTimer t;
    t.start();
    const std::vector<project::Spread> spreads = templates::plan_album(prj, photos, "all", 4, 317);
    const double ms = double(t.elapsed());
    // Summed over the spreads, to be read against the 300 photos handed in.
    int placed = 0;
    for (const auto& s : spreads) placed += int(s.photos().size());
    std::printf("plan_album %gx%g cm: 300 photos -> %zu spreads, %d placed, %.0f ms\n", w, h, spreads.size(),
                placed, ms);
  }
  if (argc > 1) contact_sheet(QString::fromLocal8Bit(argv[1]));
  return 0;
}
