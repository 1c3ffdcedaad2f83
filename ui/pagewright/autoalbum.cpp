// Design tab: the automatic album and the face framing of spreads, both run
// through the job pattern of jobs.h.
#include "pagewright/designtab.h"

#include "common/guard.h"
#include "common/photos.h"
#include "common/thumbs.h"
#include "layouts/layouts.h"
#include "pagewright/jobs.h"
#include "pagewright/placeable.h"
#include "templates/templates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace pagewright {

using project::Cell;
using project::Project;
using project::Spread;

namespace {

// What a build reads, taken on the GUI thread before the job starts.
struct AutoRequest {
  QStringList photos;  // the photos asked for; the build takes those that load
  QSet<QString> known_good;
  QString mode;
  QString genre;
  double per = 4.0;
  bool face = true;
  long long seed = 0;
  double aspect = 1.0;
  double width_cm = 60.0, height_cm = 30.0;
};

QStringList unique(const QStringList& paths) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& p : paths)
    if (!p.isEmpty() && !seen.contains(p)) {
      seen.insert(p);
      out << p;
    }
  return out;
}

// What the face framing after a build reads, taken when the build starts so
// that the job can frame the new cells itself: whether the canvas frames by
// faces, its face service, and the gap and margin a grid build takes from the
// open spread (none when it takes nothing). The done handler frames on the
// GUI thread as before when any of it changed meanwhile.
struct Framing {
  bool by_faces = true;
  Services services;
  std::optional<std::pair<double, double>> spacing;
  bool holds(bool by_faces_now, const std::optional<std::pair<double, double>>& spacing_now) const {
    return by_faces == by_faces_now && spacing == spacing_now;
  }
};

// The gap and margin a grid build copies from the open spread, or none.
std::optional<std::pair<double, double>> copied_spacing(bool grid, const Spread* open) {
  if (!grid || !open || !open->layers.empty()) return std::nullopt;
  return std::pair(open->gap, open->margin);
}

// The new spreads framed as the done handler's _frame_spread frames them.
std::vector<Spread> framed(std::vector<Spread> spreads, const Framing& f, bool only_unset, double aspect) {
  for (Spread& s : spreads) {
    if (f.spacing) std::tie(s.gap, s.margin) = *f.spacing;
    for (Cell& c : s.cells) {
      if (c.photo.isEmpty()) continue;
      if (only_unset && (c.ox != 0.0 || c.oy != 0.0)) continue;
      if (c.zoom != 1.0) continue;
      c.ox = 0.0;
      c.oy = 0.0;
      if (f.by_faces) std::tie(c.ox, c.oy) = face_offsets(f.services, s, c, aspect);
    }
  }
  return spreads;
}

// The job's result: the new spreads, and the same spreads framed (empty
// when the job did not frame them).
struct Built {
  std::vector<Spread> made;
  std::vector<Spread> framed;
  PaintAhead ahead;  // the first new spread's background and texts for the canvas
  int placed = 0;    // photos handed to the planner
  Skipped skipped;   // photos passed over because they do not load
};

std::vector<Spread> build(const AutoRequest& rq, const TemplateCatalog& catalog, const PhotoWork& work) {
  std::vector<Spread> out;
  if (rq.mode == QLatin1String("tpl")) {
    const Project scratch(rq.width_cm, rq.height_cm);
    out = catalog.plan_album(scratch, rq.photos, rq.genre, int(std::nearbyint(rq.per)), rq.seed);
  } else {
    int i = 0;
    for (int n : layouts::plan_album(int(rq.photos.size()), rq.per, rq.seed)) {
      const QStringList group = rq.photos.mid(i, n);
      i += n;
      if (group.isEmpty()) continue;
      std::vector<double> aspects;
      for (const QString& p : group) aspects.push_back(work.aspect(p));
      const auto layouts_ = layouts::suggest(aspects, rq.aspect, 1);
      if (layouts_.empty()) continue;
      const layouts::Layout& l = layouts_.front();
      std::vector<Cell> cells;
      for (std::size_t k = 0; k < l.rects.size() && k < l.assign.size(); ++k) {
        const auto& r = l.rects[k];
        cells.emplace_back(r.x, r.y, r.w, r.h, group.value(l.assign[k]));
      }
      out.emplace_back(std::move(cells));
    }
  }
  return out;
}

}  // namespace

void DesignTab::connect_album_pages() {
  auto on = [this](const char* handler, std::function<void()> fn) {
    if (QPushButton* b = button_for(QString::fromLatin1(handler)))
      connect(b, &QPushButton::clicked, this,
              [this, fn = std::move(fn)] { ui::common::guarded(this, QStringLiteral("Orvan Album"), fn); });
  };
  on("auto_album_selected", [this] { auto_album(true); });
  on("auto_album", [this] { auto_album(false); });
  on("reframe_all", [this] { reframe_all(); });
  on("save_as_template", [this] { save_as_template(); });
  on("clear_template", [this] { clear_template(); });
  connect(tpl_genre, &QComboBox::currentIndexChanged, this, [this] { refresh_templates(); });
  connect(tpl_count, &QComboBox::currentIndexChanged, this, [this] { refresh_templates(); });
  connect(tpl_fit, &QCheckBox::toggled, this, [this] { refresh_templates(); });
  connect(tpl_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    ui::common::guarded(this, QStringLiteral("Orvan Album"), [&] { _apply_template_item(item); });
  });
  connect(ui::common::ThumbLoader::get(), &ui::common::ThumbLoader::ready, this, &DesignTab::_tpl_thumb_ready);
  connect(canvas, &SpreadCanvas::request_add_photos, this, [this](const QStringList& paths) {
    ui::common::guarded(this, QStringLiteral("Orvan Album"), [&] { add_photos_to_spread(paths); });
  });
}

// ---------------------------------------------------------------- automatic album

void DesignTab::auto_album(bool selected_only) {
  Project& p = prj();
  const auto used = p.used_counts();
  const QStringList sel = selected_only ? unique(tray->selected()) : QStringList();
  QStringList photos;
  if (!sel.isEmpty()) {
    auto rank = [&p](const QString& path) {
      const auto i = p.photos.indexOf(path);
      return i < 0 ? 1000000 : int(i);
    };
    photos = sel;
    std::stable_sort(photos.begin(), photos.end(),
                     [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
  } else {
    const bool skip_used = selected_only || only_unused->isChecked();
    for (const QString& path : p.photos)
      if (!skip_used || used.value(path, 0) == 0) photos << path;
  }
  if (photos.isEmpty()) {
    prompts.information(this, QStringLiteral("Orvan Album"),
                        QStringLiteral("Khay chưa có ảnh (hoặc mọi ảnh đã được dùng).\nThêm ảnh vào khay trước."));
    return;
  }

  AutoRequest rq;
  rq.photos = photos;
  rq.mode = auto_mode->currentData().toString();
  rq.genre = tpl_genre->currentData().toString();
  if (rq.genre.isEmpty() || rq.genre == QLatin1String("cua_toi")) rq.genre = QStringLiteral("all");
  rq.per = per_spread->value();
  rq.face = face_chk->isChecked();
  rq.seed = static_cast<long long>(p.spreads.size()) + photos.size();
  rq.aspect = p.aspect();
  rq.width_cm = p.width_cm;
  rq.height_cm = p.height_cm;

  const bool grid = rq.mode != QLatin1String("tpl");
  const Framing framing{canvas->auto_face, canvas->services, copied_spacing(grid, canvas->spread())};
  const QRectF view = canvas->view_rect();
  const int view_w = int(view.width()), view_h = int(view.height());
  const TemplateCatalog catalog = catalog_;
  const PhotoWork work = work_;
  rq.known_good = known_good(photos);
  auto job = [rq_in = rq, catalog, work, framing, grid, view_w, view_h](
                 const ui::common::ProgressFn& progress, const ui::common::CancelledFn& cancelled) -> std::any {
    // Only photos that load are placed; the others are passed over.
    AutoRequest rq = rq_in;
    Built out;
    rq.photos.clear();
    for (const QString& p : rq_in.photos) {
      if (cancelled()) return {};
      if (placeable(p, rq.known_good.contains(p), work, out.skipped)) rq.photos << p;
    }
    out.placed = int(rq.photos.size());
    if (rq.photos.isEmpty()) return out;
    if (rq.face)
      work.warm(rq.photos, [&](int a, int b) { progress(int(a * 80LL / std::max(b, 1)), 100); }, cancelled);
    if (cancelled()) return {};
    out.made = build(rq, catalog, work);
    // Work the GUI thread would do after the build: the framing (from the
    // face cache the warm-up filled) and the previews of the spread shown.
    if (rq.face) {
      try {
        out.framed = framed(out.made, framing, !grid, rq.aspect);
      } catch (...) {
        out.framed.clear();  // framed on the GUI thread, where a failure is shown
      }
    }
    if (!out.made.empty()) {
      warm_previews(out.made.front().photos());
      try {
        out.ahead = paint_ahead(rq.width_cm, rq.height_cm, out.made.front(), view_w, view_h);
      } catch (...) {
        out.ahead = {};  // the canvas draws them itself
      }
    }
    progress(100, 100);
    return out;
  };

  const Project* bound = &p;
  const int epoch = epoch_;
  jobs::Handlers h;
  h.status = [this](const QString& t) { emit status(t); };
  h.failed = [this](const QString& title, const QString& text) { prompts.warning(this, title, text); };
  h.done = [this, rq, bound, epoch, framing](const std::any& result, bool cancelled) {
    const auto* built = std::any_cast<Built>(&result);
    if (built && built->placed == 0 && built->skipped.total() > 0 && !cancelled) {
      prompts.information(this, QStringLiteral("Orvan Album"),
                          QStringLiteral("Không có ảnh nào đọc được để dựng album.") + skipped_text(built->skipped));
      return;
    }
    if (!built || built->made.empty()) return;
    const std::vector<Spread>* made = &built->made;
    Project& p = prj();
    if (&p != bound || epoch != epoch_) {
      emit status(QStringLiteral("Album đã được thay trong lúc dựng: bỏ kết quả dựng tự động."));
      return;
    }
    push_history();
    const int start = int(p.spreads.size());
    const bool grid = rq.mode != QLatin1String("tpl");
    std::optional<Spread> ref;
    if (const Spread* open = canvas->spread()) ref = *open;
    // The job's framing holds while what it read is as it was.
    const bool job_framed = rq.face && built->framed.size() == made->size() && p.aspect() == rq.aspect &&
                            framing.holds(canvas->auto_face, copied_spacing(grid, ref ? &*ref : nullptr));
    if (job_framed) made = &built->framed;
    int filled = 0;
    for (Spread s : *made) {
      // Planned on a bare project: the album's names, date and studio go in now.
      if (!grid) templates::fill_from_project(p, s);
      if (grid && ref && ref->layers.empty()) {
        s.gap = ref->gap;
        s.margin = ref->margin;
        s.feather = ref->feather;
        s.radius = ref->radius;
        s.bg = ref->bg;
      }
      filled += int(s.photos().size());
      p.spreads.push_back(std::move(s));
    }
    load_project(std::optional<int>(start));
    canvas->take_ahead(built->ahead);
    if (rq.face && !job_framed) {
      for (int i = start; i < int(p.spreads.size()); ++i) _frame_spread(p.spreads[std::size_t(i)], !grid);
      load_project(std::optional<int>(start));
    }
    emit project_changed();
    emit status(QStringLiteral("Đã tạo %1 tờ từ %2 ảnh (%3 khung có ảnh).")
                    .arg(made->size())
                    .arg(built->placed)
                    .arg(filled) +
                skipped_text(built->skipped));
  };
  jobs::run(this, _auto_worker,
            {QStringLiteral("Đang dựng album…"), 100, QStringLiteral("Lỗi dựng album"),
             QStringLiteral("Album tự động đang dựng: đợi xong rồi thử lại.")},
            job, h);
}

// ---------------------------------------------------------------- face framing

void DesignTab::_frame_spread(Spread& s, bool only_unset) {
  Project& p = prj();
  const auto pos = &s - p.spreads.data();
  if (pos < 0 || pos >= std::ptrdiff_t(p.spreads.size())) return;
  const int keep = canvas->idx;
  canvas->idx = int(pos);
  for (Cell& c : s.cells) {
    if (c.photo.isEmpty()) continue;
    if (only_unset && (c.ox != 0.0 || c.oy != 0.0)) continue;
    if (c.zoom != 1.0) continue;
    canvas->frame(c);
  }
  canvas->idx = keep;
}

void DesignTab::reframe_all() {
  Project& p = prj();
  if (p.spreads.empty()) return;
  QStringList list;
  for (const Spread& s : p.spreads)
    for (const Cell& c : s.cells)
      if (!c.photo.isEmpty()) list << c.photo;

  const PhotoWork work = work_;
  // The warm-up answers in list order: after a cancel, the first `reached`
  // distinct photos are in the face cache.
  auto job = [list, work](const ui::common::ProgressFn& progress,
                          const ui::common::CancelledFn& cancelled) -> std::any {
    int reached = 0;
    work.warm(list, [&](int a, int b) { reached = a; progress(a, b); }, cancelled);
    return reached;
  };
  jobs::Handlers h;
  h.status = [this](const QString& t) { emit status(t); };
  h.failed = [this](const QString& title, const QString& text) { prompts.warning(this, title, text); };
  h.done = [this, list](const std::any& result, bool cancelled) {
    QSet<QString> warmed;
    if (cancelled) {
      const int reached = result.has_value() ? std::any_cast<int>(result) : 0;
      const QStringList distinct = unique(list);
      for (int i = 0; i < reached && i < distinct.size(); ++i) warmed.insert(distinct[i]);
    }
    Project& p = prj();
    // The snapshot is taken now that the framing is certain: a failed
    // warm-up leaves no empty undo step.
    push_history();
    int left = 0;
    for (std::size_t i = 0; i < p.spreads.size(); ++i) {
      const int keep = canvas->idx;
      canvas->idx = int(i);
      for (Cell& c : p.spreads[i].cells) {
        if (c.photo.isEmpty()) continue;
        if (cancelled && !warmed.contains(c.photo)) {
          // Not analysed yet: framed when its spread is shown.
          frame_pending_.insert(c.id);
          ++left;
          continue;
        }
        const double z = c.zoom;
        canvas->frame(c);
        c.zoom = z;
      }
      canvas->idx = keep;
    }
    load_project(std::optional<int>(canvas->idx));
    emit project_changed();
    QString text = QStringLiteral("Đã căn lại khung theo khuôn mặt.");
    if (cancelled && left > 0)
      text += QStringLiteral(" Đã HUỶ giữa chừng: %1 khung còn lại được căn khi mở tờ của chúng.").arg(left);
    emit status(text);
  };
  jobs::run(this, _face_worker,
            {QStringLiteral("Đang tìm khuôn mặt…"), std::max<int>(1, int(list.size())), QStringLiteral("Lỗi"),
             QStringLiteral("Đang tìm khuôn mặt: đợi xong rồi thử lại.")},
            job, h);
}

void DesignTab::frame_pending() {
  if (frame_pending_.isEmpty()) return;
  Spread* s = canvas->spread();
  if (!s) return;
  bool any = false;
  for (Cell& c : s->cells) {
    if (!frame_pending_.remove(c.id)) continue;
    if (c.photo.isEmpty()) continue;
    const double z = c.zoom;
    canvas->frame(c);
    c.zoom = z;
    any = true;
  }
  if (!any) return;
  canvas->update();
  _strip_timer->start();
  emit project_changed();
}

}  // namespace pagewright
