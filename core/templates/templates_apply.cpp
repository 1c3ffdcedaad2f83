// Putting a template on a spread, and planning a whole album from templates.
#include "templates/catalog.h"
#include "templates/templates.h"

#include "couple/couple.h"
#include "faces/faces.h"
#include "layouts/layouts.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "support/paths.h"
#include "support/usererror.h"
#include "wordbox/wordbox.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace templates {
namespace detail {
namespace {

using project::Cell;
using project::Project;
using project::Spread;
using project::TextItem;

struct Region {
  double x0 = 0.0, span = 1.0;
  bool full() const { return span >= 1.0; }
  // A centre on the page; a box centred exactly on the spine counts for both.
  bool holds_cell(double centre) const { return full() || (centre >= x0 - 1e-9 && centre <= x0 + span + 1e-9); }
  bool holds(double centre) const { return full() || (centre >= x0 && centre < x0 + span); }
};

Region region_of(const QString& region) {
  if (region == "full") return {0.0, 1.0};
  if (region == "left") return {0.0, 0.5};
  if (region == "right") return {0.5, 0.5};
  throw UserError(QStringLiteral("Vùng áp mẫu không hợp lệ: %1").arg(region));
}

void keep_in_tray(Project& prj, const QString& photo) {
  if (!photo.isEmpty() && !prj.photos.contains(photo)) prj.photos.append(photo);
}

// Cells drawn through the spread's margin and gap, rewritten as the boxes
// they show, so that margin and gap can be set to 0 without moving them.
void bake_geometry(Spread& s, double aspect) {
  if (s.margin == 0.0 && s.gap == 0.0) return;
  constexpr int W = 20000;
  const int H = std::max(1, int(std::lround(W / std::max(aspect, 0.01))));
  for (Cell& c : s.cells) {
    const render::Box b = render::cell_px(s, c, W, H);
    c.x = b.x0 / W;
    c.y = b.y0 / H;
    c.w = std::max(b.width(), 1.0) / W;
    c.h = std::max(b.height(), 1.0) / H;
  }
  s.margin = 0.0;
  s.gap = 0.0;
}

// A font file, or names to try in order ("a|b"); the renderer's default
// font when none is installed.
QString resolve_font(const QString& font) {
  if (font.isEmpty() || QFileInfo::exists(font)) return font;
  return paths::first_installed_font(font.split('|', Qt::SkipEmptyParts)).value_or(QString());
}

QString studio_text() {
  const QString name = STUDIO_NAME.trimmed();
  return name.isEmpty() ? QString::fromUtf8(STUDIO_SAMPLE) : name;
}

TextItem text_for(const Project& prj, const Text& x, const Region& r) {
  TextItem t = x.item;
  t.id = project::fresh_id('t');
  t.x = r.x0 + t.x * r.span;
  if (t.wrap > 0) t.wrap *= r.span;
  t.png_w *= r.span;
  t.font = resolve_font(t.font);
  t.hidden = false;
  const TextItem placed = t;
  if (x.role == "couple") {
    if (const std::optional<QString> filled = couple::fill_for(prj, t.text)) t.text = *filled;
  } else if (x.role == "date") {
    t.id = date_text_id();
    if (!prj.wedding_date.trimmed().isEmpty()) {
      try {
        t.text = couple::_fmt_date(prj.wedding_date.trimmed(), t.text);
      } catch (const std::exception&) {
        // A malformed wedding date leaves the sample date in place.
      }
    }
  } else if (x.role == "studio") {
    t.id = studio_text_id();
    t.text = studio_text();
    t.hidden = !prj.use_logo;
  }
  // Names, a date or a studio line longer than the sample stay on the page.
  if (t.text != placed.text) wordbox::keep_in_page(prj, t, placed);
  return t;
}

// Frames to fill when there are fewer photos than frames: the largest ones,
// in frame order.
std::vector<size_t> frames_to_fill(const std::vector<layouts::Rect>& rects, size_t count, double A) {
  std::vector<size_t> idx(rects.size());
  std::iota(idx.begin(), idx.end(), 0);
  if (count >= rects.size()) return idx;
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
    return rects[a].w * rects[a].h * A > rects[b].w * rects[b].h * A;
  });
  idx.resize(count);
  std::sort(idx.begin(), idx.end());
  return idx;
}

}  // namespace

void put(Project& prj, Spread& s, const Template& t, const QString& region, const QStringList& photos,
         const std::vector<double>& aspects, bool frame_faces) {
  const Region r = region_of(region);
  const double A = prj.aspect();
  bake_geometry(s, A);

  // Take off what lies in the region; image items placed by the user stay.
  std::vector<Cell> cells;
  for (Cell& c : s.cells) {
    if (r.holds_cell(c.x + c.w / 2)) keep_in_tray(prj, c.photo);
    else cells.push_back(std::move(c));
  }
  std::vector<jsonio::Json> layers;
  for (jsonio::Json& l : s.layers) {
    const double cx = jsonio::get_num(l, "x", 0) + jsonio::get_num(l, "w", 1) / 2;
    if (!r.holds(cx)) layers.push_back(std::move(l));
  }
  std::vector<TextItem> texts;
  for (TextItem& x : s.texts)
    if (!x.png.isEmpty()) texts.push_back(std::move(x));
    else if (!r.holds(x.x)) texts.push_back(std::move(x));

  // Ground and decorations.
  if (r.full()) {
    s.bg = t.bg;
    s.bg_photo = t.bg_photo;
  } else {
    layers.push_back(jsonio::Json{{"x", r.x0}, {"y", 0.0}, {"w", r.span}, {"h", 1.0}, {"color", jsonio::s(t.bg)}});
  }
  for (jsonio::Json l : t.layers) {
    l["x"] = r.x0 + jsonio::get_num(l, "x", 0) * r.span;
    l["w"] = jsonio::get_num(l, "w", 1) * r.span;
    layers.push_back(std::move(l));
  }
  s.feather = t.feather;
  s.radius = t.radius;

  // Frames, filled by proportion with the photos in list order.
  std::vector<layouts::Rect> rects;
  for (const Box& b : t.frames) rects.push_back({r.x0 + b.x * r.span, b.y, b.w * r.span, b.h});
  QStringList use;
  std::vector<double> use_aspects;
  QSet<QString> taken;
  for (int i = 0; i < photos.size(); ++i) {
    const QString& p = photos[i];
    if (p.isEmpty() || taken.contains(p)) continue;
    taken.insert(p);
    keep_in_tray(prj, p);
    if (size_t(use.size()) >= rects.size()) continue;
    use.append(p);
    const double a = size_t(i) < aspects.size() ? aspects[size_t(i)] : 0.0;
    use_aspects.push_back(a > 0 && std::isfinite(a) ? a : 1.5);
  }
  const std::vector<size_t> fill = frames_to_fill(rects, size_t(use.size()), A);
  std::vector<layouts::Rect> fill_rects;
  for (size_t i : fill) fill_rects.push_back(rects[i]);
  std::vector<int> assign;
  if (!use.isEmpty()) assign = layouts::_match(fill_rects, use_aspects, A).first;

  const size_t first_new = cells.size();
  for (size_t i = 0; i < rects.size(); ++i) {
    Cell c(rects[i].x, rects[i].y, rects[i].w, rects[i].h);
    c.fixed = true;
    c.mask = t.frames[i].mask;
    cells.push_back(std::move(c));
  }
  for (size_t k = 0; k < fill.size() && k < assign.size(); ++k) {
    Cell& c = cells[first_new + fill[k]];
    c.photo = use[assign[k]];
    if (frame_faces) {
      std::optional<double> gutter;
      if (pages::is_double_page(A) && c.x < 0.5 && c.x + c.w > 0.5) gutter = (0.5 - c.x) / c.w;
      const auto [ox, oy] = faces::smart_offset(c.photo, c.w * A, c.h, c.zoom, gutter);
      c.ox = ox;
      c.oy = oy;
    }
  }

  for (const Text& x : t.texts) texts.push_back(text_for(prj, x, r));
  s.cells = std::move(cells);
  s.layers = std::move(layers);
  s.texts = std::move(texts);
  s.template_ = t.name;
}

}  // namespace detail

void apply(project::Project& prj, project::Spread& spread, const QString& id, const QString& region,
           const QStringList& photos) {
  const std::optional<detail::Template> t = detail::find(id);
  if (!t) throw UserError(QStringLiteral("Không tìm thấy mẫu thiết kế “%1”.").arg(id));
  std::vector<double> aspects;
  for (const QString& p : photos) aspects.push_back(p.isEmpty() ? 0.0 : pixelgate::aspect(p));
  detail::put(prj, spread, *t, region, photos, aspects, true);
}

namespace {

// One way to lay out a spread: a whole-spread template, or two page
// templates side by side.
struct Option {
  const detail::Template* full = nullptr;
  const detail::Template* left = nullptr;
  const detail::Template* right = nullptr;
  int n() const {
    return full ? int(full->frames.size()) : int(left->frames.size() + right->frames.size());
  }
};

std::vector<Option> options_for(const std::vector<detail::Template>& all, double A, const QString& genre, double tol) {
  std::vector<const detail::Template*> full, page;
  for (const detail::Template& t : all) {
    if (t.genre != genre) continue;
    const auto [fit, d] = fit_score(t.aspect, A);
    if (d > tol) continue;
    (fit == "full" ? full : page).push_back(&t);
  }
  std::vector<Option> out;
  for (const detail::Template* t : full) out.push_back({t, nullptr, nullptr});
  for (const detail::Template* l : page)
    for (const detail::Template* r : page)
      if (l != r) out.push_back({nullptr, l, r});
  return out;
}

}  // namespace

std::vector<project::Spread> plan_album(const project::Project& prj, const QStringList& photos,
                                        const QString& genre, int per_spread, long long seed) {
  std::vector<project::Spread> out;
  if (photos.isEmpty()) return out;
  const double A = prj.aspect();
  const auto all = detail::catalog();
  // One genre for the whole album: "all" plans from the wedding templates,
  // and so does a genre with no template for this album size.
  const QString wedding = QStringLiteral("cuoi");
  const QString first = genre.isEmpty() || genre == QLatin1String("all") ? wedding : genre;
  std::vector<Option> opts;
  for (const QString& g : {first, wedding}) {
    for (double tol : {0.22, 0.6}) {
      opts = options_for(*all, A, g, tol);
      if (!opts.empty()) break;
    }
    if (!opts.empty()) break;
  }

  std::vector<double> aspects;
  aspects.reserve(size_t(photos.size()));
  for (const QString& p : photos) aspects.push_back(pixelgate::aspect(p));
  const int n = int(photos.size());
  const std::vector<int> counts = layouts::plan_album(n, std::max(1, per_spread), seed);
  layouts::Rng rng(seed);
  project::Project scratch(prj.width_cm, prj.height_cm);
  scratch.use_logo = prj.use_logo;

  const detail::Template* last = nullptr;
  int i = 0;
  for (size_t k = 0; i < n; ++k) {
    const int rem = n - i;
    const int want = std::min(rem, k < counts.size() ? counts[k] : std::max(1, per_spread));
    project::Spread s;
    s.margin = 0.0;
    s.gap = 0.0;
    int took = 0;
    if (opts.empty()) {
      // No template suits this album: a generated layout keeps every photo.
      const std::vector<double> asp(aspects.begin() + i, aspects.begin() + i + want);
      const layouts::Layout lay = layouts::suggest(asp, A, 1, seed + static_cast<long long>(k)).front();
      s = project::Spread();
      for (size_t j = 0; j < lay.rects.size() && j < lay.assign.size(); ++j)
        s.cells.emplace_back(lay.rects[j].x, lay.rects[j].y, lay.rects[j].w, lay.rects[j].h,
                             photos[i + lay.assign[j]]);
      took = want;
    } else {
      // Closest frame count first, never more frames than photos left when
      // avoidable, a different template from the spread before, a little
      // seeded variety among equals.
      double best = 1e18;
      const Option* pick = nullptr;
      for (const Option& o : opts) {
        const int on = o.n();
        double cost = std::abs(on - want) + (on > rem ? 50.0 + on - rem : 0.0);
        const detail::Template* head = o.full ? o.full : o.left;
        if (head == last) cost += 0.75;
        cost += rng.uniform(0.0, 0.6);
        if (cost < best) {
          best = cost;
          pick = &o;
        }
      }
      took = std::min(pick->n(), rem);
      const QStringList group = photos.mid(i, took);
      const std::vector<double> asp(aspects.begin() + i, aspects.begin() + i + took);
      if (pick->full) {
        detail::put(scratch, s, *pick->full, "full", group, asp, false);
        last = pick->full;
      } else {
        const int nl = std::min(took, int(pick->left->frames.size()));
        detail::put(scratch, s, *pick->left, "left", group.mid(0, nl),
                    std::vector<double>(asp.begin(), asp.begin() + nl), false);
        detail::put(scratch, s, *pick->right, "right", group.mid(nl),
                    std::vector<double>(asp.begin() + nl, asp.end()), false);
        s.template_ = pick->left->name + " · " + pick->right->name;
        last = pick->left;
      }
    }
    i += took;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace templates
