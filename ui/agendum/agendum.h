#pragma once
// The calendar tab: the month board, the booking and packages dialogs, the
// booking list and the finance page over the studio's schedule store.
// Everything here lives on the GUI thread.
#include "common/prompts.h"
#include "schedule/schedule.h"
#include "support/jsonio.h"

#include <QAbstractSpinBox>
#include <QDate>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimeEdit;

namespace ui::common {
class Worker;
}

namespace agendum {

// Captions of the grid's header row, Monday first.
extern const QStringList WEEKDAYS;

// Every dialog and message box the calendar code opens goes through the
// application's dialog seam.
using Prompts = ui::common::Prompts;

// A whole-đồng amount as a 64-bit value: digits grouped with "." and the
// suffix " đ" whatever the system locale. Typing and stepping stay within
// [minimum, maximum]; a value set by the program outside that range is kept
// and shown as it is until the user edits it.
class MoneySpin : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit MoneySpin(QWidget* parent = nullptr);

  qint64 value() const { return value_; }
  void setValue(qint64 v);
  void setRange(qint64 lo, qint64 hi);
  qint64 minimum() const { return lo_; }
  qint64 maximum() const { return hi_; }
  void setSingleStep(qint64 s) { step_ = s; }
  qint64 singleStep() const { return step_; }
  QString suffix() const { return QStringLiteral(" đ"); }
  bool in_range() const { return value_ >= lo_ && value_ <= hi_; }

  void stepBy(int steps) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;

  // The text shown for an amount.
  static QString text_of(qint64 v);

 signals:
  void valueChanged(qint64 v);

 protected:
  StepEnabled stepEnabled() const override;

 private:
  void typed(const QString& text);
  void show_value();

  qint64 value_ = 0;
  qint64 lo_ = 0;
  qint64 hi_ = 2000000000;
  qint64 step_ = 100000;
};

// A new money spin box: 0 to 2.000.000.000 đ, steps of 100.000.
MoneySpin* _money_spin();

// Lưới tháng vẽ tay: ngày, âm lịch, các lịch (chip màu theo loại).
class MonthGrid : public QWidget {
  Q_OBJECT
 public:
  explicit MonthGrid(QWidget* parent = nullptr);

  void set_month(int y, int m, std::vector<schedule::Booking> items, bool show_lunar);
  // The 42 dates shown, from the Monday on or before the 1st.
  std::vector<QDate> _days() const;

  int year;
  int month;
  std::vector<schedule::Booking> items;
  bool show_lunar = false;
  std::vector<std::pair<QRectF, QString>> _chips;  // hit areas of the last paint
  std::vector<std::pair<QRectF, QDate>> _cells;
  // Today's date; tests fix it.
  std::function<QDate()> today;

 signals:
  void open_booking(const QString& bid);
  void add_on(const QString& day);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

// Adds or edits one booking. `b` is the dialog's own copy; the store is
// written through upsert / remove before the dialog accepts.
class BookingDialog : public QDialog {
  Q_OBJECT
 public:
  BookingDialog(schedule::Store& store, schedule::Booking b, QWidget* parent = nullptr, bool new_ = true,
                Prompts prompts = Prompts());

  schedule::Store& store;
  schedule::Booking b;
  bool deleted = false;
  Prompts prompts;

  QDateEdit* day = nullptr;
  QTimeEdit* t0 = nullptr;
  QTimeEdit* t1 = nullptr;
  QLabel* lunar = nullptr;
  QLineEdit* customer = nullptr;
  QLineEdit* phone = nullptr;
  QLineEdit* link = nullptr;
  QLineEdit* place = nullptr;
  QComboBox* kind = nullptr;
  QComboBox* package = nullptr;
  QComboBox* detail = nullptr;
  MoneySpin* amount = nullptr;
  MoneySpin* paid = nullptr;
  QLabel* owed = nullptr;
  QLineEdit* photographer = nullptr;
  QPlainTextEdit* note = nullptr;
  QCheckBox* done_cb = nullptr;
  QButtonGroup* mode = nullptr;
  QLabel* root = nullptr;
  QPushButton* open_btn = nullptr;   // only when the booking has a folder
  QPushButton* delete_btn = nullptr; // only when editing
  QPushButton* save_btn = nullptr;
  QLabel* warn = nullptr;            // stored values that cannot be shown as they are

 public slots:
  void _lunar();
  void _fill_details();
  void _detail_price();
  void _owed();
  void _pick_root();
  void _delete();
  void _save();

 public:
  std::vector<schedule::PackageItem> _items() const;

 private:
  void open_folder();
  void show_warnings();
  // Stored texts the edits could not show; cleared when the user changes the edit.
  QString bad_day_, bad_start_, bad_end_;
};

// Sửa danh sách gói dịch vụ: mỗi dòng 'Gói | Chi tiết | Giá'.
class PackagesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PackagesDialog(schedule::Store& store, QWidget* parent = nullptr, Prompts prompts = Prompts());

  schedule::Store& store;
  QTableWidget* t = nullptr;
  Prompts prompts;

  void _row(const QString& a, const QString& b, qint64 c);

 public slots:
  void _save();
  void add_row();
  void remove_selected();
};

// The Google Calendar calls of the tab, the real Google client by default.
// sync_bookings and delete_event run on worker threads.
struct Google {
  std::function<bool()> connected;
  std::function<std::pair<int, std::vector<std::string>>(
      std::vector<schedule::Booking>& items, const std::function<void(int, int)>& progress,
      const std::function<bool()>& cancelled)>
      sync_bookings;
  std::function<void(const std::string& gcal_id)> delete_event;

  Google();
};

// What a sync job hands back: the pushed count, the error lines and the copies it worked on.
struct SyncResult {
  int ok = 0;
  std::vector<std::string> errors;
  std::vector<schedule::Booking> work;
};

// What the tab is built with; tests fix the file, today, the prompts, Google and the settings.
struct Seams {
  QString store_path;             // "" → the schedule's DATA_FILE()
  std::function<QDate()> today;   // default: the local date
  Prompts prompts;
  Google google;
  std::function<jsonio::Json()> settings;  // default: the shell's load_settings
};

class CalendarTab : public QWidget {
  Q_OBJECT
 public:
  explicit CalendarTab(QWidget* parent = nullptr);
  explicit CalendarTab(Seams seams, QWidget* parent = nullptr);
  ~CalendarTab() override;

  CalendarTab(const CalendarTab&) = delete;
  CalendarTab& operator=(const CalendarTab&) = delete;

  Seams seams;
  schedule::Store store;
  int y = 0;
  int m = 1;
  std::vector<std::pair<QString, bool>> kind_on;  // KINDS order

  QLabel* lbl = nullptr;
  QButtonGroup* view_btns = nullptr;
  QCheckBox* lunar_cb = nullptr;
  QPushButton* gsync_btn = nullptr;
  QPushButton* export_btn = nullptr;
  QPushButton* add_btn = nullptr;
  QLineEdit* q = nullptr;
  QCheckBox* owed_cb = nullptr;
  std::vector<QCheckBox*> kind_boxes;  // KINDS order
  QLabel* summary = nullptr;
  QStackedWidget* stack = nullptr;
  MonthGrid* grid = nullptr;
  QTableWidget* table = nullptr;
  QGridLayout* fin_cards = nullptr;
  QTableWidget* fin_table = nullptr;

  ui::common::Worker* _gsync = nullptr;            // the latest sync
  std::vector<ui::common::Worker*> _gdel;          // event deletions still running
  QStringList _pending;                            // quiet pushes asked for during a sync
  QPointer<BookingDialog> _editing;                // the edit dialog while it is open

  std::vector<schedule::Booking> visible(const std::vector<schedule::Booking>& items) const;
  QString today_text() const;
  jsonio::Json _gsettings() const;
  void _auto_sync(const QStringList& ids);
  void _auto_delete(const QString& gid);

 public slots:
  void shift(int k);
  void today();
  void _view(int i);
  void refresh();
  void _fill_table(const std::vector<schedule::Booking>& items);
  void _fill_finance(const std::vector<schedule::Booking>& items);
  void add(const QString& day = QString());
  void edit(const QString& bid);
  void edit_packages();
  void sync_google(const QStringList& ids = {}, bool quiet = false);
  void export_ics();

 signals:
  void status(const QString& text);

 private:
  QDate today_date() const;
  void open_row(QTableWidget* t, int row);
  void sync_done(const SyncResult& r, bool quiet);
  void sync_failed(const QString& text, bool quiet);
  void sync_ended();
  bool gcal_auto() const;
  void tell_problem();
};

}  // namespace agendum
