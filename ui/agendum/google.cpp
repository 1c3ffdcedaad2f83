/*
 * Pushes bookings to Google Calendar and brings the event ids back into the store. sync_google()
 * gives a worker its own copy of the chosen bookings; sync_done() or sync_failed() then restores
 * the button, and sync_ended() hands over the ids that were queued meanwhile. One sync runs at a
 * time, while event deletions each get a worker of their own, kept in _gdel. The quiet flag marks
 * automatic runs, which report through the status signal and open no dialog.
 */
#include "agendum/agendum.h"

#include "cloudlink/cloudlink.h"
#include "common/guard.h"
#include "common/worker.h"
#include "shell/settings.h"

#include <QHash>
#include <QPushButton>
#include <QSet>

namespace agendum {

namespace {

const QString TITLE = QStringLiteral("Google Calendar");
const QString SYNC_TEXT = QStringLiteral("⟳ Đồng bộ Google Calendar");

}  // namespace

// The defaults forward to cloudlink; each is a replaceable function, and the tab reaches Google
// only through them.
Google::Google()
    : connected([] { return cloudlink::connected(); }),
      sync_bookings([](std::vector<schedule::Booking>& items, const std::function<void(int, int)>& progress,
                       const std::function<bool()>& cancelled) {
        return cloudlink::sync_bookings(items, progress, cancelled);
      }),
      delete_event([](const std::string& gid) { cloudlink::delete_event(gid); }) {}

// Settings that cannot be read become an empty object, so a failure here does not stop the caller.
jsonio::Json CalendarTab::_gsettings() const {
  try {
    return seams.settings ? seams.settings() : app::load_settings();
  } catch (...) {
    return jsonio::Json::object();
  }
}

bool CalendarTab::gcal_auto() const {
  const jsonio::Json s = _gsettings();
  // A missing entry or settings that are no object count as on.
  return !s.is_object() || jsonio::get_bool(s, "gcal_auto", true);
}

// An empty list is passed on as it is, and sync_google() takes that to mean every booking.
void CalendarTab::_auto_sync(const QStringList& ids) {
  if (!seams.google.connected()) return;
  if (!gcal_auto()) return;
  sync_google(ids, true);
}

void CalendarTab::_auto_delete(const QString& gid) {
  if (gid.isEmpty() || !seams.google.connected() || !gcal_auto()) return;
  const std::string id = gid.toStdString();
  // The function and the id are copied into the worker, so its job does not read the tab's
  // members.
  auto del = seams.google.delete_event;
  auto* w = new ui::common::Worker([del, id](const ui::common::ProgressFn&, const ui::common::CancelledFn&) { del(id); },
                                   this);
  // Runs inside a signal of the worker itself, so the worker is released with deleteLater();
  // deleting it at once would destroy the sender during its own emit.
  const auto forget = [this, w] {
    std::erase(_gdel, w);
    w->deleteLater();
  };
  connect(w, &ui::common::Worker::done, this, forget);
  connect(w, &ui::common::Worker::failed, this, [this, forget](const QString& e) {
    emit status(QStringLiteral("Không xoá được sự kiện trên Google Calendar: ") + e);
    forget();
  });
  _gdel.push_back(w);
  w->start();
}

void CalendarTab::sync_google(const QStringList& ids, bool quiet) {
  if (!seams.google.connected()) {
    if (!quiet)
      seams.prompts.information(
          this, TITLE, QStringLiteral("Chưa kết nối tài khoản Google.\nVào ⚙ Cài đặt → API / Kết nối → “Kết nối Google…”."));
    return;
  }
  // Ids already waiting are not queued twice. A request for every booking, with no ids, leaves
  // nothing behind while a sync is running.
  if (_gsync && _gsync->isRunning()) {
    // Pushed once the running sync has ended, with the values of that moment.
    if (!ids.isEmpty())
      for (const QString& id : ids)
        if (!_pending.contains(id)) _pending << id;
    return;
  }
  std::vector<schedule::Booking> work;
  const QSet<QString> wanted(ids.cbegin(), ids.cend());
  for (const schedule::Booking& b : store.items)
    if (ids.isEmpty() || wanted.contains(b.id)) work.push_back(b);
  // Reached when the wanted bookings are no longer in the store; the button has not been touched
  // yet.
  if (work.empty()) return;

  gsync_btn->setEnabled(false);
  gsync_btn->setText(QStringLiteral("Đang đồng bộ…"));
  auto sync = seams.google.sync_bookings;
  // The lambda is mutable because the sync writes event ids into its copy of the bookings, which
  // is then moved into the result. The store is left alone until sync_done().
  auto* w = new ui::common::Worker(
      [sync, work](const ui::common::ProgressFn& progress, const ui::common::CancelledFn& cancelled) mutable {
        SyncResult r;
        auto [ok, errors] = sync(work, progress, cancelled);
        r.ok = ok;
        r.errors = std::move(errors);
        r.work = std::move(work);
        return r;
      },
      this);
  connect(w, &ui::common::Worker::done, this,
          [this, quiet](const std::any& r) { sync_done(std::any_cast<const SyncResult&>(r), quiet); });
  connect(w, &ui::common::Worker::failed, this, [this, quiet](const QString& e) { sync_failed(e, quiet); });
  // The previous worker is not running here, as checked above, and is released only when a new one
  // takes its place.
  if (_gsync) _gsync->deleteLater();
  _gsync = w;
  w->start();
}

// Copies only the event ids into the store, matched by booking id, so other changes made to a
// booking during the sync are kept. Ids that find no booking in the store and do not belong to the
// one open in the dialog have their events deleted at the end.
void CalendarTab::sync_done(const SyncResult& r, bool quiet) {
  QHash<QString, QString> ids;
  for (const schedule::Booking& b : r.work)
    if (!b.gcal_id.isEmpty()) ids.insert(b.id, b.gcal_id);
  QSet<QString> placed;
  for (schedule::Booking& b : store.items) {
    const auto it = ids.constFind(b.id);
    if (it == ids.cend()) continue;
    b.gcal_id = it.value();
    placed.insert(b.id);
  }
  // The open edit dialog's copy is saved over the stored record later.
  if (_editing && ids.contains(_editing->b.id)) _editing->b.gcal_id = ids.value(_editing->b.id);
  QString save_error;
  // A failed save is remembered and reported further down, so the button is restored and the sync
  // result still reaches the user.
  try {
    store.save();
  } catch (...) {
    save_error = ui::common::current_error_text();
  }
  gsync_btn->setEnabled(true);
  gsync_btn->setText(SYNC_TEXT);
  const int sent = static_cast<int>(r.work.size());
  QString line = QStringLiteral("Google Calendar: đã đồng bộ %1/%2 lịch").arg(r.ok).arg(sent);
  if (!r.errors.empty()) line += QStringLiteral(", %1 lỗi").arg(r.errors.size());
  emit status(line);
  if (!quiet) {
    QString text = QStringLiteral("Đã đồng bộ %1/%2 lịch.").arg(r.ok).arg(sent);
    if (!r.errors.empty()) {
      QStringList first;
      // Lists at most six errors, which keeps the dialog to a readable height; the status line
      // gives the full count.
      for (size_t i = 0; i < r.errors.size() && i < 6; ++i) first << QString::fromStdString(r.errors[i]);
      text += QStringLiteral("\n\nLỗi:\n") + first.join(QLatin1Char('\n'));
    }
    seams.prompts.information(this, TITLE, text);
  } else if (!r.errors.empty()) {
    emit status(QStringLiteral("Google Calendar lỗi: ") + QString::fromStdString(r.errors.front()));
  }
  if (!save_error.isEmpty()) {
    emit status(QStringLiteral("Google Calendar: không lưu được mã sự kiện: ") + save_error);
    if (!quiet)
      seams.prompts.warning(this, TITLE, QStringLiteral("Không lưu được mã sự kiện Google Calendar:\n") + save_error);
  }
  // Events made for bookings deleted while the sync ran.
  for (auto it = ids.cbegin(); it != ids.cend(); ++it)
    if (!placed.contains(it.key()) && !(_editing && _editing->b.id == it.key())) _auto_delete(it.value());
  sync_ended();
}

void CalendarTab::sync_failed(const QString& text, bool quiet) {
  gsync_btn->setEnabled(true);
  gsync_btn->setText(SYNC_TEXT);
  if (quiet)
    emit status(text);
  else
    seams.prompts.warning(this, TITLE, text);
  sync_ended();
}

void CalendarTab::sync_ended() {
  if (_pending.isEmpty()) return;
  // Copied and cleared before the restart, because sync_google() may add to the queue again and a
  // later clear would drop those ids.
  const QStringList ids = _pending;
  _pending.clear();
  // Goes through _auto_sync(), so the connection and the setting are checked anew; the ids are
  // dropped if either is off by now.
  _auto_sync(ids);
}

}  // namespace agendum
