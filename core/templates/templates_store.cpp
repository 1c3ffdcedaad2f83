// The catalogue: reading the template folders, the index, fits, candidates
// and the user's own templates.
#include "templates/catalog.h"
#include "templates/templates.h"

#include "render/render.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "support/usererror.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace templates {

// Serves one merged list of templates, the built-in ones first and the user's after them, from a
// process-wide cache behind a mutex. detail::catalog() checks both sources, re-reads what has
// changed and publishes a new list; listing, lookup, thumbnails and candidate search all start
// from it. Saving a user template only writes files: the next catalog() call sees the changed
// folder listing and picks them up. The order of the genre table is also the sort order of the
// built-ins.
const std::vector<std::pair<QString, QString>>& GENRES() {
  static const std::vector<std::pair<QString, QString>> genres = {
      {"all", "Tất cả"},
      {"cuoi", "Cưới"},
      {"prewedding", "Ảnh cưới ngoại cảnh"},
      {"gia_dinh", "Gia đình"},
      {"em_be", "Em bé"},
      {"ky_yeu", "Kỷ yếu"},
      {"chan_dung", "Chân dung"},
      {"cua_toi", "Mẫu của tôi"},
  };
  return genres;
}

namespace detail {
namespace {

// Every field is read and written under `lock`. A null `all` means nothing has been built yet and
// forces both folders to be read.
struct Cache {
  std::mutex lock;
  QString builtin_from;                    // folder the built-ins were read from
  std::vector<Template> builtin;
  QString user_sig;                        // listing signature of the user folder
  std::vector<Template> user;
  // Replaced as a whole and not edited once published, so a caller holding an older pointer keeps
  // a consistent list.
  std::shared_ptr<const std::vector<Template>> all;
};

Cache& cache() {
  static Cache c;
  return c;
}

// Position in GENRES(); an unlisted genre gets the table's size and so sorts after all the listed
// ones.
int genre_rank(const QString& g) {
  const auto& gs = GENRES();
  for (size_t i = 0; i < gs.size(); ++i)
    if (gs[i].first == g) return int(i);
  return int(gs.size());
}

QFileInfoList json_files(const QString& dir) {
  // Name order keeps the signature stable between calls and decides which file wins in read_all()
  // when two carry the same id.
  return QDir(dir).entryInfoList({"*.json"}, QDir::Files | QDir::Readable, QDir::Name);
}

// Names, sizes and times of the folder's template files: changes when a
// file is added, removed or rewritten.
QString signature(const QFileInfoList& files) {
  QString sig;
  for (const QFileInfo& f : files)
    sig += f.fileName() + '|' + QString::number(f.size()) + '|' +
           QString::number(f.lastModified().toMSecsSinceEpoch()) + '\n';
  return sig;
}

// Files that read_file() gives nothing for are passed over, so one bad file does not hide the
// rest. Of files with the same id, the first by file name is kept.
std::vector<Template> read_all(const QFileInfoList& files, bool user) {
  std::vector<Template> out;
  QSet<QString> ids;
  for (const QFileInfo& f : files) {
    std::optional<Template> t = read_file(f.absoluteFilePath());
    if (!t) continue;
    // A user file keeps the user prefix and group whatever it says; a
    // built-in never claims them.
    if (user != t->user()) continue;
    if (user) t->genre = USER_GENRE;
    if (ids.contains(t->id)) continue;
    ids.insert(t->id);
    out.push_back(std::move(*t));
  }
  // User templates go by `order`, which save_user_template() sets to the time of saving, so the
  // oldest comes first. The sorts are stable: ties stay in file name order.
  if (user)
    std::stable_sort(out.begin(), out.end(), [](const Template& a, const Template& b) { return a.order < b.order; });
  else
    std::stable_sort(out.begin(), out.end(), [](const Template& a, const Template& b) {
      const int ga = genre_rank(a.genre), gb = genre_rank(b.genre);
      if (ga != gb) return ga < gb;
      if (a.frames.size() != b.frames.size()) return a.frames.size() < b.frames.size();
      return a.name < b.name;
    });
  return out;
}

}  // namespace

QString builtin_dir() { return QDir(paths::RES()).filePath("templates"); }
QString user_dir() { return QDir(paths::USER_DIR()).filePath("templates"); }
QString preview_dir() { return QDir(paths::USER_DIR()).filePath("template_previews"); }

// Lists the user folder on each call, so added or rewritten files show up at once. The built-ins
// are read again only when their folder path changes or after _reset_cache().
std::shared_ptr<const std::vector<Template>> catalog() {
  Cache& c = cache();
  std::lock_guard g(c.lock);
  bool changed = !c.all;
  const QString bdir = builtin_dir();
  if (c.builtin_from != bdir || !c.all) {
    c.builtin = read_all(json_files(bdir), false);
    c.builtin_from = bdir;
    changed = true;
  }
  const QFileInfoList ufiles = json_files(user_dir());
  const QString sig = signature(ufiles);
  // An empty folder has an empty signature, equal to the initial user_sig, so the signature alone
  // cannot tell that nothing was read yet.
  if (sig != c.user_sig || !c.all) {
    c.user = read_all(ufiles, true);
    c.user_sig = sig;
    changed = true;
  }
  if (changed) {
    // Built as a fresh vector because earlier callers may still be reading the old one.
    auto all = std::make_shared<std::vector<Template>>(c.builtin);
    QSet<QString> seen;
    for (const Template& t : *all) seen.insert(t.id);
    // On an id clash the built-in stays and the user's template is left out.
    for (const Template& t : c.user)
      if (!seen.contains(t.id)) all->push_back(t);
    c.all = std::move(all);
  }
  return c.all;
}

// Returns a copy, which stays valid whatever happens to the cache later.
std::optional<Template> find(const QString& id) {
  const auto all = catalog();
  for (const Template& t : *all)
    if (t.id == id) return t;
  return std::nullopt;
}

}  // namespace detail

// Dropping `all` is what makes the next catalog() call read both folders again.
void _reset_cache() {
  detail::Cache& c = detail::cache();
  std::lock_guard g(c.lock);
  c.builtin_from.clear();
  c.builtin.clear();
  c.user_sig.clear();
  c.user.clear();
  c.all.reset();
}

namespace {

// The fit is left empty here; candidates() fills it in for a given project.
Entry entry_of(const detail::Template& t) {
  return Entry{t.id, t.name, int(t.frames.size()), t.aspect, t.genre, {}};
}

}  // namespace

std::vector<Entry> index() {
  std::vector<Entry> out;
  for (const detail::Template& t : *detail::catalog()) out.push_back(entry_of(t));
  return out;
}

// Empty for an unknown id or when the preview cannot be made. The first request for a template may
// have to render its picture.
QString thumb_path(const QString& id) {
  const std::optional<detail::Template> t = detail::find(id);
  if (!t) return {};
  return detail::preview_for(*t);
}

// Distance is the absolute logarithm of the ratio, so twice as wide and half as wide are equally
// far (about 0.69). For a double page of aspect 2.0, a template of 1.0 scores 0.69 on the full
// spread but 0 on one page, so "page" is chosen. A tie goes to "full".
std::pair<QString, double> fit_score(double tpl_aspect, double prj_aspect) {
  auto dist = [](double a, double b) {
    // The negated comparisons also catch NaN. 1e9 is far beyond the distance of two valid ratios,
    // so such a template fails an ordinary tolerance.
    if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) return 1e9;
    return std::abs(std::log(a / b));
  };
  const double full = dist(tpl_aspect, prj_aspect);
  if (!pages::is_double_page(prj_aspect)) return {"full", full};
  const double page = dist(tpl_aspect, prj_aspect / 2);
  if (page < full) return {"page", page};
  return {"full", full};
}

// Results stay in catalogue order, not sorted by distance. `tol` is a logarithmic distance and
// inclusive: 0.05 lets ratios differ by about 5%.
std::vector<Entry> candidates(double aspect, const QString& genre, std::optional<int> n, double tol) {
  std::vector<Entry> out;
  const bool every = genre.isEmpty() || genre == "all";
  for (const detail::Template& t : *detail::catalog()) {
    if (!every && t.genre != genre) continue;
    if (n && int(t.frames.size()) != *n) continue;
    const auto [fit, d] = fit_score(t.aspect, aspect);
    if (d > tol) continue;
    Entry e = entry_of(t);
    e.fit = fit;
    out.push_back(std::move(e));
  }
  return out;
}

QString save_user_template(const project::Project& prj, const project::Spread& spread, const QString& name,
                           const QByteArray& jpeg) {
  using detail::Template;
  Template t;
  // The same key, without the letter fresh_id() puts in front, serves for the id and for both file
  // names.
  const QString key = project::fresh_id('u').mid(1);
  t.id = QString(detail::USER_PREFIX) + key;
  t.name = name.trimmed().isEmpty() ? QStringLiteral("Mẫu của tôi") : name.trimmed();
  t.genre = detail::USER_GENRE;
  t.aspect = prj.aspect();
  t.bg = spread.bg;
  t.bg_photo = spread.bg_photo;
  t.feather = spread.feather;
  t.radius = spread.radius;
  t.order = QDateTime::currentMSecsSinceEpoch();
  // Frames as they are drawn: the spread's margin and gap go into the boxes.
  constexpr int W = 20000;
  // Boxes are measured on a virtual sheet 20000 wide and then divided back into fractions; an
  // aspect of 1.5 gives a height of 13333. The 0.01 floor keeps a zero aspect from dividing by
  // zero.
  const int H = std::max(1, int(std::lround(W / std::max(prj.aspect(), 0.01))));
  for (const project::Cell& c : spread.cells) {
    const render::Box b = render::cell_px(spread, c, W, H);
    // Cells that margin and gap shrink to under one unit are dropped.
    if (b.width() < 1 || b.height() < 1) continue;
    t.frames.push_back(detail::Box{b.x0 / W, b.y0 / H, b.width() / W, b.height() / H, c.mask});
  }
  // Checked before anything is written, so a refused spread leaves no files behind.
  if (t.frames.empty()) throw UserError(QStringLiteral("Tờ đang mở chưa có khung ảnh nào."));
  t.layers = spread.layers;
  for (const project::TextItem& x : spread.texts)
    t.texts.push_back(detail::Text{x, !x.png.isEmpty()      ? QString()
                                      : is_studio_place(x) ? QStringLiteral("studio")
                                      : is_date_text(x)    ? QStringLiteral("date")
                                                           : QString()});
  const QDir dir(detail::user_dir());
  const QString file = dir.filePath(key + ".json");
  try {
    // The picture shares the JSON's base name, which is how preview_for() finds it. It is written
    // first, so it is in place by the time the JSON makes the template appear in the catalogue.
    if (!jpeg.isEmpty()) paths::atomic_write_bytes(dir.filePath(key + ".jpg"), jpeg);
    jsonio::write_indented(file, detail::to_json(t));
  } catch (const std::exception& e) {
    throw UserError(QStringLiteral("Không lưu được mẫu “%1”: %2").arg(t.name, reasons::text_of(e)));
  }
  return t.id;
}

}  // namespace templates
