// The calendar tab: navigation, filters, the summary line, the list and the add / edit / packages actions.
#include "calkit.h"

#include "common/wraplabel.h"
#include "testkit/widgetkit.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDateEdit>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

using schedule::Booking;

// The bench's today lies in March 2025, which the later tests in this file rely on too.
TEST(CalendarTab, StartsOnTodaysMonthInTheGrid) {
  calkit::Bench t;
  auto& tab = t.make();
  EXPECT_EQ(tab.lbl->text(), "Tháng 3 · 2025");
  EXPECT_TRUE(tab.view_btns->button(0)->isChecked());
  EXPECT_EQ(tab.stack->currentIndex(), 0);
  EXPECT_FALSE(tab.lunar_cb->isChecked());
  EXPECT_FALSE(tab.owed_cb->isChecked());
  ASSERT_EQ(tab.kind_boxes.size(), 4u);
  for (auto* cb : tab.kind_boxes) EXPECT_TRUE(cb->isChecked());
  EXPECT_EQ(tab.kind_boxes[0]->text(), "● Chụp ảnh");
  EXPECT_EQ(tab.summary->text(), "0 lịch · doanh thu 0đ · đã thu 0đ · còn thiếu 0đ");
  EXPECT_EQ(tab.add_btn->objectName(), "primary");
  EXPECT_EQ(tab.table->columnCount(), 9);
  EXPECT_EQ(tab.fin_table->columnCount(), 5);
}

// Steps may be longer than a year. From March 2025, 13 months back is February 2024, and the month
// must stay within 1 to 12 after each step.
TEST(CalendarTab, ShiftCrossesYears) {
  struct Case {
    int y, m, k;
    QString label;
  };
  const Case cases[] = {{2025, 1, -1, "Tháng 12 · 2024"},
                        {2024, 12, 1, "Tháng 1 · 2025"},
                        {2025, 3, -13, "Tháng 2 · 2024"},
                        {2025, 7, 12, "Tháng 7 · 2026"},
                        {2025, 3, 0, "Tháng 3 · 2025"}};
  calkit::Bench t;
  auto& tab = t.make();
  for (const Case& c : cases) {
    // Set directly, without a redraw; the shift below brings the label up to date, even with a
    // step of 0.
    tab.y = c.y;
    tab.m = c.m;
    tab.shift(c.k);
    EXPECT_EQ(tab.lbl->text(), c.label);
    EXPECT_GE(tab.m, 1);
    EXPECT_LE(tab.m, 12);
  }
  tab._view(1);
  tab.q->setText("x");
  // Goes back to the current month but keeps the chosen page and the search text.
  tab.today();
  EXPECT_EQ(tab.lbl->text(), "Tháng 3 · 2025");
  EXPECT_EQ(tab.stack->currentIndex(), 1);
  EXPECT_EQ(tab.q->text(), "x");
}

// The filters combine, and the grid gets the filtered list. The summary still counts the whole
// month.
TEST(CalendarTab, FiltersByKindSearchAndDebt) {
  calkit::Bench t;
  calkit::write_store(t.path(), {
      Booking{.id = "a", .day = "2025-03-02", .customer = "An", .kind = "chup", .amount = 3500000, .paid = 3500000},
      Booking{.id = "b", .day = "2025-03-03", .customer = "Bình", .kind = "makeup", .amount = 1000000, .paid = 1500000},
      Booking{.id = "c", .day = "2025-03-04", .customer = "Chi", .kind = "trafile", .amount = 3500000, .paid = 1000000},
      Booking{.id = "d", .day = "2025-03-05", .customer = "Dũng", .kind = "lạ"},
  });
  auto& tab = t.make();
  const auto ids = [&] {
    QStringList out;
    for (const Booking& b : tab.visible(tab.store.items)) out << b.id;
    return out;
  };
  EXPECT_EQ(ids(), (QStringList{"a", "b", "c", "d"}));
  for (auto* cb : tab.kind_boxes) cb->setChecked(false);
  // "lạ" has no box of its own, so its booking can't be hidden by the kind boxes. Otherwise a
  // booking with an unknown kind could vanish without a way to find it.
  EXPECT_EQ(ids(), QStringList{"d"});
  EXPECT_EQ(tab.grid->items.size(), 1u);
  tab.kind_boxes[1]->setChecked(true);
  EXPECT_EQ(ids(), (QStringList{"b", "d"}));
  for (auto* cb : tab.kind_boxes) cb->setChecked(true);
  tab.owed_cb->setChecked(true);
  // Only c owes money: a is paid in full, b has overpaid, and d has no amount.
  EXPECT_EQ(ids(), QStringList{"c"});
  tab.owed_cb->setChecked(false);
  // A search of blanks only counts as no search.
  tab.q->setText("   ");
  EXPECT_EQ(ids().size(), 4);
  tab.q->setText("bình");
  EXPECT_EQ(ids(), QStringList{"b"});
  EXPECT_EQ(tab.grid->items.size(), 1u);
  EXPECT_TRUE(tab.summary->text().startsWith("4 lịch · "));
}

// Rows show what each booking owes, while the summary nets the whole month. Unknown kinds and
// damaged days are shown, not dropped.
TEST(CalendarTab, SummaryAndListRows) {
  calkit::Bench t;
  calkit::write_store(t.path(), {
      Booking{.id = "a", .day = "2025-03-05", .customer = "Hương", .package = "Makeup", .amount = 3500000,
              .paid = 1000000, .done = true},
      Booking{.id = "b", .day = "2025-03-06", .end = "11:00", .customer = "Đức", .kind = "zzz", .detail = "Tóc",
              .amount = 2000000, .paid = 2000000},
      Booking{.id = "c", .day = "2025-04-01", .customer = "Tháng sau", .amount = 1000000, .paid = 1500000},
      Booking{.id = "d", .day = "2025-04-02", .customer = "Chưa trả", .amount = 2000000},
      Booking{.id = "e", .day = "2025-04-3x", .customer = "Sửa tay"},
  });
  auto& tab = t.make();
  EXPECT_EQ(tab.summary->text(), "2 lịch · doanh thu 5.500.000đ · đã thu 3.000.000đ · còn thiếu 2.500.000đ");
  tab.view_btns->button(1)->click();
  ASSERT_EQ(tab.table->rowCount(), 2);
  // The tick marks a finished booking, and the times are the defaults of a booking that sets none.
  // The eighth column is amount / paid and the last is the debt.
  const QStringList row0{"05/03/2025  ✓", "08:00–10:00", "Hương", "", "Chụp ảnh", "", "Makeup",
                         "3.500.000đ / 1.000.000đ", "2.500.000đ"};
  for (int c = 0; c < 9; ++c) EXPECT_EQ(calkit::cell(tab.table, 0, c), row0[c]) << c;
  EXPECT_EQ(tab.table->item(0, 8)->foreground().color(), QColor("#e5484d"));
  EXPECT_EQ(tab.table->item(0, 0)->data(Qt::UserRole).toString(), "a");
  EXPECT_EQ(calkit::cell(tab.table, 1, 0), "06/03/2025");
  EXPECT_EQ(calkit::cell(tab.table, 1, 4), "Khác");
  EXPECT_EQ(tab.table->item(1, 4)->foreground().color(), QColor("#3e8ef7"));
  // Column 6 shows the package in the row above; this booking has none, so its detail appears
  // there.
  EXPECT_EQ(calkit::cell(tab.table, 1, 6), "Tóc");
  EXPECT_EQ(calkit::cell(tab.table, 1, 8), "—");

  tab.shift(1);
  // 3,000,000 minus 1,500,000 leaves 1,500,000, although d alone owes 2,000,000: c's overpayment
  // of 500,000 is set against it.
  EXPECT_EQ(tab.summary->text(), "3 lịch · doanh thu 3.000.000đ · đã thu 1.500.000đ · còn thiếu 1.500.000đ");
  ASSERT_EQ(tab.table->rowCount(), 3);
  EXPECT_EQ(calkit::cell(tab.table, 0, 8), "—");
  EXPECT_EQ(calkit::cell(tab.table, 1, 8), "2.000.000đ");
  // The day is no valid date, but its year and month still place it in April, and the text is
  // shown as stored.
  EXPECT_EQ(calkit::cell(tab.table, 2, 0), "2025-04-3x");
  tab.q->setText("không ai");
  EXPECT_EQ(tab.table->rowCount(), 0);
  EXPECT_TRUE(tab.summary->text().startsWith("3 lịch"));
  tab.shift(1);
  EXPECT_EQ(tab.summary->text(), "0 lịch · doanh thu 0đ · đã thu 0đ · còn thiếu 0đ");
}

// Long amounts must neither wrap nor be cut at these widths. A second line would push the grid
// down each time the figures grow.
TEST(CalendarTab, SummaryStaysOneWholeLineAndNeverMovesTheGrid) {
  calkit::Bench t;
  auto& tab = t.make();
  for (const int width : {1264, 1384}) {
    tab.resize(width, 600);
    tab.show();
    ASSERT_TRUE(widgetkit::settle(tab));
    // Taken with the short empty summary, so the later comparison shows whether longer text moves
    // the grid.
    const QRect grid = tab.grid->geometry();
    tab.store.upsert(Booking{.id = "a", .day = "2025-03-05", .customer = "Hương", .amount = 125000000,
                             .paid = 30000000});
    tab.store.upsert(Booking{.id = "b", .day = "2025-03-09", .customer = "Đức", .amount = 480000000});
    tab.refresh();
    ASSERT_TRUE(widgetkit::settle(tab));
    EXPECT_EQ(tab.grid->geometry(), grid) << width;
    // The cast fails if the summary is no longer an eliding label; shown_text, needed below to
    // tell whether text was cut, exists only on that type.
    auto* line = qobject_cast<ui::common::ElideLabel*>(tab.summary);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->shown_text(), tab.summary->text()) << width;
    EXPECT_EQ(tab.summary->height(), tab.summary->fontMetrics().height()) << width;
    // Empties the month again, so the second width also starts from the short summary.
    tab.store.remove("a");
    tab.store.remove("b");
    tab.refresh();
  }
}

// The clicks come in reverse row order and in different columns, so the booking must be found from
// its row alone. An id that isn't in the store opens no dialog.
TEST(CalendarTab, DoubleClickOpensTheRowsBookingById) {
  calkit::Bench t;
  calkit::write_store(t.path(), {Booking{.id = "a", .day = "2025-03-05", .customer = "An"},
                                 Booking{.id = "b", .day = "2025-03-06", .customer = "Bình"}});
  QStringList opened;
  t.log->on_dialog = [&](QDialog& d) { opened << static_cast<agendum::BookingDialog&>(d).b.id; };
  auto& tab = t.make();
  tab._view(1);
  emit tab.table->cellDoubleClicked(1, 5);
  emit tab.table->cellDoubleClicked(0, 0);
  emit tab.grid->open_booking("nope");
  EXPECT_EQ(opened, (QStringList{"b", "a"}));
}

// Without a day, the dialog proposes today if its month is shown, and otherwise the first of the
// shown month: 14 March, but 1 May. A given day wins over both, and adding in April does not move
// the view away from March.
TEST(CalendarTab, AddChoosesTheDayAndReports) {
  struct Case {
    int y, m;
    QString day;       // argument
    QString proposed;  // day the dialog shows
  };
  const Case cases[] = {{2025, 3, "", "2025-03-14"},
                        {2025, 5, "", "2025-05-01"},
                        {2024, 12, "", "2024-12-01"},
                        {2025, 3, "2025-04-02", "2025-04-02"}};
  for (const Case& c : cases) {
    calkit::Bench t;
    QString proposed;
    t.log->on_dialog = [&](QDialog& dlg) {
      auto& d = static_cast<agendum::BookingDialog&>(dlg);
      proposed = d.day->date().toString(Qt::ISODate);
      d.customer->setText("Ngô Gia Bảo");
      d.mode->button(2)->setChecked(true);
      d.save_btn->click();
    };
    auto& tab = t.make();
    tab.y = c.y;
    tab.m = c.m;
    tab.add(c.day);
    EXPECT_EQ(proposed, c.proposed);
    ASSERT_EQ(t.statuses.size(), 1);
    EXPECT_EQ(t.statuses[0], "Đã thêm lịch Ngô Gia Bảo ngày " + QDate::fromString(c.proposed, Qt::ISODate).toString("dd/MM/yyyy"));
    EXPECT_EQ(tab.y, c.y);
    // Read from the file again, so the booking was saved and not only listed.
    EXPECT_EQ(schedule::Store(t.path()).items.size(), 1u);
  }
  // With a customer folder made by the dialog.
  calkit::Bench t;
  t.log->on_dialog = [&](QDialog& dlg) {
    auto& d = static_cast<agendum::BookingDialog&>(dlg);
    d.customer->setText("Lan");
    // Unlike the cases above, this one sets a root folder and leaves the mode buttons alone, so
    // saving creates the customer's folder and the status names it.
    d.store.root_folder = t.dir.file("root");
    d.save_btn->click();
  };
  auto& tab = t.make();
  tab.add_btn->click();
  ASSERT_EQ(t.statuses.size(), 1);
  ASSERT_EQ(tab.store.items.size(), 1u);
  EXPECT_EQ(t.statuses[0], "Đã thêm lịch Lan ngày 14/03/2025 · đã tạo thư mục " + tab.store.items[0].folder);
  EXPECT_EQ(tab.grid->items.size(), 1u);
}

// The dialog must work on a copy: fields changed before a cancel may reach neither the list in
// memory nor the file, which is compared byte for byte.
TEST(CalendarTab, CancelledAddOrEditLeavesTheFileAsItWas) {
  calkit::Bench t;
  calkit::write_store(t.path(), {Booking{.id = "a", .day = "2025-03-05", .customer = "An", .amount = 100}});
  const std::string before = fixtures::read_all(t.path());
  t.log->on_dialog = [](QDialog& dlg) {
    auto& d = static_cast<agendum::BookingDialog&>(dlg);
    d.customer->setText("Đổi tên");
    d.amount->setValue(999);
    d.reject();
  };
  auto& tab = t.make();
  tab.add();
  tab.edit("a");
  // Shows that both dialogs really opened, without which the unchanged file would prove nothing.
  EXPECT_EQ(t.log->dialogs, 2);
  EXPECT_TRUE(t.statuses.isEmpty());
  EXPECT_EQ(fixtures::read_all(t.path()), before);
  EXPECT_EQ(tab.store.items[0].customer, "An");
  EXPECT_EQ(tab.store.items[0].amount, 100);
}

// Editing and deleting update the view without a status message, while saving packages does
// report.
TEST(CalendarTab, EditSavesOrDeletesAndPackagesReport) {
  calkit::Bench t;
  calkit::write_store(t.path(), {Booking{.id = "a", .day = "2025-03-05", .customer = "An", .gcal_id = "ev1"}});
  t.log->on_dialog = [](QDialog& dlg) {
    auto& d = static_cast<agendum::BookingDialog&>(dlg);
    d.customer->setText("An Nhiên");
    d.mode->button(2)->setChecked(true);
    d.save_btn->click();
  };
  auto& tab = t.make();
  tab.edit("a");
  ASSERT_EQ(tab.store.items.size(), 1u);
  EXPECT_EQ(tab.store.items[0].customer, "An Nhiên");
  // The id must survive an edit, or the booking would lose its link to the existing Google event.
  EXPECT_EQ(tab.store.items[0].gcal_id, "ev1");
  EXPECT_TRUE(t.statuses.isEmpty());
  t.log->on_dialog = [](QDialog& dlg) { static_cast<agendum::BookingDialog&>(dlg).delete_btn->click(); };
  tab.edit("a");
  EXPECT_TRUE(tab.store.items.empty());
  EXPECT_TRUE(tab.grid->items.empty());

  // Closing the packages dialog without saving must stay silent; only an accepted one is reported.
  t.log->on_dialog = [](QDialog& dlg) { dlg.reject(); };
  tab.edit_packages();
  EXPECT_TRUE(t.statuses.isEmpty());
  t.log->on_dialog = [](QDialog& dlg) { static_cast<agendum::PackagesDialog&>(dlg)._save(); };
  tab.edit_packages();
  EXPECT_EQ(t.statuses, QStringList{"Đã lưu gói dịch vụ."});
}

// The problem is known as soon as the tab is built, but the box waits for the event loop, so it
// can't block construction.
TEST(CalendarTab, ADamagedFileIsToldOnce) {
  calkit::Bench t;
  fixtures::write_all(t.path(), "{ not json");
  auto& tab = t.make();
  EXPECT_FALSE(tab.store.problem.isEmpty());
  EXPECT_TRUE(t.log->warnings.isEmpty());
  QCoreApplication::processEvents();
  // A second round, to show that the warning isn't repeated.
  QCoreApplication::processEvents();
  ASSERT_EQ(t.log->warnings.size(), 1);
  EXPECT_TRUE(t.log->warnings[0].startsWith("Lịch làm việc|" + tab.store.problem));
  // The warning must also name the backup, so the user can find the damaged data.
  EXPECT_TRUE(t.log->warnings[0].contains(tab.store.backup));
}
