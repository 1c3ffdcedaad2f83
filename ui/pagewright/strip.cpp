/*
 * Turns rows of the list into icons by way of content keys. A request sets the icons the cache
 * holds, records the other rows under their keys and starts a worker for the keys that no running
 * job has. The worker puts its images into the shared results under a mutex; each progress signal
 * makes the strip drain them into the cache and onto the waiting rows. When a job ends, the keys
 * it did not deliver are released and, if rows still wait for them, requested again. The list, the
 * cache and the waiting rows are touched only by the strip's own methods, never by the job.
 */
#include "pagewright/strip.h"

#include "common/images.h"
#include "common/worker.h"
#include "render/render.h"
#include "support/numeric.h"

#include <QColor>
#include <QIcon>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

namespace pagewright {

using project::Project;
using project::Spread;

// Shared with the background job: what is still wanted and what it made.
struct SpreadStrip::Results {
  // Guards both members below, which the strip and its jobs read and write.
  std::mutex mutex;
  std::set<std::string> wanted;
  std::vector<std::pair<std::string, QImage>> done;
};

SpreadStrip::SpreadStrip(QListWidget* list, std::function<Project&()> prj, QObject* parent)
    : QObject(parent), list_(list), prj_(std::move(prj)), results_(std::make_shared<Results>()) {
  render = [](const Project& p, const Spread& s) { return render::render_spread(p, s, ICON_W); };
}

SpreadStrip::~SpreadStrip() {
  // A worker destroyed while it runs cancels its job and delivers nothing.
  for (auto* w : findChildren<ui::common::Worker*>(Qt::FindDirectChildrenOnly)) delete w;
}

// The album's size is part of the key because the same spread looks different on another format.
// Two spreads with equal content share one key, and so one render and one cache entry.
std::string SpreadStrip::key(const Project& prj, const Spread& s) {
  return jsonio::dump_line(project::Json::array({prj.width_cm, prj.height_cm})) + jsonio::dump_line(s.to_dict());
}

QPixmap SpreadStrip::placeholder(const Project& prj) {
  if (placeholder_.isNull() || placeholder_aspect_ != prj.aspect()) {
    // An aspect of 2.0 gives a card 300 by 150. The floor of 0.01 avoids a division by zero, and
    // the outer max keeps a very wide album from rounding down to a pixmap of no height.
    const int h = std::max(1, int(numeric::round_int(ICON_W / std::max(prj.aspect(), 0.01))));
    placeholder_ = QPixmap(ICON_W, h);
    placeholder_.fill(QColor("#3a3c42"));
    placeholder_aspect_ = prj.aspect();
  }
  return placeholder_;
}

void SpreadStrip::rebuild(int current) {
  const QSignalBlocker block(list_);
  list_->clear();
  // The recorded rows belong to the items just removed. The keys in flight stay, so a spread that
  // a running job is still drawing is not handed out a second time.
  waiting_.clear();
  const Project& p = prj_();
  const QIcon blank(placeholder(p));
  for (int i = 0; i < int(p.spreads.size()); ++i)
    list_->addItem(new QListWidgetItem(blank, QStringLiteral("Tờ %1").arg(i + 1)));
  list_->setCurrentRow(current);
  std::vector<int> rows(p.spreads.size());
  for (int i = 0; i < int(rows.size()); ++i) rows[i] = i;
  request(rows);
}

void SpreadStrip::refresh(int i) {
  const Project& p = prj_();
  if (i >= 0 && i < list_->count() && list_->count() == int(p.spreads.size())) {
    request({i});
    return;
  }
  rebuild(i);
}

void SpreadStrip::set_row(int i) {
  const QSignalBlocker block(list_);
  list_->setCurrentRow(i);
}

int SpreadStrip::pending() const {
  int n = 0;
  // Counts rows, not keys: two identical spreads waiting for one image count as two.
  for (const auto& [k, rows] : waiting_) n += int(rows.size());
  return n;
}

void SpreadStrip::request(const std::vector<int>& rows) {
  const Project& p = prj_();
  std::vector<std::pair<std::string, project::Json>> todo;
  for (int row : rows) {
    // Rows can be out of date when a finished job asks for them again, since the album or the list
    // may have shrunk meanwhile.
    if (row < 0 || row >= int(p.spreads.size()) || row >= list_->count()) continue;
    const Spread& s = p.spreads[row];
    std::string k = key(p, s);
    if (const QPixmap* pm = cache_.find(k)) {
      list_->item(row)->setIcon(QIcon(*pm));
      continue;
    }
    std::vector<int>& w = waiting_[k];
    if (std::find(w.begin(), w.end(), row) == w.end()) w.push_back(row);
    // The insert succeeds only for a key that no job holds. A second row with the same content
    // therefore joins the waiting rows without adding another render.
    if (inflight_.insert(k).second) todo.emplace_back(std::move(k), s.to_dict());
  }
  {
    std::lock_guard lock(results_->mutex);
    // Rebuilt from the waiting rows on each request, so jobs already running pass over spreads
    // that no row shows any more.
    results_->wanted.clear();
    for (const auto& [k, rows_of] : waiting_) results_->wanted.insert(k);
  }
  if (waiting_.empty()) {
    emit icons_ready();
    return;
  }
  // Rows are waiting, but running jobs already hold all their keys and will deliver them.
  if (todo.empty()) return;
  // A copy of the album's size and of the spreads to draw: the job never
  // sees the live project.
  project::Json d = project::Json::object();
  d["width_cm"] = p.width_cm;
  d["height_cm"] = p.height_cm;
  d["spreads"] = project::Json::array();
  std::vector<std::string> keys;
  for (auto& [k, js] : todo) {
    keys.push_back(k);
    d["spreads"].push_back(std::move(js));
  }
  auto copy = std::make_shared<const Project>(Project::from_dict(d));
  auto results = results_;
  const Render draw = render;
  // A job already running goes on beside this one: what it makes is kept.
  auto* worker = new ui::common::Worker(
      [copy, keys, results, draw](const ui::common::ProgressFn& progress, const ui::common::CancelledFn& cancelled) {
        for (std::size_t i = 0; i < keys.size() && !cancelled(); ++i) {
          {
            std::lock_guard lock(results->mutex);
            if (!results->wanted.count(keys[i])) continue;
          }
          // Drawn outside the lock, so the strip can drain finished images without waiting for a
          // slow render.
          QImage img = draw(*copy, copy->spreads[i]);
          {
            std::lock_guard lock(results->mutex);
            results->done.emplace_back(keys[i], std::move(img));
          }
          progress(int(i + 1), int(keys.size()));
        }
      },
      this);
  connect(worker, &ui::common::Worker::progress, this, [this] { drain(); });
  connect(worker, &ui::common::Worker::done, this, [this, worker, keys] { ended(worker, keys, true); });
  connect(worker, &ui::common::Worker::failed, this, [this, worker, keys] { ended(worker, keys, false); });
  worker->start();
}

void SpreadStrip::drain() {
  std::vector<std::pair<std::string, QImage>> done;
  {
    std::lock_guard lock(results_->mutex);
    // The swap keeps the lock short and leaves the shared list empty. One drain may take several
    // images, so a later progress signal can find nothing to do.
    done.swap(results_->done);
  }
  for (auto& [k, img] : done) {
    ++rendered_;
    inflight_.erase(k);
    const QPixmap& pm = cache_.put(k, ui::common::pil_to_pixmap(img));
    const auto it = waiting_.find(k);
    // No row wants this image now, but it stays in the cache, where an undo can find it.
    if (it == waiting_.end()) continue;
    for (int row : it->second)
      if (row < list_->count()) list_->item(row)->setIcon(QIcon(pm));
    waiting_.erase(it);
  }
}

void SpreadStrip::ended(ui::common::Worker* worker, const std::vector<std::string>& keys, bool ok) {
  worker->deleteLater();
  drain();
  // Keys the job skipped (not wanted when it reached them) may be wanted
  // again by now; after a failure they keep their blank card.
  std::vector<int> again;
  for (const std::string& k : keys) {
    // The drain above has already erased the delivered keys, so this goes on only for keys that
    // the job skipped or failed on.
    if (!inflight_.erase(k)) continue;
    const auto it = waiting_.find(k);
    if (it == waiting_.end()) continue;
    // Rows of a failed job are dropped rather than asked for again; a spread that cannot be drawn
    // would otherwise start one job after another.
    if (ok) again.insert(again.end(), it->second.begin(), it->second.end());
    waiting_.erase(it);
  }
  if (!again.empty()) request(again);
  else if (waiting_.empty()) emit icons_ready();
}

}  // namespace pagewright
