// The booking dialog: its form, package choice, money spin boxes and saving.
#include "calkit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include <gtest/gtest.h>

using agendum::BookingDialog;
using schedule::Booking;

namespace {

// Opens dialogs on the bench's own store, which the tests read back after a save or delete.
// Declare the bench before its dialogs, so that the store is destroyed after them.
struct DialogBench : calkit::StoreBench {
  std::unique_ptr<BookingDialog> open(const Booking& b, bool new_ = true) {
    return std::make_unique<BookingDialog>(store, b, nullptr, new_, calkit::prompts(log));
  }
};

// The amount differs on purpose from the 1.500.000 price of its detail item, so a dialog that
// copied the price on opening would be noticed. With 500.000 paid, 1.300.000 is still owed.
Booking sample() {
  return Booking{.id = "0000000abc",
                 .day = "2025-03-05",
                 .start = "09:00",
                 .end = "11:30",
                 .customer = "Nguyễn Thị Hương",
                 .kind = "makeup",
                 .package = "Makeup",
                 .detail = "Makeup cô dâu",
                 .amount = 1800000,
                 .paid = 500000};
}

}  // namespace

// Opens a stored booking and then a new one, because the title and the delete button depend on the
// new_ flag. The second has no amount and an unknown kind, which covers the fallbacks.
TEST(BookingDialog, FormShowsTheBookingAndNeverChangesTheAmount) {
  DialogBench t;
  auto d = t.open(sample(), false);
  EXPECT_EQ(d->windowTitle(), "Sửa lịch chụp");
  EXPECT_EQ(d->day->date(), QDate(2025, 3, 5));
  EXPECT_EQ(d->t1->time(), QTime(11, 30));
  EXPECT_EQ(d->kind->currentData().toString(), "makeup");
  EXPECT_EQ(d->package->currentText(), "Makeup");
  EXPECT_EQ(d->detail->currentText(), "Makeup cô dâu");
  EXPECT_EQ(d->amount->value(), 1800000);  // not the item's 1.500.000
  EXPECT_EQ(d->detail->count(), 3);        // "", then the two Makeup items
  EXPECT_TRUE(d->lunar->text().startsWith("  Âm lịch 6/2/2025"));
  EXPECT_TRUE(d->owed->text().contains("1.300.000đ"));
  // This colour goes with money still owed; the second dialog, owing nothing, shows the other one.
  EXPECT_TRUE(d->owed->text().contains("#e5484d"));
  EXPECT_NE(d->delete_btn, nullptr);
  // The booking has no folder, so there is no button to open one.
  EXPECT_EQ(d->open_btn, nullptr);
  EXPECT_EQ(d->root->text(), "Chưa chọn thư mục gốc");
  EXPECT_TRUE(d->mode->button(0)->isChecked());
  EXPECT_TRUE(d->warn->isHidden());

  auto n = t.open(Booking{.day = "2025-03-05", .kind = "nope"});
  EXPECT_EQ(n->windowTitle(), "Thêm lịch chụp");
  EXPECT_EQ(n->delete_btn, nullptr);
  // A kind the combo box does not know falls back to the first entry.
  EXPECT_EQ(n->kind->currentIndex(), 0);
  EXPECT_TRUE(n->owed->text().contains("0đ"));
  EXPECT_TRUE(n->owed->text().contains("#30a46c"));
}

// First follows the detail list while the package name is typed, then chooses details and watches
// the amount. The added package supplies one free and one priced item.
TEST(BookingDialog, ChosenDetailCopiesItsPriceTypedPackageFillsDetails) {
  DialogBench t;
  schedule::Package extra{"Gói lạ", {{"Miễn phí", 0}, {"Có giá", 700000}}};
  auto groups = schedule::read_packages(t.store.packages);
  groups.push_back(extra);
  t.store.packages = schedule::packages_json(groups);
  auto d = t.open(Booking{.day = "2025-03-05", .amount = 100000});

  // An unfinished name matches no package, so only the empty entry remains in the detail list.
  d->package->setEditText("Makeu");
  EXPECT_EQ(d->detail->count(), 1);
  d->detail->setEditText("tự ghi");
  d->package->setEditText("Makeup");
  EXPECT_EQ(d->detail->count(), 3);
  // Refilling the list must not wipe a detail that the user typed.
  EXPECT_EQ(d->detail->currentText(), "tự ghi");

  struct Case {
    QString package;
    int index;
    qint64 amount;
  };
  // The rows depend on their order, as all of them act on one dialog. The first raises the amount
  // from 100000 to 2500000, and the next two must leave that value alone.
  const Case cases[] = {
      {"Makeup", 2, 2500000},   // "Makeup + làm tóc"
      {"Makeup", 0, 2500000},   // the empty entry copies nothing
      {"Gói lạ", 1, 2500000},   // price 0 copies nothing
      {"Gói lạ", 2, 700000},
  };
  for (const Case& c : cases) {
    d->package->setEditText(c.package);
    d->detail->setCurrentIndex(c.index);
    // Qt emits activated only for a choice made by the user, so setting the index from code needs
    // the signal sent by hand.
    emit d->detail->activated(c.index);
    EXPECT_EQ(d->amount->value(), c.amount) << c.package.toStdString() << c.index;
  }
  EXPECT_EQ(d->paid->value(), 0);
}

// Runs the same new booking through each way a save can end. Every row gets its own bench, so
// neither the log nor a broken store carries over to the next.
TEST(BookingDialog, SavesAsATable) {
  struct Case {
    const char* name;
    std::function<void(DialogBench&, BookingDialog&)> setup;
    bool accepted;
    QString message;  // prefix of the one box shown, "" for none
    bool stored;
  };
  // Setup runs after the name and place are filled in, so a row changes only what it needs to fail
  // or pass.
  const Case cases[] = {
      {"empty name", [](DialogBench&, BookingDialog& d) { d.customer->setText("   "); }, false,
       "Lịch chụp|Nhập tên khách hàng.", false},
      {"end equals start", [](DialogBench&, BookingDialog& d) { d.t1->setTime(d.t0->time()); }, false,
       "Lịch chụp|Giờ kết thúc phải sau giờ bắt đầu.", false},
      {"folder due without root", [](DialogBench&, BookingDialog& d) { d.mode->button(1)->setChecked(true); },
       false, "Lịch chụp|Chọn thư mục gốc để tự tạo thư mục khách (hoặc chọn “Tắt”).", false},
      {"folder failing",
       [](DialogBench& t, BookingDialog& d) {
         // A plain file as root makes creating the folder fail. The booking is still stored and
         // the dialog accepted, with a warning and an empty folder field.
         fixtures::write_all(t.dir.file("a_file"), "x");
         t.store.root_folder = t.dir.file("a_file");
         d.mode->button(1)->setChecked(true);
       },
       true, "Lịch chụp|Không tạo được thư mục:\n", true},
      {"upsert failing",
       [](DialogBench& t, BookingDialog& d) {
         // The path is broken after the dialog opened, so only the write fails. Button 2 saves
         // without a root folder, as the last row shows, which keeps the folder check from
         // refusing first.
         t.break_saving();
         d.mode->button(2)->setChecked(true);
       },
       false, "Lịch chụp|Không lưu được lịch:\n", false},
      {"saved", [](DialogBench&, BookingDialog& d) { d.mode->button(2)->setChecked(true); }, true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogBench t;
    auto d = t.open(Booking{.id = "00000000aa", .day = "2025-03-05", .kind = "chup"});
    d->customer->setText("  Trần Văn Đức ");
    d->place->setText(" Hồ Gươm ");
    c.setup(t, *d);
    d->save_btn->click();
    EXPECT_EQ(d->result() == QDialog::Accepted, c.accepted);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(t.log->warnings.isEmpty() && t.log->infos.isEmpty());
    } else {
      // Both kinds of box are joined, so the row fixes the text and that exactly one box appeared,
      // not which kind it was.
      const QStringList all = t.log->warnings + t.log->infos;
      ASSERT_EQ(all.size(), 1);
      EXPECT_TRUE(all[0].startsWith(c.message)) << all[0].toStdString();
    }
    EXPECT_EQ(t.store.items.size(), c.stored ? 1u : 0u);
    if (c.stored) {
      // The name and place were typed with spaces around them, which saving must strip.
      EXPECT_EQ(t.store.items[0].customer, "Trần Văn Đức");
      EXPECT_EQ(t.store.items[0].place, "Hồ Gươm");
      EXPECT_EQ(t.store.items[0].folder, "");
      // A new store reads the file again, which proves that the booking reached the disk and not
      // just memory.
      EXPECT_EQ(schedule::Store(t.store.path).items.size(), 1u);
    }
  }
}

// Saves with a root set and the folder choice untouched, then uses the stored folder from a
// reopened dialog.
TEST(BookingDialog, FolderIsMadeOnceUnderTheRoot) {
  DialogBench t;
  t.store.root_folder = t.dir.file("root");
  auto d = t.open(Booking{.day = "2025-03-05", .customer = "Lê Văn Ánh", .kind = "chup"});
  d->save_btn->click();
  ASSERT_EQ(d->result(), QDialog::Accepted);
  ASSERT_EQ(t.store.items.size(), 1u);
  EXPECT_TRUE(QFileInfo(t.store.items[0].folder).isDir());
  EXPECT_TRUE(t.store.items[0].folder.contains("Lê Văn Ánh"));
  auto again = t.open(t.store.items[0], false);
  ASSERT_NE(again->open_btn, nullptr);
  again->open_btn->click();
  ASSERT_EQ(t.log->opened.size(), 1);
  // A folder path that no longer exists still gets its button, but clicking it must open nothing,
  // so the count stays at 1.
  auto gone = t.open(Booking{.day = "2025-03-05", .folder = t.dir.file("missing")}, false);
  gone->open_btn->click();
  EXPECT_EQ(t.log->opened.size(), 1);
}

// Clicks delete three times on one dialog: refused by the user, failing on disk, then succeeding.
// The first two must leave the dialog usable and both bookings in the store.
TEST(BookingDialog, DeleteAsksNamingKhachAndAFailedDeleteKeepsTheBooking) {
  DialogBench t;
  // The customer is left empty, so the question falls back to the general word “khách” in place of
  // a name.
  const Booking b{.id = "00000000bb", .day = "2025-03-05"};
  t.store.upsert(b);
  t.store.upsert(Booking{.id = "00000000cc", .day = "2025-03-06", .customer = "Khác"});

  t.log->question_answer = false;
  auto d = t.open(b, false);
  d->delete_btn->click();
  ASSERT_EQ(t.log->questions.size(), 1);
  EXPECT_EQ(t.log->questions[0],
            "Xoá lịch|Xoá lịch của khách?\n(Thư mục ảnh của khách, nếu có, vẫn được giữ nguyên.)");
  EXPECT_FALSE(d->deleted);
  EXPECT_EQ(t.store.items.size(), 2u);

  t.log->question_answer = true;
  // The working path is kept here because break_saving overwrites it, and the third click needs it
  // back.
  const QString good = t.store.path;
  t.break_saving();
  d->delete_btn->click();
  EXPECT_FALSE(d->deleted);
  EXPECT_NE(d->result(), QDialog::Accepted);
  ASSERT_EQ(t.log->warnings.size(), 1);
  EXPECT_TRUE(t.log->warnings[0].startsWith("Lịch chụp|Không xoá được lịch:\n"));
  // The failed save must also leave the list in memory whole, or it would no longer match the
  // file.
  EXPECT_EQ(t.store.items.size(), 2u);

  t.store.path = good;
  d->delete_btn->click();
  EXPECT_TRUE(d->deleted);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  ASSERT_EQ(t.store.items.size(), 1u);
  // Read from the file again: the other booking is the one left.
  EXPECT_EQ(schedule::Store(good).items.size(), 1u);
}

// Covers an amount above the spin box's maximum, then a day and a start time that cannot be
// parsed. The first is saved unchanged; the others block saving until the user sets them.
TEST(BookingDialog, StoredValuesItCannotShowAreKeptOrRefused) {
  DialogBench t;
  // An amount beyond the spin box's range stays as stored unless edited.
  auto d = t.open(Booking{.day = "2025-03-05", .customer = "An", .kind = "khac", .amount = 3000000000LL,
                          .paid = 5});
  // 3000000000 lies above the 2000000000 limit and above what a 32-bit int holds, so clamping or
  // narrowing would show here.
  EXPECT_EQ(d->amount->value(), 3000000000LL);
  EXPECT_FALSE(d->warn->isHidden());
  EXPECT_TRUE(d->warn->text().contains("3.000.000.000đ"));
  d->save_btn->click();
  ASSERT_EQ(t.store.items.size(), 1u);
  EXPECT_EQ(t.store.items[0].amount, 3000000000LL);

  // A day that does not parse is refused until the date is chosen again.
  auto bad = t.open(Booking{.day = "2025-02-30", .start = "8h", .customer = "Bình", .kind = "khac"}, false);
  EXPECT_TRUE(bad->warn->text().contains("“2025-02-30”"));
  EXPECT_TRUE(bad->warn->text().contains("“8h”"));
  // Day and time are both unreadable, but one click reports only the day. The time comes up on the
  // next save, once the day is mended, so the log grows by one warning each time.
  bad->save_btn->click();
  ASSERT_EQ(t.log->warnings.size(), 1);
  EXPECT_EQ(t.log->warnings[0], "Lịch chụp|Ngày đã lưu “2025-02-30” không đọc được, hãy chọn lại ngày.");
  bad->day->setDate(QDate(2025, 2, 28));
  bad->save_btn->click();
  ASSERT_EQ(t.log->warnings.size(), 2);
  EXPECT_EQ(t.log->warnings[1], "Lịch chụp|Giờ đã lưu “8h” không đọc được, hãy chọn lại giờ.");
  bad->t0->setTime(QTime(8, 0));
  bad->save_btn->click();
  EXPECT_EQ(bad->result(), QDialog::Accepted);
  // With both fields set again, nothing is left to warn about.
  EXPECT_TRUE(bad->warn->isHidden());
}

// Checks the limits, the stepping and the text format, including steps that would pass either end
// of the range.
TEST(MoneySpin, StepsTypesAndGroupsWithDots) {
  // The widget has no parent here, so the unique_ptr has to delete it.
  std::unique_ptr<agendum::MoneySpin> s(agendum::_money_spin());
  EXPECT_EQ(s->minimum(), 0);
  EXPECT_EQ(s->maximum(), 2000000000);
  EXPECT_EQ(s->singleStep(), 100000);
  s->setValue(3500000);
  EXPECT_EQ(s->text(), "3.500.000 đ");
  s->stepBy(1);
  EXPECT_EQ(s->value(), 3600000);
  s->setValue(50000);
  // A full step down from 50000 would give -50000; the value stops at 0.
  s->stepBy(-1);
  EXPECT_EQ(s->value(), 0);
  s->setValue(1999950000);
  // 1999950000 plus a step of 100000 would be 2000050000, so the value stops at the maximum.
  s->stepBy(1);
  EXPECT_EQ(s->value(), 2000000000);
  QString text = "2.000.000.001 đ";
  int pos = 0;
  // One above the maximum is Invalid and not merely Intermediate, so the keystroke that would lead
  // there is refused.
  EXPECT_EQ(s->validate(text, pos), QValidator::Invalid);
  text = "12a";
  EXPECT_EQ(s->validate(text, pos), QValidator::Invalid);
  text = "1.250.000 đ";
  // The dots and the suffix are accepted on input, so text in the displayed form can be edited in
  // place.
  EXPECT_EQ(s->validate(text, pos), QValidator::Acceptable);
  EXPECT_EQ(agendum::MoneySpin::text_of(0), "0 đ");
}
