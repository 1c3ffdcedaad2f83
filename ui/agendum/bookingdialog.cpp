/*
 * Builds the form for one booking, checks what the user entered and writes the result to the
 * schedule store. The constructor fills the edits from the dialog's own copy `b` and only then
 * connects their signals, which keep the lunar date, the package details, the debt and the
 * warnings current. Saving copies the edits back into `b`, may create the customer's folder and
 * then calls upsert; deleting calls remove. Both restore the store's list in memory if the write
 * throws, and the dialog accepts only after the write went through.
 */
#include "agendum/agendum.h"

#include "common/columns.h"
#include "common/fit.h"
#include "common/guard.h"
#include "common/widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace agendum {

namespace {

const QString TITLE = QStringLiteral("Lịch chụp");
// Only used in the warning text, so it must equal the upper limit the money spin boxes start with,
// otherwise the message names a wrong range.
constexpr qint64 MONEY_MAX = 2000000000;

// The format is set before the text, so a folder path or stored value that looks like markup is
// shown literally instead of being detected as rich text.
QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  return l;
}

QLineEdit* line(const QString& text, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setText(text);
  return e;
}

}  // namespace

// The store is held by reference and must outlive the dialog, while the booking is a copy that a
// cancel simply drops. `new_` changes only the title and whether a delete button exists; saving
// takes the same path in both cases.
BookingDialog::BookingDialog(schedule::Store& store_, schedule::Booking b_, QWidget* parent, bool new_,
                             Prompts prompts_)
    : QDialog(parent), store(store_), b(std::move(b_)), prompts(std::move(prompts_)) {
  setWindowTitle(new_ ? QStringLiteral("Thêm lịch chụp") : QStringLiteral("Sửa lịch chụp"));
  setMinimumWidth(560);
  // The form scrolls on a short screen; the buttons stay below it.
  auto* outer = new QVBoxLayout(this);
  auto* body = new QWidget(this);
  auto* form = new QFormLayout(body);
  form->setContentsMargins(0, 0, 0, 0);
  form->setVerticalSpacing(8);

  // 1: day and times, lunar date.
  day = new QDateEdit(this);
  day->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  day->setCalendarPopup(true);
  t0 = new QTimeEdit(this);
  t1 = new QTimeEdit(this);
  t0->setDisplayFormat(QStringLiteral("HH:mm"));
  t1->setDisplayFormat(QStringLiteral("HH:mm"));
  // Text that does not parse leaves the edit at its default and is remembered in the matching bad_
  // member, which blocks saving until the user changes that edit. An empty stored value is
  // remembered as a single space, because an empty member means there is no problem; the space is
  // trimmed off again wherever the text is shown.
  const QDate d = QDate::fromString(b.day, QStringLiteral("yyyy-MM-dd"));
  if (d.isValid()) day->setDate(d); else bad_day_ = b.day.isEmpty() ? QStringLiteral(" ") : b.day;
  const QTime s = QTime::fromString(b.start, QStringLiteral("HH:mm"));
  if (s.isValid()) t0->setTime(s); else bad_start_ = b.start.isEmpty() ? QStringLiteral(" ") : b.start;
  const QTime e = QTime::fromString(b.end, QStringLiteral("HH:mm"));
  if (e.isValid()) t1->setTime(e); else bad_end_ = b.end.isEmpty() ? QStringLiteral(" ") : b.end;
  lunar = new QLabel(this);
  lunar->setStyleSheet(QStringLiteral("color:#9a978f"));
  auto* row1 = new QHBoxLayout;
  row1->addWidget(day);
  row1->addWidget(plain_label(QStringLiteral("từ"), this));
  row1->addWidget(t0);
  row1->addWidget(plain_label(QStringLiteral("đến"), this));
  row1->addWidget(t1);
  row1->addWidget(lunar, 1);
  form->addRow(QStringLiteral("Ngày · giờ chụp"), row1);
  // Connected after the stored values are set, since loading them would otherwise clear the bad_
  // members as if the user had edited. The handlers also reach show_warnings, which writes to
  // `warn`; that label is created near the end, so nothing may change these edits before then.
  connect(day, &QDateEdit::dateChanged, this, [this] {
    _lunar();
    bad_day_.clear();
    show_warnings();
  });
  connect(t0, &QTimeEdit::timeChanged, this, [this] { bad_start_.clear(); show_warnings(); });
  connect(t1, &QTimeEdit::timeChanged, this, [this] { bad_end_.clear(); show_warnings(); });
  // Setting the date above fired no handler, so the lunar label needs this first fill.
  _lunar();

  // 2–5: who and where.
  customer = line(b.customer, this);
  customer->setPlaceholderText(QStringLiteral("Bắt buộc"));
  form->addRow(QStringLiteral("Tên khách hàng *"), customer);
  phone = line(b.phone, this);
  form->addRow(QStringLiteral("SĐT"), phone);
  link = line(b.link, this);
  link->setPlaceholderText(QStringLiteral("Link Facebook / Zalo của khách"));
  form->addRow(QStringLiteral("Link Face/Zalo"), link);
  place = line(b.place, this);
  form->addRow(QStringLiteral("Địa điểm"), place);

  // 6: kind.
  kind = new QComboBox(this);
  for (const schedule::Kind& k : schedule::KINDS()) kind->addItem(k.label, k.key);
  // findData gives -1 for a key that is not in the list, and max turns that into 0, the first
  // kind.
  kind->setCurrentIndex(std::max(0, kind->findData(b.kind)));
  form->addRow(QStringLiteral("Sự kiện"), kind);

  // 7: package, typed or chosen.
  package = new QComboBox(this);
  package->setEditable(true);
  package->setInsertPolicy(QComboBox::NoInsert);
  package->addItem(QString());
  // Only named packages are listed, after a blank entry for no package. The stored name is put in
  // as edit text afterwards, so it shows even when that package is no longer in the store.
  for (const schedule::Package& g : schedule::read_packages(store.packages))
    if (!g.name.isEmpty()) package->addItem(g.name);
  package->setEditText(b.package);
  form->addRow(QStringLiteral("Gói dịch vụ"), package);

  // 8: detail and amount.
  detail = new QComboBox(this);
  detail->setEditable(true);
  detail->setInsertPolicy(QComboBox::NoInsert);
  amount = _money_spin();
  // The spin box is created without a parent; this hands its ownership to the dialog.
  amount->setParent(this);
  amount->setValue(b.amount);
  auto* row8 = new QHBoxLayout;
  row8->addWidget(detail, 1);
  row8->addWidget(plain_label(QStringLiteral("Số tiền"), this));
  row8->addWidget(amount);
  form->addRow(QStringLiteral("Chi tiết gói"), row8);
  connect(package, &QComboBox::currentTextChanged, this, &BookingDialog::_fill_details);
  // Fills the list for the stored package first, because rebuilding it disturbs the edit text; the
  // stored detail goes in afterwards and need not be among the entries.
  _fill_details();
  detail->setEditText(b.detail);
  // activated fires only on a choice by the user, so opening the dialog or switching the package
  // never replaces the stored amount with a list price.
  connect(detail, &QComboBox::activated, this, &BookingDialog::_detail_price);

  // 9: paid and owed.
  paid = _money_spin();
  paid->setParent(this);
  paid->setValue(b.paid);
  owed = new QLabel(this);
  owed->setTextFormat(Qt::RichText);
  auto* row9 = new QHBoxLayout;
  row9->addWidget(paid);
  row9->addWidget(owed, 1);
  form->addRow(QStringLiteral("Đã thu (cọc)"), row9);
  // Connected once both amounts are loaded and `owed` exists, because _owed reads the two spin
  // boxes together and writes to that label.
  connect(amount, &MoneySpin::valueChanged, this, [this] { _owed(); show_warnings(); });
  connect(paid, &MoneySpin::valueChanged, this, [this] { _owed(); show_warnings(); });
  _owed();

  // 10–12.
  photographer = line(b.photographer, this);
  form->addRow(QStringLiteral("Thợ chụp"), photographer);
  note = new QPlainTextEdit(this);
  note->setPlainText(b.note);
  note->setFixedHeight(64);
  form->addRow(QStringLiteral("Ghi chú"), note);
  done_cb = new QCheckBox(QStringLiteral("Đã hoàn thành"), this);
  done_cb->setChecked(b.done);
  form->addRow(QString(), done_cb);

  // 13: folder mode of the store.
  mode = new QButtonGroup(this);
  auto* row13 = new QHBoxLayout;
  // The first text of each pair is the value kept in the store and the second is the caption. The
  // key travels on the button as the "mode" property, which _save reads back. A stored mode that
  // matches none of the keys leaves all three buttons unchecked.
  const std::pair<const char*, const char*> modes[] = {{"auto", "Tự nhận diện"}, {"on", "Bật"}, {"off", "Tắt"}};
  int id = 0;
  for (const auto& [key, text] : modes) {
    auto* btn = new QPushButton(QString::fromUtf8(text), this);
    btn->setCheckable(true);
    btn->setProperty("mode", QString::fromLatin1(key));
    btn->setChecked(store.folder_mode == QLatin1String(key));
    mode->addButton(btn, id++);
    row13->addWidget(btn);
  }
  row13->addStretch(1);
  form->addRow(QStringLiteral("Tự tạo thư mục"), row13);

  // 14: root folder.
  auto* pick = new QPushButton(QStringLiteral("Chọn thư mục gốc…"), this);
  pick->setObjectName(QStringLiteral("primary"));
  connect(pick, &QPushButton::clicked, this, &BookingDialog::_pick_root);
  root = plain_label(store.root_folder.isEmpty() ? QStringLiteral("Chưa chọn thư mục gốc") : store.root_folder, this);
  root->setStyleSheet(QStringLiteral("color:#9a978f"));
  root->setWordWrap(true);
  auto* row14 = new QHBoxLayout;
  row14->addWidget(pick);
  row14->addWidget(root, 1);
  form->addRow(QString(), row14);

  // 15: the customer's folder.
  if (!b.folder.isEmpty()) {
    open_btn = new QPushButton(QStringLiteral("Mở thư mục khách"), this);
    connect(open_btn, &QPushButton::clicked, this, &BookingDialog::open_folder);
    form->addRow(QString(), open_btn);
  }

  warn = plain_label(QString(), this);
  warn->setStyleSheet(QStringLiteral("color:#e5484d"));
  warn->setWordWrap(true);
  form->addRow(warn);
  // First call, possible only now that the label and both spin boxes exist; it shows problems
  // found while loading.
  show_warnings();

  // 16–17.
  form->addRow(ui::common::hint(
      QStringLiteral("Tự nhận diện: tạo thư mục Năm/Tháng/“Ngày Tên khách - Sự kiện” (gồm Ảnh gốc, Ảnh khách "
                     "chọn, Ảnh đã sửa, Album) cho lịch Chụp ảnh và Trả file sửa."),
      this));
  auto* box = new QDialogButtonBox(this);
  box->addButton(QStringLiteral("Huỷ"), QDialogButtonBox::RejectRole);
  save_btn = box->addButton(QStringLiteral("Lưu lịch"), QDialogButtonBox::AcceptRole);
  save_btn->setObjectName(QStringLiteral("primary"));
  if (!new_) {
    delete_btn = box->addButton(QStringLiteral("Xoá lịch"), QDialogButtonBox::DestructiveRole);
    // A button with the destructive role triggers neither accepted nor rejected of the box, so its
    // click is connected directly.
    connect(delete_btn, &QPushButton::clicked, this, &BookingDialog::_delete);
  }
  // Leads to _save rather than accept, so a failed check or write keeps the dialog open with the
  // user's input intact.
  connect(box, &QDialogButtonBox::accepted, this, &BookingDialog::_save);
  connect(box, &QDialogButtonBox::rejected, this, &BookingDialog::reject);
  outer->addWidget(new ui::common::ScrollColumn(body), 1);
  outer->addWidget(box);
  ui::common::fit_dialog(this);
}

// Joins the parts in the order day/month, leap mark, year: day 15 of leap month 6 in 2025 reads
// "Âm lịch 15/6 nhuận/2025".
void BookingDialog::_lunar() {
  const schedule::LunarDate l = schedule::lunar(day->date());
  QString t = QStringLiteral("  Âm lịch %1/%2").arg(l.day).arg(l.month);
  if (l.leap) t += QStringLiteral(" nhuận");
  t += QStringLiteral("/%1").arg(l.year);
  lunar->setText(t);
}

// Looks up the package whose name equals the edit text exactly and returns copies of its named
// items. The first match wins if a name occurs twice, and a freely typed name gives an empty list.
// The store's packages are read again on each call.
std::vector<schedule::PackageItem> BookingDialog::_items() const {
  const QString name = package->currentText();
  for (const schedule::Package& g : schedule::read_packages(store.packages)) {
    if (g.name.isEmpty() || g.name != name) continue;
    std::vector<schedule::PackageItem> out;
    for (const schedule::PackageItem& it : g.items)
      if (!it.name.isEmpty()) out.push_back(it);
    return out;
  }
  return {};
}

void BookingDialog::_fill_details() {
  // Clearing the combo box also wipes its edit text, so what the user typed is saved here and put
  // back once the new entries are in.
  const QString kept = detail->currentText();
  detail->clear();
  detail->addItem(QString());
  for (const schedule::PackageItem& it : _items()) detail->addItem(it.name);
  detail->setEditText(kept);
}

void BookingDialog::_detail_price() {
  const QString name = detail->currentText();
  for (const schedule::PackageItem& it : _items()) {
    if (it.name != name) continue;
    if (it.price != 0) amount->setValue(std::clamp(it.price, amount->minimum(), amount->maximum()));
    return;
  }
}

void BookingDialog::_owed() {
  qint64 o = 0;
  // Stored amounts may be anything a hand-edited file held.
  if (__builtin_sub_overflow(amount->value(), paid->value(), &o)) o = amount->value() > 0 ? INT64_MAX : 0;
  // An overpaid booking owes nothing: 5.000.000 with 2.000.000 paid shows 3.000.000 in red, while
  // 5.000.000 with 6.000.000 paid shows zero in green.
  if (o <= 0) o = 0;
  const QString color = o > 0 ? QStringLiteral("#e5484d") : QStringLiteral("#30a46c");
  owed->setText(QStringLiteral("  Còn thiếu: <b style='color:%1'>%2</b>").arg(color, schedule::money(o)));
}

// Rebuilds the whole text from the current state on each call, so a line disappears as soon as its
// cause is gone, and the label hides when none is left.
void BookingDialog::show_warnings() {
  QStringList lines;
  if (!bad_day_.isEmpty())
    lines << QStringLiteral("Ngày đã lưu “%1” không đọc được, hãy chọn lại ngày.").arg(bad_day_.trimmed());
  if (!bad_start_.isEmpty())
    lines << QStringLiteral("Giờ bắt đầu đã lưu “%1” không đọc được, hãy chọn lại giờ.").arg(bad_start_.trimmed());
  if (!bad_end_.isEmpty())
    lines << QStringLiteral("Giờ kết thúc đã lưu “%1” không đọc được, hãy chọn lại giờ.").arg(bad_end_.trimmed());
  // Such an amount does not block saving; it is written back unchanged unless the user edits it.
  const auto out_of_range = [&](const MoneySpin* s, const QString& what) {
    if (!s->in_range())
      lines << QStringLiteral("%1 đã lưu %2 nằm ngoài khoảng 0đ–%3; được giữ nguyên nếu không sửa.")
                   .arg(what, schedule::money(s->value()), schedule::money(MONEY_MAX));
  };
  out_of_range(amount, QStringLiteral("Số tiền"));
  out_of_range(paid, QStringLiteral("Số đã thu"));
  warn->setText(lines.join(QLatin1Char('\n')));
  warn->setVisible(!lines.isEmpty());
}

void BookingDialog::_pick_root() {
  const QString chosen =
      prompts.pick_folder(this, QStringLiteral("Thư mục gốc chứa thư mục khách hàng"), store.root_folder);
  // An empty answer means nothing was chosen, so the present root stays.
  if (chosen.isEmpty()) return;
  // Goes straight into the shared store, where _save looks for it when it has to create a folder.
  store.root_folder = chosen;
  root->setText(chosen);
}

void BookingDialog::open_folder() {
  const QFileInfo info(b.folder);
  // Does nothing if the recorded folder is no longer there.
  if (!b.folder.isEmpty() && info.isDir()) prompts.open_folder(info.absoluteFilePath());
}

void BookingDialog::_delete() {
  const QString who = b.customer.isEmpty() ? QStringLiteral("khách") : b.customer;
  if (!prompts.question(this, QStringLiteral("Xoá lịch"),
                        QStringLiteral("Xoá lịch của %1?\n(Thư mục ảnh của khách, nếu có, vẫn được giữ nguyên.)")
                            .arg(who)))
    return;
  // Taken before the removal, because remove may already have changed the list when it throws.
  const std::vector<schedule::Booking> before = store.items;
  try {
    store.remove(b.id);
  } catch (...) {
    // The file still holds the booking; memory must too.
    const QString err = ui::common::current_error_text();
    store.items = before;
    prompts.warning(this, TITLE, QStringLiteral("Không xoá được lịch:\n") + err);
    return;
  }
  // Tells the caller, which sees only an accepted dialog, that the booking was deleted and not
  // saved.
  deleted = true;
  accept();
}

// Runs all checks on the edits before touching `b`, so an early return up to that point leaves the
// copy as it was. Unreadable stored values are checked before the times are compared, as the edits
// then show defaults the user never chose.
void BookingDialog::_save() {
  if (customer->text().trimmed().isEmpty()) {
    prompts.warning(this, TITLE, QStringLiteral("Nhập tên khách hàng."));
    return;
  }
  if (!bad_day_.isEmpty()) {
    prompts.warning(this, TITLE,
                    QStringLiteral("Ngày đã lưu “%1” không đọc được, hãy chọn lại ngày.").arg(bad_day_.trimmed()));
    return;
  }
  if (!bad_start_.isEmpty() || !bad_end_.isEmpty()) {
    const QString t = (!bad_start_.isEmpty() ? bad_start_ : bad_end_).trimmed();
    prompts.warning(this, TITLE, QStringLiteral("Giờ đã lưu “%1” không đọc được, hãy chọn lại giờ.").arg(t));
    return;
  }
  // The end must be strictly later on the same day: 09:00 to 09:00 is refused, and so is 22:00 to
  // 01:00.
  if (!(t1->time() > t0->time())) {
    prompts.warning(this, TITLE, QStringLiteral("Giờ kết thúc phải sau giờ bắt đầu."));
    return;
  }
  // Date and times use the same formats the constructor parses, so a saved booking loads again.
  // Members without an edit, such as the id and gcal_id, keep the values they came with.
  b.day = day->date().toString(QStringLiteral("yyyy-MM-dd"));
  b.start = t0->time().toString(QStringLiteral("HH:mm"));
  b.end = t1->time().toString(QStringLiteral("HH:mm"));
  b.customer = customer->text().trimmed();
  b.phone = phone->text().trimmed();
  b.link = link->text().trimmed();
  b.place = place->text().trimmed();
  b.kind = kind->currentData().toString();
  b.package = package->currentText().trimmed();
  b.detail = detail->currentText().trimmed();
  b.amount = amount->value();
  b.paid = paid->value();
  b.photographer = photographer->text().trimmed();
  b.note = note->toPlainText().trimmed();
  b.done = done_cb->isChecked();

  QAbstractButton* checked = mode->checkedButton();
  // Falls back to "auto" when no button is checked.
  store.folder_mode = checked ? checked->property("mode").toString() : QStringLiteral("auto");

  // Decided after `b` holds the edited values, which should_make_folder and make_folder work from.
  // A booking that already has a folder never gets a second one, even if its name or date changes.
  if (b.folder.isEmpty() && schedule::should_make_folder(store.folder_mode, b)) {
    if (store.root_folder.isEmpty()) {
      prompts.information(this, TITLE,
                          QStringLiteral("Chọn thư mục gốc để tự tạo thư mục khách (hoặc chọn “Tắt”)."));
      // The dialog stays open and the store's bookings are untouched, so the user can pick a root
      // or switch the mode and save again.
      return;
    }
    try {
      b.folder = schedule::make_folder(store.root_folder, b);
    } catch (...) {
      // A failed folder does not stop the booking from being saved. The assignment did not take
      // place, so b.folder stays empty and the next save tries again.
      prompts.warning(this, TITLE, QStringLiteral("Không tạo được thư mục:\n") + ui::common::current_error_text());
    }
  }

  // A folder made above stays recorded in `b` if the write fails, so a second attempt does not
  // create another.
  const std::vector<schedule::Booking> before = store.items;
  try {
    store.upsert(b);
  } catch (...) {
    // Memory follows the file, so a later cancel leaves nothing unsaved behind.
    const QString err = ui::common::current_error_text();
    store.items = before;
    prompts.warning(this, TITLE, QStringLiteral("Không lưu được lịch:\n") + err);
    return;
  }
  accept();
}

}  // namespace agendum
