// Design tab: the template browser and putting templates on spreads,
// saving a spread as a template and taking a template off.
#include "pagewright/designtab.h"

#include "common/thumbs.h"
#include "common/worker.h"
#include "imaging/jpeg.h"
#include "layouts/layouts.h"
#include "pagewright/placeable.h"
#include "render/render.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QSpinBox>

#include <cmath>
#include <utility>

namespace pagewright {

using project::Cell;
using project::Project;
using project::Spread;

namespace {

QString fit_label(const QString& fit) {
  return fit == QLatin1String("full") ? QStringLiteral("cả tờ") : QStringLiteral("1 trang");
}

QString region_label(const QString& region) {
  if (region == QLatin1String("full")) return QStringLiteral("cả tờ");
  return region == QLatin1String("left") ? QStringLiteral("trang trái") : QStringLiteral("trang phải");
}

// Fixed cells count too, so a spread whose template brought no layers is still recognised. A
// spread with neither gives false, and clear_template then leaves it alone.
bool carries_template(const Spread& s) {
  return !s.layers.empty() || std::any_of(s.cells.begin(), s.cells.end(), [](const Cell& c) { return c.fixed; });
}

// A layer without a numeric x counts as starting at the left edge, which makes the left page look
// occupied when a region is chosen.
double layer_x(const project::Json& layer) {
  const auto it = layer.find("x");
  return it != layer.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

// ---------------------------------------------------------------- browser

void DesignTab::refresh_templates() {
  TemplateQuery key;
  key.group = tpl_genre->currentIndex() >= 0 ? tpl_genre->currentData().toString() : QString();
  if (key.group.isEmpty()) key.group = QStringLiteral("all");
  const int n = tpl_count->currentIndex() >= 0 ? tpl_count->currentData().toInt() : 0;
  if (n > 0) key.count = n;
  key.fit = tpl_fit->isChecked();
  const Project& p = prj();
  // Rounded to thousandths so that the key compares whole numbers: an aspect of 1.41421 becomes
  // 1414, and a tiny difference in the double does not rebuild the list.
  key.aspect_milli = static_cast<long long>(std::nearbyint(p.aspect() * 1000.0));
  // The key holds the filters and the album's shape. When none of them changed, the items and
  // their icons stay; a caller that changed the catalogue itself must reset the key first.
  if (_tpl_key && *_tpl_key == key) return;
  _tpl_key = key;

  std::vector<templates::Entry> kept;
  for (templates::Entry& e : catalog_.candidates(p.aspect(), key.group, std::nullopt, key.fit ? 0.22 : 0.6)) {
    // The choice 8 means eight or more: a template with 12 frames stays and one with 7 goes. Other
    // choices need the exact number, so the count is filtered here and not passed to the
    // catalogue.
    if (key.count && (*key.count == 8 ? e.n < 8 : e.n != *key.count)) continue;
    kept.push_back(std::move(e));
  }
  tpl_list->clear();
  // Clearing the list deleted its items, and both maps hold plain pointers to them. They must be
  // emptied before a late preview can reach one.
  _tpl_items = {};
  _tpl_wait = {};
  const auto genres = catalog_.genres();
  auto genre_label = [&genres](const QString& k) {
    for (const auto& [key_, label] : genres)
      if (key_ == k) return label;
    return k;
  };
  for (const templates::Entry& e : kept) {
    const QString fit = fit_label(e.fit);
    auto* item = new QListWidgetItem(QStringLiteral("%1 · %2 ảnh · %3").arg(e.name).arg(e.n).arg(fit));
    item->setData(Qt::UserRole, QVariant::fromValue(e));
    // The list has uniform item sizes: an item waiting for its preview must
    // already take the size it has with one.
    item->setSizeHint(tpl_list->gridSize() - QSize(4, 4));
    item->setToolTip(QStringLiteral("%1\nNhóm: %2\n%3 khung ảnh · hợp %4").arg(e.name, genre_label(e.genre)).arg(e.n).arg(fit));
    tpl_list->addItem(item);
    request_preview(e.id, item);
  }
  // Called once after the loop, so one worker looks up all the ids that have no known path yet.
  find_previews();
  QString info = QStringLiteral("%1 mẫu hợp khổ %2×%3 cm.")
                     .arg(kept.size())
                     .arg(QString::number(p.width_cm, 'g', 6), QString::number(p.height_cm, 'g', 6));
  if (kept.empty())
    info += QStringLiteral(
        " Bỏ tích “Chỉ mẫu khớp khổ” hoặc đổi khổ album (các khổ “· khớp mẫu” hợp nhiều mẫu nhất).");
  tpl_info->setText(info);
}

// An id is in one of three states. Without a known path it waits for find_previews; with an empty
// path it has no preview and stays without an icon; with a real path it gets its icon at once or
// is recorded until _tpl_thumb_ready brings the pixmap.
void DesignTab::request_preview(const QString& id, QListWidgetItem* item) {
  const auto known = _tpl_paths.constFind(id);
  if (known == _tpl_paths.cend()) {
    _tpl_wait.insert(id, item);
    return;
  }
  const QString& path = *known;
  if (path.isEmpty()) return;
  const QPixmap pm = ui::common::ThumbLoader::get()->request(path, 260);
  if (!pm.isNull())
    item->setIcon(pm);
  else
    _tpl_items.insert(path, item);
}

void DesignTab::find_previews() {
  // One lookup runs at a time. Ids that arrive meanwhile stay in the waiting map, and the handler
  // below starts another round for them.
  if (_tpl_wait.isEmpty() || (_thumb_worker && _thumb_worker->isRunning())) return;
  const QStringList ids = _tpl_wait.keys();
  auto* w = new ui::common::Worker(
      [ids, thumb = catalog_.thumb_path](const ui::common::ProgressFn&, const ui::common::CancelledFn& cancelled) {
        QHash<QString, QString> out;
        for (const QString& id : ids) {
          if (cancelled()) break;
          out.insert(id, thumb(id));
        }
        return out;
      },
      this);
  connect(w, &ui::common::Worker::done, this, [this, w](const std::any& r) {
    w->deleteLater();
    const auto& found = std::any_cast<const QHash<QString, QString>&>(r);
    for (auto it = found.cbegin(); it != found.cend(); ++it) _tpl_paths.insert(it.key(), it.value());
    // The map is taken out before the loop because request_preview can insert into it. It is also
    // read now, not when the job started, so a list rebuilt in between gets its previews on the
    // current items.
    const auto waiting = std::exchange(_tpl_wait, {});
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
      if (_tpl_paths.contains(it.key()))
        request_preview(it.key(), it.value());
      else
        _tpl_wait.insert(it.key(), it.value());
    }
    find_previews();  // ids listed meanwhile
  });
  connect(w, &ui::common::Worker::failed, w, &QObject::deleteLater);
  _thumb_worker = w;
  w->start();
}

void DesignTab::_tpl_thumb_ready(const QString& path, const QPixmap& pm) {
  // Null when no listed item waits for this path, for example after the list was rebuilt with
  // other filters.
  QListWidgetItem* item = _tpl_items.take(path);
  if (!item || !item->listWidget()) return;
  item->setIcon(pm);
}

// ---------------------------------------------------------------- apply, save, clear

void DesignTab::_apply_template_item(QListWidgetItem* item) {
  if (!item) return;
  const QVariant v = item->data(Qt::UserRole);
  if (!v.canConvert<templates::Entry>()) return;
  const templates::Entry entry = v.value<templates::Entry>();
  if (entry.id.isEmpty()) return;

  Project& p = prj();
  if (p.spreads.empty()) {
    p.spreads.emplace_back();
    canvas->idx = 0;
  }
  // The canvas must show this project, because the spread to change is taken from the canvas.
  if (canvas->prj != &p) canvas->set_project(&p, canvas->idx);
  Spread* sp = canvas->spread();
  if (!sp) return;
  Spread& s = *sp;

  QString region;
  switch (tpl_region->currentIndex()) {
    case 1: region = QStringLiteral("full"); break;
    case 2: region = QStringLiteral("left"); break;
    case 3: region = QStringLiteral("right"); break;
    // Automatic choice: a full template takes the whole spread, any other the first page without
    // layers, left before right. Layers at x 0.0 and 0.5 occupy both pages, and the choice falls
    // back to the left.
    default:
      if (entry.fit == QLatin1String("full")) {
        region = QStringLiteral("full");
      } else {
        const bool left_used = std::any_of(s.layers.begin(), s.layers.end(), [](const auto& l) { return layer_x(l) < 0.25; });
        const bool right_used = std::any_of(s.layers.begin(), s.layers.end(), [](const auto& l) { return layer_x(l) >= 0.5; });
        region = !left_used ? QStringLiteral("left") : !right_used ? QStringLiteral("right") : QStringLiteral("left");
      }
  }

  push_history();
  QStringList photos;
  if (region == QLatin1String("full")) {
    photos = s.photos();
  } else {
    const double x0 = region == QLatin1String("left") ? 0.0 : 0.5;
    for (const Cell& c : s.cells) {
      // A cell belongs to the page that holds its centre: x 0.55 and width 0.4 give 0.75, the
      // right page. A centre at exactly 0.5 counts for either page.
      const double mid = c.x + c.w / 2;
      if (!c.photo.isEmpty() && mid >= x0 && mid <= x0 + 0.5) photos << c.photo;
    }
  }
  // A photo of the spread whose file is gone or does not load goes the way
  // of one from the tray: out of the frames, kept in the tray, counted.
  Skipped skipped;
  QSet<QString> left_out;
  {
    const QSet<QString> good = known_good(photos);
    QStringList usable;
    for (const QString& path : photos) {
      // The same photo may sit in several cells; once rejected, it is not tested and counted
      // again.
      if (left_out.contains(path)) continue;
      if (placeable(path, good.contains(path), work_, skipped))
        usable << path;
      else
        left_out.insert(path);
    }
    photos = usable;
    for (const QString& path : left_out)
      if (!p.photos.contains(path)) p.photos.append(path);
  }
  // A template of five frames and three usable photos leaves two to take from the tray. With more
  // photos than frames this is negative, nothing is added and the whole list still goes to the
  // catalogue.
  const int need = entry.n - int(photos.size());
  if (need > 0) {
    const auto used = p.used_counts();
    int added = 0;
    for (const QString& path : p.photos) {
      if (added >= need) break;
      // Only photos placed nowhere in the album are taken, in tray order. The second test stops
      // one listed twice in the tray from filling two frames.
      if (used.contains(path) || photos.contains(path)) continue;
      // A photo that cannot be read is passed over for the next one.
      if (!placeable(path, !known_good({path}).isEmpty(), work_, skipped)) continue;
      photos << path;
      ++added;
    }
  }
  // Every photo placed when the apply starts, those of a plain spread that
  // is emptied below included: the report names all that end in no cell.
  const auto before = p.used_counts();
  // Taken before the cells and texts are cleared below, so that a failed apply brings those back
  // as well.
  const Spread backup = Spread::from_dict(s.to_dict());
  // A one-page template on a spread without layers replaces the old free layout, whose frames
  // could otherwise lie under or beside it. Once the spread has layers, its cells are kept, since
  // the other page may carry a template of its own.
  if (region != QLatin1String("full") && s.layers.empty()) {
    s.cells.clear();
    s.texts.clear();
  }
  try {
    catalog_.apply(p, s, entry.id, region, photos);
  } catch (...) {
    s = backup;
    canvas->update();
    throw;
  }
  const auto after = p.used_counts();
  int returned = 0;
  // Counts different photos, not uses: if a was placed twice and b once, and only one a remains,
  // the result is 1. Photos left out as unusable are excluded because the skipped text reports
  // them.
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    if (!after.contains(it.key()) && !left_out.contains(it.key())) ++returned;
  if (!face_chk->isChecked())
    for (Cell& c : s.cells) c.ox = c.oy = 0.0;
  // The selections refer to cells and texts that the template may have replaced.
  canvas->sel_cell.reset();
  canvas->sel_text.reset();
  canvas->update();
  _changed();
  QString text = QStringLiteral("Đã áp mẫu “%1” vào %2.").arg(entry.name, region_label(region));
  if (returned > 0)
    text += QStringLiteral(" %1 ảnh dư đã trả về khay (lọc “Chưa dùng” để thấy).").arg(returned);
  text += skipped_text(skipped);
  emit status(text);
}

void DesignTab::apply_template_entry(const templates::Entry& entry, bool new_spread) {
  Project& p = prj();
  if (new_spread) {
    push_history();
    const int at = p.spreads.empty() ? 0 : canvas->idx + 1;
    p.spreads.insert(p.spreads.begin() + std::min<std::ptrdiff_t>(at, std::ptrdiff_t(p.spreads.size())), Spread());
    canvas->idx = p.spreads.size() < 2 ? 0 : canvas->idx + 1;
    // Opens the blank spread before the template is applied, since the apply works on whichever
    // spread the canvas shows.
    load_project(std::optional<int>(canvas->idx));
  }
  // A temporary item outside any list carries the entry, so this call takes the same path as a
  // template picked in the browser.
  QListWidgetItem item;
  item.setData(Qt::UserRole, QVariant::fromValue(entry));
  _apply_template_item(&item);
  load_project(std::optional<int>(canvas->idx));
}

void DesignTab::save_as_template() {
  Project& p = prj();
  // A canvas that shows another project counts as having no open spread, so a spread of the wrong
  // album is never saved.
  const Spread* s = canvas->prj == &p ? canvas->spread() : nullptr;
  if (!s || s->cells.empty()) {
    prompts.information(this, QStringLiteral("Orvan Album"), QStringLiteral("Tờ đang mở chưa có khung ảnh nào."));
    return;
  }
  // Offers the name of the template already on the spread, or else one with the spread's number:
  // index 2 gives “Mẫu 3”.
  const QString offer = !s->template_.isEmpty() ? s->template_ : QStringLiteral("Mẫu %1").arg(canvas->idx + 1);
  const auto answer = prompts.input_text(this, QStringLiteral("Lưu tờ thành mẫu"), QStringLiteral("Tên mẫu:"), offer);
  if (!answer) return;
  const QString name = answer->trimmed();
  if (name.isEmpty()) return;
  // The dialog ran an event loop: take the spread again.
  s = canvas->spread();
  if (!s) return;
  const QByteArray jpeg = imaging::encode_jpeg(render::render_spread(p, *s, 360), {82, imaging::Chroma::S420});
  catalog_.save_user_template(p, *s, name, jpeg);
  // The catalogue has changed although the filters may not have; without the reset,
  // refresh_templates would return early and the new template would not be listed.
  _tpl_key.reset();
  const int row = tpl_genre->findData(QStringLiteral("cua_toi"));
  if (row >= 0) tpl_genre->setCurrentIndex(row);
  refresh_templates();
  emit status(QStringLiteral("Đã lưu mẫu “%1” vào nhóm Mẫu của tôi.").arg(name));
}

void DesignTab::clear_template() {
  Project& p = prj();
  Spread* s = canvas->prj == &p ? canvas->spread() : nullptr;
  if (!s || !carries_template(*s)) return;
  push_history();
  // Collected before the layout is rebuilt, because the photo paths are held by the cells that are
  // about to be replaced.
  const QStringList photos = s->photos();
  s->layers.clear();
  s->template_.clear();
  // Texts that have a png are kept; those without one are removed.
  std::erase_if(s->texts, [](const project::TextItem& t) { return t.png.isEmpty(); });
  s->margin = 0.03;
  s->gap = 0.008;
  if (!photos.isEmpty()) {
    _relayout(*s, photos, 0);
  } else {
    s->cells.clear();
    // Without photos there is nothing to lay out, so the spread gets as many empty frames as the
    // frame count box says.
    for (const auto& r : layouts::empty_layout(n_cells->value(), p.aspect(), 0).rects)
      s->cells.emplace_back(r.x, r.y, r.w, r.h);
  }
  canvas->update();
  _changed();
}

}  // namespace pagewright
