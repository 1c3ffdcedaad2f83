/*
 * Fills the finance page, writes the calendar file and builds the one-line text of today's work.
 * The three draw on different sets of bookings: the finance cards count the month handed over by
 * refresh(), the debtor list reads the whole store, the export takes the whole store through the
 * filters of visible(), and the line for today takes only that day's bookings not yet done.
 */
#include "agendum/agendum.h"

#include "agendum/internal.h"
#include "common/style.h"
#include "support/safefs.h"

#include <QGridLayout>
#include <QLabel>
#include <QTableWidget>

#include <algorithm>

namespace agendum {

namespace {

const QString CARD_STYLE = QStringLiteral("background:#24262b;border:1px solid #2e3036;border-radius:8px;padding:10px");

// Adds two amounts and stops at the limits of qint64 instead of wrapping; the sign of b tells
// which limit was passed. With a at INT64_MAX and b at 1 the result stays INT64_MAX.
qint64 add_sat(qint64 a, qint64 b) {
  qint64 r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

}  // namespace

void CalendarTab::_fill_finance(const std::vector<schedule::Booking>& items) {
  // takeAt() hands over ownership of the layout item but does not touch its widget, so both are
  // freed here. The following items move up, so index 0 is taken until the layout is empty.
  while (QLayoutItem* it = fin_cards->takeAt(0)) {
    if (QWidget* w = it->widget()) w->deleteLater();
    delete it;
  }
  qint64 revenue = 0, collected = 0;
  for (const schedule::Booking& b : items) {
    revenue = add_sat(revenue, b.amount);
    collected = add_sat(collected, b.paid);
  }
  qint64 outstanding = 0;
  // Stays 0 when the month's payments reach or exceed its revenue: 3,000,000 against 3,500,000
  // collected shows 0, not a negative sum.
  if (revenue > collected && __builtin_sub_overflow(revenue, collected, &outstanding)) outstanding = INT64_MAX;
  struct Card {
    QString title, value, color;
  };
  std::vector<Card> cards = {
      {QStringLiteral("Doanh thu tháng"), schedule::money(revenue), ui::common::ACCENT.name()},
      {QStringLiteral("Đã thu"), schedule::money(collected), QStringLiteral("#30a46c")},
      {QStringLiteral("Còn phải thu"), schedule::money(outstanding), QStringLiteral("#e5484d")},
      {QStringLiteral("Số lịch"), QString::number(items.size()), QStringLiteral("#3e8ef7")},
  };
  // A kind without bookings still gets its card, with a zero count. Bookings of a kind outside
  // KINDS() count in the month's totals but get no card.
  for (const schedule::Kind& k : schedule::KINDS()) {
    int n = 0;
    qint64 sum = 0;
    for (const schedule::Booking& b : items)
      if (b.kind == k.key) {
        ++n;
        sum = add_sat(sum, b.amount);
      }
    cards.push_back({k.label, QStringLiteral("%1 lịch · %2").arg(n).arg(schedule::money(sum)), k.color});
  }
  for (size_t i = 0; i < cards.size(); ++i) {
    // Titles and values are escaped because the label renders rich text. Passing all three to one
    // arg() call keeps a percent sign in a title from being taken as a place marker.
    auto* l = new QLabel(QStringLiteral("<div style='color:#9a978f'>%1</div><div style='font-size:16pt;font-weight:700;color:%2'>%3</div>")
                             .arg(cards[i].title.toHtmlEscaped(), cards[i].color, cards[i].value.toHtmlEscaped()));
    l->setTextFormat(Qt::RichText);
    l->setStyleSheet(CARD_STYLE);
    // Four cards to a row: the four totals fill row 0, so the first kind, index 4, starts row 1 at
    // column 0.
    fin_cards->addWidget(l, static_cast<int>(i / 4), static_cast<int>(i % 4));
  }

  std::vector<schedule::Booking> debtors;
  // Reads the store, not the month passed in, so old debts stay listed whichever month is open;
  // the filters do not apply either.
  for (const schedule::Booking& b : store.items)
    if (b.owed() > 0) debtors.push_back(b);
  // Days are compared as text, which is date order for year-month-day strings. The stable sort
  // keeps bookings of one day in store order.
  std::stable_sort(debtors.begin(), debtors.end(),
                   [](const schedule::Booking& a, const schedule::Booking& b) { return a.day < b.day; });
  fin_table->setRowCount(0);
  for (const schedule::Booking& b : debtors) {
    const int r = fin_table->rowCount();
    fin_table->insertRow(r);
    const QString texts[5] = {b.customer, detail::day_text(b), schedule::money(b.amount), schedule::money(b.paid),
                              schedule::money(b.owed())};
    for (int c = 0; c < 5; ++c) fin_table->setItem(r, c, new QTableWidgetItem(texts[c]));
    fin_table->item(r, 0)->setData(Qt::UserRole, b.id);
  }
}

void CalendarTab::export_ics() {
  // Follows the filters but not the month on screen: every month is exported.
  const std::vector<schedule::Booking> chosen = visible(store.items);
  const QString title = QStringLiteral("Lịch làm việc");
  if (chosen.empty()) {
    seams.prompts.information(this, title, QStringLiteral("Chưa có lịch nào để xuất."));
    return;
  }
  const QString path = seams.prompts.save_file(this, QStringLiteral("Xuất lịch"), QStringLiteral("lich_lam_viec.ics"),
                                               QStringLiteral("Lịch (*.ics)"));
  if (path.isEmpty()) return;
  // Built in memory as a whole, so the file is replaced in a single step.
  const QByteArray bytes = schedule::to_ics(chosen).toUtf8();
  // Every byte, the flush and the move into place, or the older file stays.
  const QString err = QString::fromStdString(safefs::replace_whole(path, bytes));
  if (!err.isEmpty()) {
    seams.prompts.warning(this, title, QStringLiteral("Không ghi được tệp lịch %1: %2.").arg(QString::fromStdString(safefs::name_in_folder(path)), err));
    return;
  }
  seams.prompts.information(this, title,
                            QStringLiteral("Đã xuất %1 lịch.\nNhập vào Google Calendar: calendar.google.com → Cài "
                                           "đặt → Nhập và xuất → Nhập file này.")
                                .arg(chosen.size()));
}

// Gives an empty string when nothing is left to do today, so the caller can tell that there is no
// line to show.
QString CalendarTab::today_text() const {
  QStringList parts;
  for (const schedule::Booking& b : store.on_day(today_date()))
    if (!b.done) parts << b.start + QLatin1Char(' ') + b.kind_name() + QLatin1Char(' ') + b.customer;
  if (parts.isEmpty()) return {};
  return QStringLiteral("Hôm nay: ") + parts.join(QStringLiteral(" · "));
}

}  // namespace agendum
