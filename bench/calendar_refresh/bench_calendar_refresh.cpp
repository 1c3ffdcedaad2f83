// The calendar tab's refresh with the list shown: 10,000 bookings stored, 300
// of them in the shown month. Prints the median and worst of 50 refreshes.
#include "agendum/agendum.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Fills a calendar tab's store in memory, shows the list, then times fifty direct refresh calls
// and one search edit.
int main(int argc, char** argv) {
  // Must run before QApplication is constructed, since the platform plugin is picked there. A
  // platform set by the caller is kept.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QTemporaryDir dir;
  agendum::Seams seams;
  seams.store_path = dir.filePath("lich_lam_viec.json");
  seams.today = [] { return QDate(2025, 3, 14); };
  agendum::CalendarTab tab(seams);
  const QStringList kinds{"chup", "makeup", "trafile", "khac"};
  for (int i = 0; i < 10000; ++i) {
    schedule::Booking b;
    // The first 300 bookings cycle through March 2025 (i = 299 gives day 21). The rest spread over
    // 1800 days from 2020-01-01, ending on 2024-12-04, so they stay outside the shown month.
    const QDate d = i < 300 ? QDate(2025, 3, 1 + i % 31) : QDate(2020, 1, 1).addDays(i % 1800);
    b.day = d.month() == 3 && d.year() == 2025 && i >= 300 ? "2019-01-01" : d.toString(Qt::ISODate);
    b.customer = QStringLiteral("Khách hàng số %1 Nguyễn").arg(i);
    // Zero-padded to eight digits, so booking 42 gets 0900000042.
    b.phone = QStringLiteral("09%1").arg(i, 8, 10, QLatin1Char('0'));
    b.kind = kinds[i % 4];
    b.package = "Chụp ảnh cưới";
    b.detail = "Phóng sự cưới 1 buổi";
    b.amount = 3500000;
    b.paid = (i % 3) * 1000000;
    tab.store.items.push_back(b);
  }
  tab.resize(1400, 860);
  tab.show();
  tab._view(1);
  // Handles the events queued by showing the tab, so the first timed refresh does not pay for
  // them.
  app.processEvents();
  std::vector<double> ms;
  for (int i = 0; i < 50; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    tab.refresh();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("refresh, list shown, 10000 stored / %zu in month: median %.2f ms, worst %.2f ms\n",
              tab.store.in_month(2025, 3).size(), ms[ms.size() / 2], ms.back());
  // A keystroke in the search field.
  const auto t0 = std::chrono::steady_clock::now();
  // Only work done inside setText is counted, not what it leaves queued for the event loop.
  tab.q->setText("nguyễn");
  std::printf("search keystroke: %.2f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  return 0;
}
