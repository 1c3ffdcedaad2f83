// Collecting the catalogue: templates, text art, date and signature blocks,
// mockup scenes; and the reload at each show.
#include "assetshelf/librarytab.h"

#include "common/guard.h"
#include "support/paths.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QShowEvent>
#include <QTreeWidget>

#include <algorithm>

namespace assetshelf {

namespace {

// The style's first word ("Cổ điển vàng" -> "Cổ").
QString first_word(const QString& style) {
  const int sp = style.indexOf(' ');
  return sp < 0 ? style : style.left(sp);
}

}  // namespace

// Builds a new list and leaves entries alone, so reload can compare the two. The order is fixed:
// templates, text art, dates, signatures, scenes.
std::vector<LibEntry> LibraryTab::gather() const {
  std::vector<LibEntry> out;
  const double A = get_project().aspect();
  for (const templates::Entry& t : services.index()) {
    LibEntry e;
    e.kind = QStringLiteral("tpl");
    e.id = t.id;
    e.name = t.name;
    e.n = t.n;
    e.aspect = t.aspect;
    e.genre = t.genre;
    e.orient = orient(t.aspect);
    e.thumb = services.thumb_path(t.id);
    e.fit = services.fit(t.aspect, A);
    out.push_back(std::move(e));
  }

  QFileInfoList pngs;
  for (const QString& p : paths::resource_entries(QStringLiteral("text_png"), QStringLiteral(".png"))) pngs << QFileInfo(p);
  // Sorted by name without regard to case; the stable sort keeps names that differ only in case in
  // the order they were found.
  std::stable_sort(pngs.begin(), pngs.end(), [](const QFileInfo& a, const QFileInfo& b) {
    return a.fileName().toLower() < b.fileName().toLower();
  });
  for (const QFileInfo& fi : pngs) {
    LibEntry e;
    e.kind = QStringLiteral("chu");
    const QString stem = fi.completeBaseName();
    e.id = QStringLiteral("chu:") + stem;
    // "chu_happy_day.png" gets the id "chu:chu_happy_day" and the caption "happy day". remove()
    // takes out each "chu_" in the name, not just a leading one, and works in place, hence the
    // copy of stem.
    e.name = QString(stem).remove(QStringLiteral("chu_")).replace('_', ' ');
    e.thumb = fi.absoluteFilePath();
    e.path = e.thumb;
    out.push_back(std::move(e));
  }

  QDate date;
  try {
    date = QDate::fromString(get_project().wedding_date, Qt::ISODate);
  } catch (...) {
    date = QDate();
  }
  // An empty or impossible date such as 2024-02-30 parses as invalid, and the date blocks then
  // show today.
  if (!date.isValid()) date = QDate::currentDate();
  const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
  auto block = [&out](const QString& kind, const QString& style, const QString& key) {
    LibEntry e;
    e.kind = kind;
    // "Cổ điển vàng" of kind "tg" gives "tg:Cổ". Ids stay distinct only while the styles of one
    // kind start with different words.
    e.id = kind + ':' + first_word(style);
    e.name = style;
    e.style = style;
    e.key = key;
    out.push_back(std::move(e));
  };
  for (const QString& s : services.time_styles()) block(QStringLiteral("tg"), s, day);
  for (const QString& s : services.sign_styles()) {
    const QString studio = get_studio ? get_studio() : QString();
    block(QStringLiteral("cl"), s, studio.isEmpty() ? QStringLiteral("TÊN STUDIO") : studio);
  }

  for (mockup::Scene& s : services.list_scenes()) {
    LibEntry e;
    e.kind = QStringLiteral("mk");
    // The size is part of the id because one scene at two print sizes makes two entries.
    e.id = QStringLiteral("mk:") + s.id + ':' + s.size;
    e.name = s.label();
    e.size = s.size;
    e.thumb = s.image;
    // Moved last: the id, size, label and image above are read from s first.
    e.scene = std::move(s);
    out.push_back(std::move(e));
  }
  return out;
}

void LibraryTab::_collect() { entries = gather(); }

void LibraryTab::reload() {
  if (!isVisible()) return;  // the next show collects
  ui::common::guarded_status(
      [this] {
        // Gathered into a local, so if this throws, the old entries and tree stay and the error
        // goes to report.
        std::vector<LibEntry> fresh = gather();
        const bool built = tree->topLevelItemCount() > 0;
        // Equal entries skip the rebuild, but only once the tree has items; an empty tree has to
        // be built even when nothing changed.
        if (built && fresh == entries) return;
        entries = std::move(fresh);
        if (built) {
          _rebuild_keep();
        } else {
          _build_tree();
          refresh();
        }
      },
      [this](const QString& text) { report(text); });
}

void LibraryTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;  // a window brought back from the task bar
  // Set before reload, so it holds even when collecting fails. Qt has already marked the widget
  // visible here, so reload's isVisible test passes.
  _loaded = true;
  reload();
}

}  // namespace assetshelf
