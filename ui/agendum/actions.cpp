#include "agendum/agendum.h"

#include "agendum/internal.h"
#include "common/guard.h"

#include <algorithm>

namespace agendum {

CalendarTab::~CalendarTab() = default;

void CalendarTab::add(const QString& day) {
  QString chosen = day;
  if (chosen.isEmpty()) {
    const QDate now = today_date();
    const QDate d = (now.year() == y && now.month() == m) ? now : QDate(y, m, 1);
    chosen = d.toString(QStringLiteral("yyyy-MM-dd"));
  }
  BookingDialog dlg(store, schedule::Booking{.day = chosen}, this, true, seams.prompts);
  if (!seams.prompts.run(dlg)) return;
  // The dialog has written the file already; a failure here only skips the rest.
  if (!ui::common::guarded_status([&] { store.save(); })) return;
  QString text = QStringLiteral("Đã thêm lịch %1 ngày %2").arg(dlg.b.customer, detail::day_text(dlg.b));
  if (!dlg.b.folder.isEmpty()) text += QStringLiteral(" · đã tạo thư mục ") + dlg.b.folder;
  emit status(text);
  refresh();
  _auto_sync({dlg.b.id});
}

void CalendarTab::edit(const QString& bid) {
  const auto it = std::find_if(store.items.begin(), store.items.end(),
                               [&](const schedule::Booking& x) { return x.id == bid; });
  if (it == store.items.end()) return;
  const schedule::Booking copy = *it;  // by value: the dialog's save replaces the stored record
  BookingDialog dlg(store, copy, this, false, seams.prompts);
  _editing = &dlg;
  const bool accepted = seams.prompts.run(dlg);
  _editing = nullptr;
  if (!accepted) return;
  // The dialog has written the file already; a failure here only skips the rest.
  if (!ui::common::guarded_status([&] { store.save(); })) return;
  refresh();
  // A sync that ended while the dialog was open may have given the copy its event id.
  if (dlg.deleted)
    _auto_delete(dlg.b.gcal_id.isEmpty() ? copy.gcal_id : dlg.b.gcal_id);
  else
    _auto_sync({dlg.b.id});
}

void CalendarTab::edit_packages() {
  PackagesDialog dlg(store, this, seams.prompts);
  if (seams.prompts.run(dlg)) emit status(QStringLiteral("Đã lưu gói dịch vụ."));
}

}  // namespace agendum
