// The three block lists: building, redrawing and placing a clicked block.
#include "piecetray/piecetray.h"

#include "blocks/blocks.h"
#include "common/widgets.h"
#include "support/reasons.h"
#include "support/userfile.h"

#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>

#include <cstdio>
#include <exception>

namespace piecetray {

namespace {

// Shared by the list icons, the preparation and the thumbnails, which have to agree on the size.
const QSize ICON(165, 110);

using ui::common::WaitCursor;

void report_failure(const QString& style, const QString& text) {
  std::fprintf(stdout, "khối lỗi %s %s\n", style.toUtf8().constData(), text.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace

// The list is created without a parent; adding it to a layout of the panel gives it an owner.
QListWidget* BlocksPanel::_mk_list() {
  auto* lw = new QListWidget;
  lw->setViewMode(QListView::IconMode);
  lw->setIconSize(ICON);
  // Each cell is 11 pixels wider and 30 taller than the icon, which leaves room for the style name
  // under it.
  lw->setGridSize(QSize(176, 140));
  lw->setMovement(QListView::Static);
  lw->setResizeMode(QListView::Adjust);
  lw->setWordWrap(true);
  lw->setMinimumHeight(450);
  lw->setStyleSheet(QStringLiteral("QListWidget{background:#d9d6cf}QListWidget::item{color:#222}"));
  // The guard keeps an exception from leaving the slot, since Qt does not support throwing through
  // signal delivery.
  connect(lw, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) { guard([this, it] { _clicked(it); }); });
  return lw;
}

BlockKeys BlocksPanel::keys() const {
  const project::Project& p = get_project();
  BlockKeys k;
  // An empty name gets a placeholder, so blocks can be drawn before any is entered: bride "Mai",
  // no groom and "2027-02-14" give "Mai|Chú Rể|2027-02-14". The date part is the project's text as
  // it stands, empty if there is none.
  k.couple = (p.bride.isEmpty() ? QStringLiteral("Cô Dâu") : p.bride) + '|' +
             (p.groom.isEmpty() ? QStringLiteral("Chú Rể") : p.groom) + '|' + p.wedding_date;
  // Unlike the couple key, this one falls back to today when the project has no readable date.
  k.date = wedding().toString(QStringLiteral("yyyy-MM-dd"));
  const QString studio = name->text().trimmed();
  k.studio = studio.isEmpty() ? QStringLiteral("TÊN STUDIO") : studio;
  return k;
}

void BlocksPanel::refresh() {
  const WaitCursor wait;
  // Colours, keys and the second line are read once, so the preparation and the lists work from
  // the same values.
  const QString ink_col = ink->col, acc_col = acc->col;
  const BlockKeys k = keys();
  const QString sub_line = sub->text().trimmed();
  // Every missing file is drawn at once on several threads first; the lists
  // then find them.
  std::vector<blocks::Request> all;
  // The kind, key, colours and second line in these requests must match the _fill calls below; a
  // mismatch would prepare files that the lists do not ask for.
  for (const QString& s : blocks::COUPLE_STYLES()) all.push_back({"cd", s, k.couple, ink_col, acc_col, {}});
  for (const QString& s : blocks::TIME_STYLES()) all.push_back({"tg", s, k.date, ink_col, acc_col, {}});
  for (const QString& s : blocks::SIGN_STYLES()) all.push_back({"cl", s, k.studio, ink_col, acc_col, sub_line});
  blocks::prepare(all, ICON);
  _fill(couple_list, QStringLiteral("cd"), blocks::COUPLE_STYLES(), k.couple, ink_col, acc_col, QString());
  _fill(time_list, QStringLiteral("tg"), blocks::TIME_STYLES(), k.date, ink_col, acc_col, QString());
  _fill(sign_list, QStringLiteral("cl"), blocks::SIGN_STYLES(), k.studio, ink_col, acc_col, sub_line);
}

void BlocksPanel::_fill(QListWidget* lw, const QString& kind, const QStringList& styles, const QString& key,
                        const QString& ink_col, const QString& acc_col, const QString& sub_line) {
  // Deletes the old items too, so no pointer to one may be kept across a redraw.
  lw->clear();
  for (const QString& style : styles) {
    QString path;
    try {
      // A style that cannot be drawn is reported and left out; the remaining styles still get
      // their items.
      path = blocks::save_png(kind, style, key, ink_col, acc_col, sub_line);
    } catch (const std::exception& e) {
      report_failure(style, reasons::text_of(e));
      continue;
    } catch (...) {
      report_failure(style, QStringLiteral("lỗi không rõ"));
      continue;
    }
    const QImage img = blocks::thumbnail(path, ICON);
    QIcon icon;
    // An unreadable thumbnail leaves the icon empty, but the item still appears and can be
    // clicked.
    if (!img.isNull()) icon = QIcon(QPixmap::fromImage(img));
    auto* item = new QListWidgetItem(icon, style);
    item->setData(Qt::UserRole, path);
    item->setToolTip(style + QStringLiteral(" – bấm để đặt vào tờ"));
    lw->addItem(item);
  }
}

void BlocksPanel::_clicked(QListWidgetItem* it) {
  if (!it) return;
  const QString path = it->data(Qt::UserRole).toString();
  if (path.isEmpty()) return;
  // QImageReader gets the size without decoding the whole picture where the format allows it. A
  // path that is not a regular file yields an invalid size.
  const QSize size = userfile::is_regular(path) ? QImageReader(path).size() : QSize();
  const double w = size.isValid() ? size.width() : 0.0, h = size.isValid() ? size.height() : 0.0;
  // The lower bound of 1 avoids dividing by zero. A 600 by 400 block has ratio 1.5 and is placed
  // at width 0.32, a square one at 0.22; an unknown size gives ratio 0 and so 0.22 as well.
  const double ratio = w / std::max(h, 1.0);
  insert(path, ratio < 1.3 ? 0.22 : 0.32);
}

}  // namespace piecetray
