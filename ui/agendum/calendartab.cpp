/*
 * Builds the calendar page and keeps its month grid, booking table and finance page in step with
 * the store. A change of month, view or filter ends in refresh(), which reads the bookings of year
 * y and month m from the store and narrows them through visible() for the grid and the table. The
 * summary line and the finance page get the unfiltered month instead, so ticking a filter does not
 * change those sums. Double-clicked table rows go through open_row() to edit(), found again by the
 * booking id kept in the first column.
 */
#include "agendum/agendum.h"

#include "agendum/internal.h"
#include "common/foldrow.h"
#include "common/widgets.h"
#include "common/wraplabel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace agendum {

namespace {

// The number of headers fixes the number of columns, so the code that fills a table must write as
// many cells per row. Editing in place is off, which leaves the double click free to open the
// booking.
QTableWidget* list_table(const QStringList& headers, QWidget* parent) {
  auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  t->setHorizontalHeaderLabels(headers);
  t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->verticalHeader()->hide();
  return t;
}

// Short buttons as wide as their text: the style's 80 px minimum would push
// the top row past a 1280 px screen.
void fit_text(QPushButton* b) {
  // Text width plus 28 px for the padding, but no wider than the style asks for: a 50 px text with
  // an 80 px hint gives 78. The width is fixed at this moment, so a text set later would not widen
  // the button.
  b->setFixedWidth(std::min(b->sizeHint().width(), b->fontMetrics().horizontalAdvance(b->text()) + 28));
}

}  // namespace

CalendarTab::CalendarTab(QWidget* parent) : CalendarTab(Seams(), parent) {}

// The parameter has been moved from by the time the store is built, so the path is read from the
// member; this needs seams to be declared before store in the class. An empty path selects the
// default data file.
CalendarTab::CalendarTab(Seams seams_, QWidget* parent)
    : QWidget(parent),
      seams(std::move(seams_)),
      store(seams.store_path.isEmpty() ? schedule::DATA_FILE() : seams.store_path) {
  // Must come before the first today_date(), which calls the function without checking it. The
  // grid gets its copy further down, after this default is in place.
  if (!seams.today) seams.today = [] { return QDate::currentDate(); };
  const QDate now = today_date();
  y = now.year();
  m = now.month();
  // One entry per kind in the order of KINDS(). The filter boxes below write to it by the same
  // index, so the two orders must stay equal.
  for (const schedule::Kind& k : schedule::KINDS()) kind_on.emplace_back(k.key, true);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(6, 6, 6, 6);

  // Top row: on a narrow screen the action buttons move to a second line.
  auto* top_row = new ui::common::FoldRow(this);
  QHBoxLayout* top = top_row->first();
  auto* title = new QLabel(QStringLiteral("Lịch làm việc"), this);
  title->setStyleSheet(QStringLiteral("font-size:15pt;font-weight:700"));
  top->addWidget(title);
  top->addSpacing(16);
  auto* prev = new QPushButton(QStringLiteral("‹"), this);
  prev->setFixedWidth(34);
  top->addWidget(prev);
  lbl = new QLabel(this);
  lbl->setStyleSheet(QStringLiteral("font-size:12pt;font-weight:600;padding:0 8px"));
  top->addWidget(lbl);
  auto* next = new QPushButton(QStringLiteral("›"), this);
  next->setFixedWidth(34);
  top->addWidget(next);
  auto* today_btn = new QPushButton(QStringLiteral("Hôm nay"), this);
  fit_text(today_btn);
  top->addWidget(today_btn);
  top->addSpacing(10);
  // A button group is exclusive by default, so choosing one view releases the other two.
  view_btns = new QButtonGroup(this);
  // The order here is the order of the pages in the stack: a button's id is handed to _view() as
  // the page index, and refresh() tests for 1 (table) and 2 (finance).
  const QString views[] = {QStringLiteral("▦ Bảng"), QStringLiteral("☰ Danh sách"), QStringLiteral("đ Tài chính")};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QPushButton(views[i], this);
    b->setCheckable(true);
    b->setChecked(i == 0);
    fit_text(b);
    view_btns->addButton(b, i);
    top->addWidget(b);
  }
  lunar_cb = new QCheckBox(QStringLiteral("Âm lịch"), this);
  top->addWidget(lunar_cb);
  top->addStretch(1);
  // The same pointer now means the second half of the row; the leading stretch pushes these
  // buttons to the right.
  top = top_row->second();
  top->addStretch(1);
  auto* packages_btn = new QPushButton(QStringLiteral("Gói dịch vụ…"), this);
  top->addWidget(packages_btn);
  gsync_btn = new QPushButton(QStringLiteral("⟳ Đồng bộ Google Calendar"), this);
  gsync_btn->setToolTip(
      QStringLiteral("Đẩy toàn bộ lịch chụp lên Google Calendar của tài khoản đã kết nối (Cài đặt → API / Kết nối)"));
  top->addWidget(gsync_btn);
  export_btn = new QPushButton(QStringLiteral("Xuất lịch (.ics)…"), this);
  export_btn->setToolTip(QStringLiteral("Xuất lịch ra file .ics để nhập vào Google Calendar / lịch điện thoại"));
  top->addWidget(export_btn);
  add_btn = new QPushButton(QStringLiteral("+ Thêm lịch"), this);
  add_btn->setObjectName(QStringLiteral("primary"));
  top->addWidget(add_btn);
  v->addWidget(top_row);

  // Filter row: on a narrow screen the summary goes to a line of its own.
  auto* filter_row = new ui::common::FoldRow(this);
  QHBoxLayout* filters = filter_row->first();
  filters->addWidget(new QLabel(QStringLiteral("Tìm"), this));
  q = new QLineEdit(this);
  q->setPlaceholderText(QStringLiteral("tên khách, SĐT, địa điểm, thợ…"));
  q->setFixedWidth(240);
  filters->addWidget(q);
  filters->addSpacing(8);
  for (size_t i = 0; i < schedule::KINDS().size(); ++i) {
    const schedule::Kind& k = schedule::KINDS()[i];
    auto* cb = new QCheckBox(QStringLiteral("● ") + k.label, this);
    // Ticked before the signal is connected, so refresh() does not run while the summary and the
    // views are still to be built.
    cb->setChecked(true);
    cb->setStyleSheet(QStringLiteral("QCheckBox{color:%1;font-weight:600}").arg(k.color));
    // The index is captured by value, as the loop variable is gone when the box is toggled.
    connect(cb, &QCheckBox::toggled, this, [this, i](bool on) {
      kind_on[i].second = on;
      refresh();
    });
    kind_boxes.push_back(cb);
    filters->addWidget(cb);
  }
  owed_cb = new QCheckBox(QStringLiteral("Còn thiếu tiền"), this);
  filters->addWidget(owed_cb);
  filters->addStretch(1);
  // One line whatever it says, as wide as a month of nine-digit sums, so the
  // row folds by the window's width alone and the grid never moves with the
  // figures; a longer line is shortened (the whole line is its tooltip).
  summary = new ui::common::ElideLabel(QString(), this);
  summary->setStyleSheet(QStringLiteral("color:#9a978f"));
  summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The font of a style is applied when a widget is polished, normally at its first show. Forcing
  // it here makes the width below be measured with the font that is drawn.
  summary->ensurePolished();
  summary->setMinimumWidth(summary->fontMetrics().horizontalAdvance(
      QStringLiteral("99 lịch · doanh thu 999.999.999đ · đã thu 999.999.999đ · còn thiếu 999.999.999đ")));
  filters = filter_row->second();
  filters->addStretch(1);
  filters->addWidget(summary);
  v->addWidget(filter_row);

  // Views.
  stack = new QStackedWidget(this);
  grid = new MonthGrid;
  // The grid marks the current day from the same date source that the tab uses for its own today
  // button.
  grid->today = seams.today;
  stack->addWidget(grid);
  // Nine columns, matched by position with the texts in _fill_table(); moving one means moving
  // both, and the coloured columns 4 and 8 as well.
  table = list_table({QStringLiteral("Ngày"), QStringLiteral("Giờ"), QStringLiteral("Khách hàng"), QStringLiteral("SĐT"),
                      QStringLiteral("Sự kiện"), QStringLiteral("Địa điểm"), QStringLiteral("Gói"),
                      QStringLiteral("Tổng / Đã thu"), QStringLiteral("Còn thiếu")},
                     this);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  stack->addWidget(table);
  auto* fin = new QWidget;
  auto* fv = new QVBoxLayout(fin);
  // Stays empty here; _fill_finance() clears and refills it whenever the finance page is
  // refreshed.
  fin_cards = new QGridLayout;
  fv->addLayout(fin_cards);
  fv->addWidget(new QLabel(QStringLiteral("Khách còn thiếu tiền (mọi tháng)"), fin));
  fin_table = list_table({QStringLiteral("Khách hàng"), QStringLiteral("Ngày"), QStringLiteral("Tổng"),
                          QStringLiteral("Đã thu"), QStringLiteral("Còn thiếu")},
                         fin);
  fv->addWidget(fin_table, 1);
  stack->addWidget(fin);
  v->addWidget(stack, 1);
  v->addWidget(ui::common::hint(
      QStringLiteral("Bấm đúp vào một ngày để thêm lịch · bấm vào lịch để sửa · “•nợ” = khách còn thiếu tiền."), this));

  connect(prev, &QPushButton::clicked, this, [this] { shift(-1); });
  connect(next, &QPushButton::clicked, this, [this] { shift(1); });
  connect(today_btn, &QPushButton::clicked, this, &CalendarTab::today);
  connect(view_btns, &QButtonGroup::idClicked, this, &CalendarTab::_view);
  connect(lunar_cb, &QCheckBox::toggled, this, [this] { refresh(); });
  connect(packages_btn, &QPushButton::clicked, this, &CalendarTab::edit_packages);
  // An empty id list means every booking in the store, and false lets the sync report through
  // dialogs instead of the status line alone.
  connect(gsync_btn, &QPushButton::clicked, this, [this] { sync_google({}, false); });
  connect(export_btn, &QPushButton::clicked, this, &CalendarTab::export_ics);
  connect(add_btn, &QPushButton::clicked, this, [this] { add(); });
  connect(q, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(owed_cb, &QCheckBox::toggled, this, [this] { refresh(); });
  connect(grid, &MonthGrid::open_booking, this, &CalendarTab::edit);
  connect(grid, &MonthGrid::add_on, this, [this](const QString& d) { add(d); });
  connect(table, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { open_row(table, r); });
  connect(fin_table, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { open_row(fin_table, r); });

  // Comes last because it touches the label, the filters, the summary and the views, which must
  // all exist by now.
  refresh();
  // Deferred to the event loop, so the warning does not open a dialog from inside the constructor.
  if (!store.problem.isEmpty()) QTimer::singleShot(0, this, &CalendarTab::tell_problem);
}

QDate CalendarTab::today_date() const { return seams.today(); }

void CalendarTab::tell_problem() {
  QString text = store.problem;
  if (!store.backup.isEmpty())
    text += QStringLiteral("\nTệp cũ sẽ được giữ lại ở “%1” trước lần lưu tới.").arg(store.backup);
  seams.prompts.warning(window(), QStringLiteral("Lịch làm việc"), text);
}

// Copies the bookings that pass the kind boxes, the search text and, when ticked, the owed filter,
// in their given order. The export uses it on the whole store, so it must not assume a single
// month.
std::vector<schedule::Booking> CalendarTab::visible(const std::vector<schedule::Booking>& items) const {
  const QString text = q->text();
  const bool owed_only = owed_cb->isChecked();
  std::vector<schedule::Booking> out;
  for (const schedule::Booking& b : items) {
    // A kind that is not in KINDS() matches no entry and stays shown; otherwise such a booking
    // could not be brought back by any box.
    bool kind_shown = true;
    for (const auto& [key, on] : kind_on)
      if (key == b.kind) kind_shown = on;
    if (!kind_shown || !b.matches(text)) continue;
    if (owed_only && b.owed() <= 0) continue;
    out.push_back(b);
  }
  return out;
}

// Moves by k months, counting from zero so that the division carries into the year. December plus
// one: t0 is 12, giving quotient 1 and remainder 0, so January of the next year.
void CalendarTab::shift(int k) {
  const int t = m + k;
  const int t0 = t - 1;
  int q12 = t0 / 12, r12 = t0 % 12;
  // C++ division rounds towards zero, so a negative remainder has to be brought back into 0 to 11.
  // January minus one: t0 is -1, quotient 0 and remainder -1 become -1 and 11, so December of the
  // year before.
  if (r12 < 0) {
    r12 += 12;
    q12 -= 1;
  }
  y += q12;
  m = r12 + 1;
  refresh();
}

void CalendarTab::today() {
  const QDate now = today_date();
  y = now.year();
  m = now.month();
  refresh();
}

void CalendarTab::_view(int i) {
  // The page is switched first, because refresh() fills the table or the finance page only when it
  // is the current one.
  stack->setCurrentIndex(i);
  refresh();
}

// Redraws everything from the store and the present state of the filters, so callers change y, m
// or a filter and then call this.
void CalendarTab::refresh() {
  lbl->setText(QStringLiteral("Tháng %1 · %2").arg(m).arg(y));
  const std::vector<schedule::Booking> month_list = store.in_month(y, m);
  std::vector<schedule::Booking> shown = visible(month_list);
  const int page = stack->currentIndex();
  // Must run before the grid call below, which moves the list away.
  if (page == 1) _fill_table(shown);
  grid->set_month(y, m, std::move(shown), lunar_cb->isChecked());
  // Hand-edited files may hold any amounts; the sums saturate instead of wrapping.
  qint64 total = 0, paid = 0;
  for (const schedule::Booking& b : month_list) {
    // An overflow can only go in the direction of the number being added, so its sign picks the
    // limit: 10 added to INT64_MAX - 5 gives INT64_MAX.
    if (__builtin_add_overflow(total, b.amount, &total)) total = b.amount > 0 ? INT64_MAX : INT64_MIN;
    if (__builtin_add_overflow(paid, b.paid, &paid)) paid = b.paid > 0 ? INT64_MAX : INT64_MIN;
  }
  qint64 rest = 0;
  // Paid sums at or above the total leave the rest at 0. With total above paid the subtraction can
  // overflow only when paid is negative, and then only upwards, hence the one limit.
  if (total > paid && __builtin_sub_overflow(total, paid, &rest)) rest = INT64_MAX;
  summary->setText(QStringLiteral("%1 lịch · doanh thu %2 · đã thu %3 · còn thiếu %4")
                       .arg(month_list.size())
                       .arg(schedule::money(total), schedule::money(paid), schedule::money(rest)));
  if (page == 2) _fill_finance(month_list);
}

QString detail::day_text(const schedule::Booking& b) {
  // One unreadable day must not stop the filling of a whole table, so the error ends here.
  try {
    return b.d().toString(QStringLiteral("dd/MM/yyyy"));
  } catch (const std::exception&) {
    return b.day;  // a hand-edited day is shown as stored
  }
}

void CalendarTab::_fill_table(const std::vector<schedule::Booking>& items) {
  // Dropping all rows also deletes their items, so each fill starts from nothing.
  table->setRowCount(0);
  for (const schedule::Booking& b : items) {
    const int r = table->rowCount();
    table->insertRow(r);
    QStringList pack;
    if (!b.package.isEmpty()) pack << b.package;
    if (!b.detail.isEmpty()) pack << b.detail;
    const qint64 owed = b.owed();
    const QString texts[9] = {
        detail::day_text(b) + (b.done ? QStringLiteral("  ✓") : QString()),
        b.start + QStringLiteral("–") + b.end,
        b.customer,
        b.phone,
        b.kind_name(),
        b.place,
        pack.join(QStringLiteral(" · ")),
        schedule::money(b.amount) + QStringLiteral(" / ") + schedule::money(b.paid),
        owed > 0 ? schedule::money(owed) : QStringLiteral("—"),
    };
    for (int c = 0; c < 9; ++c) {
      auto* it = new QTableWidgetItem(texts[c]);
      // Column 4 carries the colour of the booking's kind; column 8 turns red only when money is
      // owed, and otherwise shows a dash.
      if (c == 4) it->setForeground(QColor(b.color()));
      if (c == 8 && owed > 0) it->setForeground(QColor("#e5484d"));
      table->setItem(r, c, it);
    }
    // open_row() reads the id back from here. It is set after the loop because the cell has no
    // item before that.
    table->item(r, 0)->setData(Qt::UserRole, b.id);
  }
}

// Serves both tables, which is why each of them keeps the id in column 0 under Qt::UserRole. A row
// without an item there is ignored.
void CalendarTab::open_row(QTableWidget* t, int row) {
  const QTableWidgetItem* it = t->item(row, 0);
  if (!it) return;
  edit(it->data(Qt::UserRole).toString());
}

}  // namespace agendum
