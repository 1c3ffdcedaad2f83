/*
 * Edits and lists the texts of the open project for the design tab. The actions that take a
 * DesignContext push a history snapshot before their first write and notify the context after the
 * last one, so one undo step covers each action. The names pass has the longest path: it tests the
 * date, takes the snapshot, rewrites the couple texts, fits those into their pages, then refills
 * dates and studio names. Image texts share the same lists as written ones and are told apart by a
 * non-empty png.
 */
#include "pagewright/texts.h"

#include "couple/couple.h"
#include "pagewright/canvas.h"
#include "piecetray/piecetray.h"
#include "quotes/quotes.h"
#include "templates/templates.h"
#include "wordbox/wordbox.h"

#include <QComboBox>
#include <QDate>
#include <QHash>
#include <QListWidget>

namespace pagewright::texts {

using project::Project;

QString wedding_str(const Project& prj) {
  const QDate d = QDate::fromString(prj.wedding_date.trimmed(), Qt::ISODate);
  return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

void fill_quotes(QListWidget* list, const QComboBox* category, const Project& prj) {
  // A null combo box gives an empty category, which the loop below reads as no filter.
  const QString cat = category ? category->currentData().toString() : QString();
  const QString date = wedding_str(prj);
  list->clear();
  for (const auto& [c, text] : quotes::QUOTES()) {
    if (!cat.isEmpty() && c != cat) continue;
    // Both values go into one arg call, so a "%2" inside the category name would not be taken for
    // the second slot.
    auto* it = new QListWidgetItem(QStringLiteral("[%1]  %2").arg(c, quotes::fill(text, prj.bride, prj.groom, date)));
    it->setData(Qt::UserRole, text);
    list->addItem(it);
  }
}

void add_block_png(const DesignContext& ctx, const QString& path, double width) {
  project::Spread* s = ctx.canvas->spread();
  if (!s) {
    ctx.inform(QStringLiteral("Orvan Album"), QStringLiteral("Mở hoặc tạo một tờ trước khi đặt khối."));
    return;
  }
  ctx.push_history();
  // Fetched again because taking the snapshot may touch the project; the earlier pointer served
  // only for the null test.
  s = ctx.canvas->spread();
  int blocks = 0;
  for (const project::TextItem& t : s->texts)
    if (QString(t.png).replace('\\', '/').contains(QStringLiteral("khoi"))) ++blocks;
  static constexpr double ROWS[] = {0.3, 0.55, 0.8};
  // New blocks step down three rows so they do not cover each other: with 0, 1 or 2 blocks already
  // there the row is 0.3, 0.55 or 0.8, and the fourth block starts again at 0.3.
  project::TextItem item(QString(), 0.75, ROWS[blocks % 3]);
  item.png = path;
  item.png_w = width;
  item.shadow = false;
  s->texts.push_back(item);
  ctx.canvas->sel_text = item.id;
  ctx.canvas->sel_cell.reset();
  ctx.canvas->update();
  ctx.changed();
}

namespace {

// The album's texts by id, as they stand.
QHash<QString, project::TextItem> texts_by_id(const Project& p) {
  // Holds copies, so later edits of the project do not alter them. Image texts are left out, which
  // also keeps them out of the page fitting.
  QHash<QString, project::TextItem> out;
  for (const project::Spread& s : p.spreads)
    for (const project::TextItem& t : s.texts)
      if (t.png.isEmpty()) out.insert(t.id, t);
  return out;
}

// Every text rewritten since `before` stays inside its page.
void keep_rewritten_in_page(Project& p, const QHash<QString, project::TextItem>& before) {
  for (project::Spread& s : p.spreads)
    for (project::TextItem& t : s.texts) {
      // A text with unchanged wording is skipped, so one that was placed partly outside its page
      // stays where it is.
      const auto it = before.constFind(t.id);
      if (it != before.constEnd() && it->text != t.text) wordbox::keep_in_page(p, t, *it);
    }
}

}  // namespace

int refill_template_texts(Project& p, const QString& previous_studio, bool dry) {
  // A text changed by both passes counts twice. The language does not fix which call runs first,
  // so neither may depend on the other.
  return templates::refill_dates(p, dry) + templates::refill_studio(p, previous_studio, dry);
}

void toggle_studio_logo(const DesignContext& ctx, bool on) {
  ctx.push_history();
  const int n = templates::set_logo_visible(ctx.prj(), on);
  // These changes are not in n: the status line counts only what set_logo_visible reports.
  if (on) refill_template_texts(ctx.prj());
  ctx.canvas->update();
  ctx.changed();
  ctx.status(QStringLiteral("%1 ký tên / logo studio (%2 vị trí trên album).")
                 .arg(on ? QStringLiteral("Đã BẬT") : QStringLiteral("Đã TẮT"))
                 .arg(n));
}

piecetray::Filled fill_names(const DesignContext& ctx) {
  {
    // A dry run: a date that cannot be written throws here, before the snapshot.
    const Project& p = ctx.prj();
    for (const project::Spread& s : p.spreads)
      for (const project::TextItem& t : s.texts)
        if (t.png.isEmpty()) couple::fill_for(p, t.text);
  }
  ctx.push_history();
  Project& p = ctx.prj();
  // Taken before the couple pass, since the old wording is what shows which texts were rewritten.
  const auto before = texts_by_id(p);
  piecetray::Filled f;
  f.couple = couple::apply_to_project(p);
  // Runs before the template passes, so it compares only what the couple pass wrote.
  keep_rewritten_in_page(p, before);
  f.dates = templates::refill_dates(p);
  f.studio = templates::refill_studio(p);
  ctx.load_project(ctx.canvas->idx);
  ctx.project_changed();
  return f;
}

int apply_couple_names(const DesignContext& ctx) { return fill_names(ctx).couple; }

}  // namespace pagewright::texts
