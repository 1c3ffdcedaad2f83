// Block artwork timings and a look at the blocks panel.
//   block_panel [--shot FILE] [--sheet FILE] [--samples PREFIX] [--hold]
// Renders every style of the three lists (the drawing alone, then drawing and
// writing the PNG, then the reuse of existing files) and times one panel
// redraw with new names and one with unchanged ones. --shot writes grabs of
// the panel with a Vietnamese couple as FILE-top.png and FILE-bottom.png; --sheet writes every block of
// one redraw on a contact sheet; --samples writes a couple block and a date
// block on ivory as PREFIX-couple.png and PREFIX-date.png; --hold keeps the
// window open.
#include "blocks/blocks.h"
#include "piecetray/piecetray.h"
#include "shell/theme.h"
#include "templates/templates.h"

#include <QApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

namespace {

// The arguments of one blocks::render or save_png call apart from the two colours; `key` is the
// text to draw, its parts joined by '|'.
struct Call {
  QString kind, style, key, sub;
};

// One call per style of the three lists. Couple styles get "bride|groom|date" as key, time styles
// the date alone, and sign styles a fixed studio name, so changing the arguments leaves the sign
// keys the same.
std::vector<Call> all_calls(const QString& bride, const QString& groom, const QString& date) {
  std::vector<Call> calls;
  for (const QString& s : blocks::COUPLE_STYLES()) calls.push_back({"cd", s, bride + '|' + groom + '|' + date, {}});
  for (const QString& s : blocks::TIME_STYLES()) calls.push_back({"tg", s, date, {}});
  for (const QString& s : blocks::SIGN_STYLES()) calls.push_back({"cl", s, "Ánh Dương Studio", {}});
  return calls;
}

// Reads and restarts the timer in one go, so consecutive calls measure back-to-back phases.
double ms(QElapsedTimer& t) {
  const double v = t.nsecsElapsed() / 1e6;
  t.restart();
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app::apply_theme(app, "dark");
  QString shot, sheet, samples;
  bool hold = false;
  for (int i = 1; i < argc; ++i) {
    const QString a = argv[i];
    // An option that needs a value is ignored when it comes last; otherwise ++i steps over the
    // value.
    if (a == "--shot" && i + 1 < argc) shot = argv[++i];
    if (a == "--sheet" && i + 1 < argc) sheet = argv[++i];
    if (a == "--samples" && i + 1 < argc) samples = argv[++i];
    if (a == "--hold") hold = true;
  }

  QElapsedTimer t;
  t.start();
  // Drawn once up front so that the cost of getting the fonts ready is reported apart and does not
  // inflate the first style below.
  blocks::render("cd", blocks::COUPLE_STYLES()[0], "A|B|", "#222222", "#c62828");
  std::printf("fonts ready (first drawing): %.1f ms\n", ms(t));

  const auto calls = all_calls("Nguyễn Thị Mỹ Hạnh", "Trần Đức Thắng", "2025-10-18");
  for (const Call& c : calls) {
    // Times a single style, while `t` keeps running for the total, which therefore includes the
    // printing.
    QElapsedTimer one;
    one.start();
    const QImage img = blocks::render(c.kind, c.style, c.key, "#222222", "#c62828", c.sub);
    std::printf("  %s %-16s %4d x %-4d %6.1f ms\n", qPrintable(c.kind), qPrintable(c.style), img.width(), img.height(),
                one.nsecsElapsed() / 1e6);
  }
  std::printf("drawing all %zu styles: %.1f ms\n", calls.size(), ms(t));
  for (const Call& c : all_calls("Lê Ngọc Ánh", "Phạm Quốc Việt", "2026-01-03"))
    blocks::save_png(c.kind, c.style, c.key, "#5a4632", "#a8835b", c.sub);
  std::printf("drawing and writing all %zu styles (new files): %.1f ms\n", calls.size(), ms(t));
  // Names, date and colours repeat the loop above exactly, so the files it wrote can be reused.
  for (const Call& c : all_calls("Lê Ngọc Ánh", "Phạm Quốc Việt", "2026-01-03"))
    blocks::save_png(c.kind, c.style, c.key, "#5a4632", "#a8835b", c.sub);
  std::printf("the same calls again (files reused): %.2f ms\n", ms(t));

  project::Project prj;
  prj.bride = "Mai Linh";
  prj.groom = "Khánh Duy";
  prj.wedding_date = "2025-12-20";
  templates::STUDIO_NAME = "Ảnh Cưới Hoàng Gia";
  // The project is handed over by reference, so later edits to `prj` reach the panel without a new
  // one being built.
  auto* panel = new piecetray::BlocksPanel([&]() -> project::Project& { return prj; },
                                           [] { return std::optional<QString>(templates::STUDIO_NAME); },
                                           [](const QString&, double) {}, [] {});
  QScrollArea area;
  area.setWindowTitle("Orvan Album");
  area.setWidgetResizable(true);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes ownership of the panel. Being declared after `prj`, it is destroyed
  // first, so the panel never outlives the project it refers to.
  area.setWidget(panel);
  // At most 880 high, less on a small screen: 768 available pixels give 728.
  area.resize(420, std::min(880, QGuiApplication::primaryScreen()->availableSize().height() - 40));
  area.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  // With the panel's own timer stopped, the redraws measured below are the direct refresh() calls.
  panel->_timer->stop();

  // Drops the time spent on building and showing the window.
  t.restart();
  panel->refresh();
  std::printf("panel redraw, new names (render, write, load, scale): %.1f ms\n", ms(t));
  panel->refresh();
  std::printf("panel redraw, unchanged (files reused, load, scale): %.1f ms\n", ms(t));
  prj.bride = "Đặng Thuỳ Dương";
  prj.groom = "Vũ Hoàng Long";
  // Brought up to date with the new names first; the timer is then stopped and `t` restarted, so
  // the figure covers refresh() alone.
  panel->sync();
  panel->_timer->stop();
  t.restart();
  panel->refresh();
  std::printf("panel redraw after a name change: %.1f ms\n", ms(t));

  if (!sheet.isEmpty()) {
    QList<QImage> imgs;
    // Each list item keeps the path of its PNG under UserRole, and the sheet loads the pictures
    // from there.
    for (QListWidget* lw : {panel->couple_list, panel->time_list, panel->sign_list})
      for (int i = 0; i < lw->count(); ++i) imgs << QImage(lw->item(i)->data(Qt::UserRole).toString());
    const int cols = 3, cw = 620, ch = 360;
    // The row count rounds up: 7 images in 3 columns give (7 + 2) / 3 = 3 rows, a sheet of 1860 x
    // 1080.
    QImage out(cols * cw, ((imgs.size() + cols - 1) / cols) * ch, QImage::Format_RGB32);
    out.fill(QColor("#f6f1e7"));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < imgs.size(); ++i) {
      // Fitting into a cell 30 pixels smaller leaves at least 15 on every side.
      const QImage s = imgs[i].scaled(cw - 30, ch - 30, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      // Centred in its cell: image 4 goes to column 1, row 1, whose corner is at (620, 360).
      p.drawImage((i % cols) * cw + (cw - s.width()) / 2, (i / cols) * ch + (ch - s.height()) / 2, s);
    }
    p.end();
    out.save(sheet);
  }
  if (!samples.isEmpty()) {
    auto on_ivory = [](const QImage& block, const QString& file) {
      // A format without alpha, filled first, so the ivory shows through wherever the block is
      // transparent.
      QImage out(block.size(), QImage::Format_RGB32);
      out.fill(QColor("#f6f1e7"));
      QPainter p(&out);
      p.drawImage(0, 0, block);
      p.end();
      out.save(file);
    };
    on_ivory(blocks::render("cd", blocks::COUPLE_STYLES()[0], "Nguyễn Thị Mỹ Hạnh|Trần Đức Thắng|2025-10-18",
                            "#2e2e2e", "#c8a96a"),
             samples + "-couple.png");
    on_ivory(blocks::render("tg", blocks::TIME_STYLES()[2], "2025-10-18", "#1f2a44", "#c8a96a"), samples + "-date.png");
  }
  if (!shot.isEmpty()) {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    area.grab().save(shot + "-top.png");
    // The second grab shows the end of the panel; events are processed in between so the scrolled
    // view settles.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    area.grab().save(shot + "-bottom.png");
  }
  if (hold) return app.exec();
  return 0;
}
