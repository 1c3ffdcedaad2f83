// The detail area: title, preview on its panel, the facts of the entry's
// kind, the groups holding it, and the texts of the action buttons.
#include "assetshelf/librarytab.h"

#include "common/style.h"

#include <QButtonGroup>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <utility>
#include <vector>

namespace assetshelf {

namespace {

// Shortest form with at most six significant digits (30.0 -> "30").
QString general(double v) { return QString::number(v, 'g', 6); }

// Shown as the value of the same row for both the tg and cl kinds, so the two texts cannot drift
// apart.
const QString BLOCK_PAGE = QStringLiteral("Thiết kế album → thẻ “Tên · ngày cưới · ký tên”");

}  // namespace

// Works on a copy of the grid's current entry. With no current item it empties the texts and the
// preview and returns, leaving the buttons as they last were. _toggle_fav also calls it, to bring
// the favourite button's text and the group row up to date.
void LibraryTab::_show_detail() {
  const std::optional<LibEntry> cur = _cur();
  if (!cur) {
    title->clear();
    info->clear();
    preview->clear();
    return;
  }
  const LibEntry& e = *cur;
  // For tg and cl entries this asks save_png for the picture; a failure there comes back as
  // nothing and ends in an empty preview, while the facts below are still filled in.
  const std::optional<QString> path = _thumb_of(e);
  const bool art = e.kind == QStringLiteral("chu") || e.kind == QStringLiteral("tg") || e.kind == QStringLiteral("cl");
  // Id 1 is the dark button of bg_g, so ids 0 and 2 both give the light panel. Kinds other than
  // the three art kinds stay on the dark panel whatever is checked.
  const bool light = art && bg_g->checkedId() != 1;
  preview->setStyleSheet(QStringLiteral("background:") +
                         (light ? QStringLiteral("#e9e6df") : QStringLiteral("#17181b")) +
                         QStringLiteral(";border-radius:8px"));
  if (path && !path->isEmpty()) {
    const QPixmap pm(*path);
    // An unreadable file gives a null pixmap, which must not reach scaled(). A picture of
    // 3000×2000 becomes 320×213: the width limit is hit first and the ratio is kept.
    preview->setPixmap(pm.isNull() ? QPixmap() : pm.scaled(320, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  } else {
    preview->clear();
  }
  const bool tpl = e.kind == QStringLiteral("tpl");
  title->setText(tpl ? QStringLiteral("#") + e.name : e.name);

  std::vector<std::pair<QString, QString>> rows;
  if (tpl) {
    // Starts as the raw key, so a genre that services.genres() does not list still shows
    // something.
    QString genre = e.genre;
    for (const auto& [key, label] : services.genres())
      if (key == e.genre) {
        genre = label;
        break;
      }
    const project::Project& p = get_project();
    // A row with an empty value is a section heading, not a fact; the loop that builds the HTML
    // tells them apart by that alone.
    rows = {{QStringLiteral("Nhận dạng"), {}},
            {QStringLiteral("Số ảnh"), QString::number(e.n)},
            {QStringLiteral("Loại tờ"), e.orient},
            {QStringLiteral("Tỉ lệ"), QString::number(e.aspect, 'f', 2)},
            {QStringLiteral("Hợp khổ đang mở"),
             general(p.width_cm) + QStringLiteral("×") + general(p.height_cm) + QStringLiteral(" – ") +
                 (e.fit == QStringLiteral("full") ? QStringLiteral("cả tờ") : QStringLiteral("1 trang"))},
            {QStringLiteral("Quản lý"), {}},
            {QStringLiteral("Nhóm"), genre},
            {QStringLiteral("Nguồn"), e.id.startsWith(QStringLiteral("user:")) ? QStringLiteral("Mẫu của tôi")
                                                                                : QStringLiteral("Kho mẫu Orvan")}};
  } else if (e.kind == QStringLiteral("mk")) {
    rows = {{QStringLiteral("Cảnh"), e.scene ? e.scene->id : QString()}, {QStringLiteral("Khổ tranh"), e.size}};
  } else if (e.kind == QStringLiteral("chu")) {
    rows = {{QStringLiteral("Loại"), QStringLiteral("Ảnh chữ")}};
  } else if (e.kind == QStringLiteral("tg")) {
    rows = {{QStringLiteral("Loại"), QStringLiteral("Khối thời gian (theo ngày cưới của dự án)")},
            {QStringLiteral("Đổi màu / ngày / tên"), BLOCK_PAGE}};
  } else if (e.kind == QStringLiteral("cl")) {
    rows = {{QStringLiteral("Loại"), QStringLiteral("Khối ký tên (theo tên studio)")},
            {QStringLiteral("Đổi màu / ngày / tên"), BLOCK_PAGE}};
  }
  QStringList in;
  for (const auto& [name, ids] : store.groups)
    if (ids.contains(e.id)) in << name;
  // The dash matters beyond its look: an empty value would turn this row into a heading.
  rows.emplace_back(QStringLiteral("Thuộc nhóm"), in.isEmpty() ? QStringLiteral("—") : in.join(QStringLiteral(", ")));

  // The label info is rich text, so labels and values are escaped before they enter the table; a
  // group named "A<B" would otherwise be read as markup. Headings are put in upper case before
  // escaping, because the other order would also change the entities, such as "&amp;" into
  // "&AMP;".
  QString html = QStringLiteral("<table cellspacing=3>");
  for (const auto& [label, value] : rows) {
    if (value.isEmpty())
      html += QStringLiteral("<tr><td colspan=2 style='color:") + ui::common::ACCENT.name() +
              QStringLiteral(";font-weight:700;padding-top:6px'>") + label.toUpper().toHtmlEscaped() +
              QStringLiteral("</td></tr>");
    else
      html += QStringLiteral("<tr><td style='color:#9a978f'>") + label.toHtmlEscaped() +
              QStringLiteral("</td><td>&nbsp;") + value.toHtmlEscaped() + QStringLiteral("</td></tr>");
  }
  info->setText(html + QStringLiteral("</table>"));

  if (tpl) b_apply->setText(QStringLiteral("Áp dụng vào tờ đang mở"));
  else if (e.kind == QStringLiteral("mk")) b_apply->setText(QStringLiteral("Mở trong tab Mockup"));
  else b_apply->setText(QStringLiteral("Thêm vào tờ đang mở"));
  // Only a template can become a new spread; the other kinds are placed on the open one or shown
  // in the mockup tab.
  b_new->setVisible(tpl);

  // The favourites group may not exist until the first entry is marked, so a null pointer counts
  // as "not a favourite".
  const QStringList* fav = store.group(QString::fromUtf8(FAVOURITES));
  b_fav->setText(fav && fav->contains(e.id) ? QStringLiteral("★ Bỏ yêu thích") : QStringLiteral("☆ Yêu thích"));
}

}  // namespace assetshelf
