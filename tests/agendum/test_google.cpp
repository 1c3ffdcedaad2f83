// Google Calendar pushes of the calendar tab, the finance page, the calendar file and today's line.
#include "calkit.h"

#include "common/worker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QLabel>
#include <QGridLayout>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using schedule::Booking;

namespace {

// A fake Google whose syncs can be held until released.
struct FakeGoogle {
  // Guards hold, sent, deleted and next_event inside the fake's callbacks, which are meant to be
  // called from worker threads. Tests read sent without the lock, but only after wait_all has seen
  // the workers end.
  std::mutex mx;
  std::condition_variable cv;
  bool hold = false;
  bool connected = true;
  // With failing = 8 and ten bookings, indexes 0 to 7 give an error line and get no id, while
  // indexes 8 and 9 succeed. The index counts within one push, not within the store.
  int failing = 0;  // bookings whose push fails, from the first
  // Grows only when an event is created, not when one is updated, so a test can tell a second
  // creation from an update.
  int next_event = 0;
  // One entry per push, copied before any id is handed out, so an entry shows the ids the bookings
  // arrived with.
  std::vector<std::vector<Booking>> sent;
  QStringList deleted;

  // The callbacks capture the shared pointer, not a raw this, so the fake stays alive as long as
  // any copy of the seam does, even if a worker still holds one.
  agendum::Google seam(const std::shared_ptr<FakeGoogle>& self) {
    agendum::Google g;
    g.connected = [self] { return self->connected; };
    g.sync_bookings = [self](std::vector<Booking>& items, const auto&, const auto&) {
      std::unique_lock lock(self->mx);
      // Blocks the calling worker while hold is set. The wait gives up the mutex, which lets
      // release take it and change the flag.
      self->cv.wait(lock, [&] { return !self->hold; });
      self->sent.push_back(items);
      std::pair<int, std::vector<std::string>> r{0, {}};
      for (size_t i = 0; i < items.size(); ++i) {
        if (static_cast<int>(i) < self->failing) {
          r.second.push_back(QStringLiteral("%1 %2: lỗi").arg(items[i].day, items[i].customer).toStdString());
          continue;
        }
        // A booking that already has an id keeps it, which stands for an update. Only an empty id
        // takes the next number: ev1, then ev2 and so on.
        if (items[i].gcal_id.isEmpty()) items[i].gcal_id = QStringLiteral("ev%1").arg(++self->next_event);
        ++r.first;
      }
      return r;
    };
    g.delete_event = [self](const std::string& id) {
      std::lock_guard lock(self->mx);
      self->deleted << QString::fromStdString(id);
    };
    return g;
  }
  void release() {
    {
      // The flag changes under the mutex, so a worker cannot test it, miss the change and then
      // sleep through the notification. The inner block ends the lock before the waiters are
      // woken.
      std::lock_guard lock(mx);
      hold = false;
    }
    cv.notify_all();
  }
};

struct GBench : calkit::Bench {
  std::shared_ptr<FakeGoogle> google = std::make_shared<FakeGoogle>();
  // Called through this at the moment the tab asks for settings, so a test may replace it after
  // build as well as before.
  std::function<jsonio::Json()> settings = [] { return jsonio::Json::object(); };
  // The order matters: the file is written first so that the new tab can load it, and status is
  // connected last because it needs the tab. An empty list writes no file at all.
  agendum::CalendarTab& build(const std::vector<Booking>& items = {}) {
    if (!items.empty()) calkit::write_store(path(), items);
    agendum::Seams s;
    s.store_path = path();
    const QDate t = today;
    s.today = [t] { return t; };
    s.prompts = calkit::prompts(log);
    s.google = google->seam(google);
    s.settings = [this] { return settings(); };
    tab = std::make_unique<agendum::CalendarTab>(s);
    QObject::connect(tab.get(), &agendum::CalendarTab::status, [this](const QString& x) { statuses << x; });
    return *tab;
  }
  // Runs until neither a sync nor a delete is left. One round is not enough, because handling a
  // finished sync in processEvents can start a follow-up push or a delete, which the next round
  // waits for. A test that holds the fake must release it first, or each wait on the sync runs
  // into its 5000 ms limit.
  void wait_all() {
    for (int i = 0; i < 50; ++i) {
      if (tab->_gsync) tab->_gsync->wait(5000);
      for (auto* w : std::vector<ui::common::Worker*>(tab->_gdel)) w->wait(5000);
      QCoreApplication::processEvents();
      if ((!tab->_gsync || !tab->_gsync->isRunning()) && tab->_gdel.empty()) return;
    }
  }
};

// The cast is unchecked, so this may only be given a BookingDialog. It fills in the name, picks
// mode button 2 and clicks save, so the dialog's own save path runs.
void save_dialog(QDialog& dlg, const QString& name) {
  auto& d = static_cast<agendum::BookingDialog&>(dlg);
  d.customer->setText(name);
  d.mode->button(2)->setChecked(true);
  d.save_btn->click();
}

}  // namespace

// Compares the button with the automatic push after an add. The button ignores gcal_auto and
// answers with a box, even when there is no connection. The automatic push needs a connection,
// stays without a box, and is stopped only by an explicit false: a missing key or a settings call
// that throws counts as on.
TEST(CalendarGoogle, EntryPoints) {
  struct Case {
    const char* name;
    bool connected;
    std::function<jsonio::Json()> settings;
    bool manual;
    bool job;
    QString box;
  };
  const auto off = [] { return jsonio::Json{{"gcal_auto", false}}; };
  const auto broken = []() -> jsonio::Json { throw std::runtime_error("hỏng"); };
  const auto none = [] { return jsonio::Json::object(); };
  const Case cases[] = {
      {"manual, not connected", false, none, true, false,
       "Google Calendar|Chưa kết nối tài khoản Google.\nVào ⚙ Cài đặt → API / Kết nối → “Kết nối Google…”."},
      {"manual, gcal_auto off", true, off, true, true, "Google Calendar|Đã đồng bộ 1/1 lịch."},
      {"after add, not connected", false, none, false, false, ""},
      {"after add, gcal_auto off", true, off, false, false, ""},
      {"after add, key missing", true, none, false, true, ""},
      {"after add, settings failing", true, broken, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GBench t;
    t.google->connected = c.connected;
    t.settings = c.settings;
    t.log->on_dialog = [](QDialog& d) { save_dialog(d, "Hà"); };
    auto& tab = t.build({Booking{.id = "a", .day = "2025-03-01", .customer = "An"}});
    if (c.manual) {
      // Empties only the list in memory; the file still holds "a". This gives the click below an
      // empty store to work on while Google is connected.
      tab.store.items.clear();
      if (c.connected) {
        tab.gsync_btn->click();  // nothing at all with an empty store
        EXPECT_TRUE(t.log->infos.isEmpty() && t.statuses.isEmpty());
      }
      tab.store.items.push_back(Booking{.id = "a", .day = "2025-03-01", .customer = "An"});
      tab.gsync_btn->click();
    } else {
      tab.add();
    }
    // The worker may already be done here, since nothing holds it. The busy text is still expected
    // because no events have been processed since the job began.
    if (c.job) EXPECT_EQ(tab.gsync_btn->text(), "Đang đồng bộ…");
    t.wait_all();
    EXPECT_EQ(t.google->sent.size(), c.job ? 1u : 0u);
    EXPECT_EQ(tab.gsync_btn->text(), "⟳ Đồng bộ Google Calendar");
    EXPECT_TRUE(tab.gsync_btn->isEnabled());
    EXPECT_EQ(t.log->infos, c.box.isEmpty() ? QStringList{} : QStringList{c.box});
    if (c.job) {
      // In the add cases the store holds both An and Hà, yet the count is 1/1: the automatic push
      // carries just the new booking.
      EXPECT_TRUE(t.statuses.contains("Google Calendar: đã đồng bộ 1/1 lịch"));
      // A fresh Store reads the file again, which proves that the ids were saved and not only set
      // in memory.
      for (const Booking& b : schedule::Store(t.path()).items)
        if (b.customer == "Hà" || c.manual) EXPECT_FALSE(b.gcal_id.isEmpty());
    }
  }
}

// Covers both ways of reporting errors. A manual sync opens a box with a limited list of errors
// and puts the totals in the status line; a quiet one puts the error itself in the status line and
// opens no box.
TEST(CalendarGoogle, ManySyncErrorsAndQuietErrors) {
  GBench t;
  std::vector<Booking> items;
  for (int i = 0; i < 10; ++i)
    items.push_back(Booking{.id = QStringLiteral("b%1").arg(i), .day = "2025-03-02", .customer = QStringLiteral("K%1").arg(i)});
  t.google->failing = 8;
  auto& tab = t.build(items);
  tab.sync_google();
  t.wait_all();
  ASSERT_EQ(t.log->infos.size(), 1);
  EXPECT_TRUE(t.log->infos[0].startsWith("Google Calendar|Đã đồng bộ 2/10 lịch.\n\nLỗi:\n2025-03-02 K0: lỗi\n"));
  // Five error lines are followed by a newline and the last is not, so five matches plus one make
  // six of the eight errors. The heading "Lỗi:" does not match, because of its capital letter and
  // colon.
  EXPECT_EQ(t.log->infos[0].count("lỗi\n") + 1, 6 + 0);  // six error lines
  EXPECT_EQ(t.statuses.back(), "Google Calendar: đã đồng bộ 2/10 lịch, 8 lỗi");
  // Only b8 and b9 got through, in that order, so b9 holds the second id.
  EXPECT_EQ(tab.store.items[9].gcal_id, "ev2");

  t.google->failing = 1;
  // Pushes b0 alone, so failing = 1 hits it at index 0. The box count stays at 1 from the first
  // sync.
  tab.sync_google({"b0"}, true);
  t.wait_all();
  EXPECT_EQ(t.log->infos.size(), 1);
  EXPECT_EQ(t.statuses.back(), "Google Calendar lỗi: 2025-03-02 K0: lỗi");
}

// Changes made while a push is held must not be lost or overwritten when its result arrives. They
// wait for one follow-up push, which takes the bookings as they are by then.
TEST(CalendarGoogle, RacesDuringARunningSync) {
  GBench t;
  auto& tab = t.build({Booking{.id = "a", .day = "2025-03-01", .customer = "An"}});
  // Set before the sync starts, so the worker is sure to stop inside the fake and the edits below
  // fall within the running sync.
  t.google->hold = true;
  tab.sync_google();
  // Edited meanwhile: keeps its edits and gets its id; pushed again afterwards with the new values.
  t.log->on_dialog = [](QDialog& d) { save_dialog(d, "An Nhiên"); };
  tab.edit("a");
  // Added then deleted during the sync: its event (made by the follow-up push) is deleted.
  t.log->on_dialog = [](QDialog& d) { save_dialog(d, "Bình"); };
  tab.add("2025-03-02");
  // The new booking's id isn't known to the test, so it is looked up by customer name.
  QString b_id;
  for (const Booking& b : tab.store.items)
    if (b.customer == "Bình") b_id = b.id;
  t.log->on_dialog = [](QDialog& d) { static_cast<agendum::BookingDialog&>(d).delete_btn->click(); };
  tab.edit(b_id);
  t.google->release();
  t.wait_all();
  // Three changes during the held sync lead to one more push, not three.
  ASSERT_EQ(t.google->sent.size(), 2u);
  ASSERT_EQ(t.google->sent[1].size(), 1u);  // only "a": "Bình" is gone by then
  EXPECT_EQ(t.google->sent[1][0].customer, "An Nhiên");
  ASSERT_EQ(tab.store.items.size(), 1u);
  EXPECT_EQ(tab.store.items[0].customer, "An Nhiên");
  EXPECT_EQ(tab.store.items[0].gcal_id, "ev1");
  EXPECT_EQ(schedule::Store(t.path()).items[0].gcal_id, "ev1");
}

// The worker creates events for both bookings, ev1 for a and ev2 for b, although b has left the
// store by then. When the result is merged, ev2 has no booking to belong to and must be removed
// from Google, or it would stay there as an orphan.
TEST(CalendarGoogle, AnEventMadeForABookingDeletedMeanwhileIsDeleted) {
  GBench t;
  auto& tab = t.build({Booking{.id = "a", .day = "2025-03-01", .customer = "An"},
                       Booking{.id = "b", .day = "2025-03-02", .customer = "Bình"}});
  t.google->hold = true;
  tab.sync_google();
  t.log->on_dialog = [](QDialog& d) { static_cast<agendum::BookingDialog&>(d).delete_btn->click(); };
  tab.edit("b");  // no event id yet: nothing to delete now
  EXPECT_TRUE(t.google->deleted.isEmpty());
  t.google->release();
  t.wait_all();
  EXPECT_EQ(t.google->deleted, QStringList{"ev2"});
  ASSERT_EQ(tab.store.items.size(), 1u);
}

// The result arrives while the dialog holds its own booking. If the id did not reach that booking,
// saving would put back an empty id and the next push would create ev2, while deleting would leave
// ev1 behind in Google.
TEST(CalendarGoogle, ASyncEndingWhileTheEditDialogIsOpenGivesItTheId) {
  for (const bool remove : {false, true}) {
    GBench t;
    auto& tab = t.build({Booking{.id = "a", .day = "2025-03-01", .customer = "An"}});
    t.settings = [] { return jsonio::Json{{"gcal_auto", true}}; };
    t.google->hold = true;
    // Quiet mode, so no result box opens on top of the edit dialog.
    tab.sync_google({"a"}, true);
    // Runs while edit is still waiting for its dialog. Releasing the fake and processing events
    // here makes the sync finish inside that call, before anything is saved or deleted.
    t.log->on_dialog = [&](QDialog& dlg) {
      t.google->release();
      t.wait_all();
      auto& d = static_cast<agendum::BookingDialog&>(dlg);
      EXPECT_EQ(d.b.gcal_id, "ev1");
      if (remove)
        d.delete_btn->click();
      else
        save_dialog(d, "An Nhiên");
    };
    tab.edit("a");
    t.wait_all();
    if (remove) {
      EXPECT_EQ(t.google->deleted, QStringList{"ev1"});
    } else {
      EXPECT_EQ(schedule::Store(t.path()).items[0].gcal_id, "ev1");
      EXPECT_EQ(t.google->sent.back()[0].gcal_id, "ev1");  // updated, not made twice
      EXPECT_EQ(t.google->next_event, 1);
    }
  }
}

// The event exists in Google even if its id can't be written to disk, so the id is kept in memory
// and the failure is told in both a box and the status line.
TEST(CalendarGoogle, FailedSaveAfterASyncIsReported) {
  GBench t;
  auto& tab = t.build({Booking{.id = "a", .day = "2025-03-01", .customer = "An"}});
  fixtures::write_all(t.dir.file("blocker"), "x");
  // "blocker" is a regular file, so no file can be created beneath it and saving fails. The path
  // changes after build so that loading still works.
  tab.store.path = t.dir.file("blocker/lich.json");
  tab.sync_google();
  t.wait_all();
  EXPECT_EQ(tab.store.items[0].gcal_id, "ev1");
  ASSERT_EQ(t.log->warnings.size(), 1);
  EXPECT_TRUE(t.log->warnings[0].startsWith("Google Calendar|Không lưu được mã sự kiện Google Calendar:\n"));
  EXPECT_TRUE(t.statuses.back().startsWith("Google Calendar: không lưu được mã sự kiện: "));
}

// The cards count the shown month, while the debtors table spans all months. Neither follows the
// search box, which is set to match nobody.
TEST(CalendarTabFinance, CardsAndDebtors) {
  calkit::Bench t;
  calkit::write_store(t.path(), {
      Booking{.id = "old", .day = "2024-11-02", .customer = "Năm ngoái", .amount = 500000, .done = true},
      Booking{.id = "a", .day = "2025-03-05", .customer = "Hương", .amount = 3500000, .paid = 1000000},
      Booking{.id = "b", .day = "2025-03-06", .customer = "Đức", .kind = "makeup", .amount = 2000000, .paid = 2500000},
      Booking{.id = "x", .day = "2025-1-1", .customer = "Sửa tay", .amount = 10},
  });
  auto& tab = t.make();
  tab.q->setText("không ai");
  tab._view(2);
  // Opening the page a second time must leave eight cards, not add another set.
  tab._view(2);
  QCoreApplication::processEvents();
  ASSERT_EQ(tab.fin_cards->count(), 8);
  // Fetches the widget anew on each call, so the check after shift reads what the layout holds
  // then.
  const auto card = [&](int i) { return static_cast<QLabel*>(tab.fin_cards->itemAt(i)->widget())->text(); };
  EXPECT_TRUE(card(0).contains("Doanh thu tháng") && card(0).contains("5.500.000đ"));
  // Month totals are netted: 5,500,000 due minus 3,500,000 paid is 2,000,000. Đức's overpayment of
  // 500,000 lowers the 2,500,000 that Hương owes.
  EXPECT_TRUE(card(2).contains("Còn phải thu") && card(2).contains("2.000.000đ"));
  EXPECT_TRUE(card(3).contains(">2<"));
  EXPECT_TRUE(card(4).contains("1 lịch · 3.500.000đ"));
  EXPECT_TRUE(card(5).contains("#d6409f"));
  // Đức has overpaid and is left out. The other three owe 500,000, 2,500,000 and 10.
  ASSERT_EQ(tab.fin_table->rowCount(), 3);
  EXPECT_EQ(calkit::cell(tab.fin_table, 0, 0), "Năm ngoái");
  EXPECT_EQ(calkit::cell(tab.fin_table, 0, 1), "02/11/2024");
  EXPECT_EQ(calkit::cell(tab.fin_table, 1, 1), "05/03/2025");
  EXPECT_EQ(calkit::cell(tab.fin_table, 1, 4), "2.500.000đ");
  EXPECT_EQ(tab.fin_table->item(1, 0)->data(Qt::UserRole).toString(), "a");
  // Last in the table, as in text order: "2025-1" sorts after "2025-0".
  EXPECT_EQ(calkit::cell(tab.fin_table, 2, 1), "2025-1-1");  // a hand-edited day, as stored
  tab.shift(1);
  EXPECT_TRUE(card(0).contains("0đ"));
}

// Export covers all months, March and June here, but obeys the debt and search filters.
TEST(CalendarTabExport, WritesTheFileAsBuilt) {
  calkit::Bench t;
  calkit::write_store(t.path(), {Booking{.id = "a", .day = "2025-03-05", .customer = "Nguyễn Thị Hương"},
                                 Booking{.id = "b", .day = "2025-06-06", .customer = "Đức", .amount = 5}});
  auto& tab = t.make();
  t.log->save_answer = t.dir.file("out.ics");
  tab.export_ics();
  ASSERT_EQ(t.log->infos.size(), 1);
  EXPECT_TRUE(t.log->infos[0].startsWith("Lịch làm việc|Đã xuất 2 lịch.\nNhập vào Google Calendar: calendar.google.com"));
  const std::string bytes = fixtures::read_all(t.log->save_answer);
  EXPECT_EQ(bytes.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
  EXPECT_NE(bytes.find("Nguyễn Thị Hương"), std::string::npos);
  // Each newline must have exactly one carriage return before it. A text-mode write on Windows
  // would turn the pair into two returns and a newline.
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n') ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r' && (i < 2 || bytes[i - 2] != '\r'));
  // Leaves only b, which owes 5; a has no amount and so no debt.
  tab.owed_cb->setChecked(true);
  tab.export_ics();
  EXPECT_TRUE(t.log->infos.back().startsWith("Lịch làm việc|Đã xuất 1 lịch."));
  tab.q->setText("không ai");
  tab.export_ics();
  EXPECT_EQ(t.log->infos.back(), "Lịch làm việc|Chưa có lịch nào để xuất.");
  tab.q->clear();
  // An empty answer stands for a cancelled file dialog: neither a message nor a warning may
  // follow.
  t.log->save_answer.clear();
  const int n = static_cast<int>(t.log->infos.size());
  tab.export_ics();
  EXPECT_EQ(t.log->infos.size(), n);
  fixtures::write_all(t.dir.file("blocker"), "x");
  t.log->save_answer = t.dir.file("blocker/out.ics");
  tab.export_ics();
  EXPECT_EQ(t.log->infos.size(), n);
  ASSERT_EQ(t.log->warnings.size(), 1);
  EXPECT_TRUE(t.log->warnings[0].startsWith("Lịch làm việc|Không ghi được tệp lịch “"));
  EXPECT_TRUE(t.log->warnings[0].contains("“out.ics” vào thư mục “" + t.dir.file("blocker") + "”"));
}

// Leaves out finished bookings and other days, and names an unknown kind "Khác". A day without
// open bookings gives an empty string, not a bare "Hôm nay:".
TEST(CalendarTabToday, LineOfOpenBookings) {
  calkit::Bench t;
  calkit::write_store(t.path(), {
      Booking{.id = "a", .day = "2025-03-14", .start = "08:00", .customer = "An"},
      Booking{.id = "b", .day = "2025-03-14", .start = "10:00", .customer = "Xong", .done = true},
      Booking{.id = "c", .day = "2025-03-14", .start = "14:30", .customer = "Bình", .kind = "lạ"},
      Booking{.id = "d", .day = "2025-03-15", .customer = "Mai"},
  });
  auto& tab = t.make();
  EXPECT_EQ(tab.today_text(), "Hôm nay: 08:00 Chụp ảnh An · 14:30 Khác Bình");
  t.today = QDate(2025, 3, 16);
  auto& other = t.make();
  EXPECT_EQ(other.today_text(), "");
}
