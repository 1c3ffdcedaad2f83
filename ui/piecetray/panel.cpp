// The panel's construction, its colour buttons and presets.
#include "piecetray/piecetray.h"

#include "common/guard.h"
#include "common/prompts.h"
#include "common/widgets.h"
#include "piecetray/datefield.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace piecetray {

const std::vector<Preset>& PRESETS() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<Preset> p = {
      {"Đen · đỏ", "#222222", "#c62828"},   {"Trắng · đỏ", "#f5f5f5", "#e5484d"},
      {"Đen · vàng", "#222222", "#b8893a"}, {"Trắng · vàng", "#f5f5f5", "#e0b45a"},
      {"Nâu be", "#5a4632", "#a8835b"},     {"Xanh rêu", "#2f3e2c", "#7d8f5a"},
  };
  return p;
}

ColorBtn::ColorBtn(const QString& col, std::function<void()> cb) : QPushButton(), cb(std::move(cb)) {
  // Turns a cancelled dialog into an invalid QColor, the sign by which _pick leaves everything as
  // it is.
  choose = [](const QColor& start, QWidget* parent) {
    return ui::common::Prompts().pick_color(parent, QStringLiteral("Chọn màu"), start).value_or(QColor());
  };
  setFixedSize(34, 26);
  set(col);
  // The click goes through _pick, which reads choose at that moment, so a replacement set after
  // construction takes effect.
  connect(this, &QPushButton::clicked, this, [this] { _pick(); });
}

void ColorBtn::set(const QString& c) {
  col = c;
  // The string goes into the style sheet unchecked and is later parsed by QColor in _pick, so it
  // must be a form both understand, such as "#c62828".
  setStyleSheet(QStringLiteral("background:%1;border:1px solid #555;border-radius:4px").arg(c));
}

void ColorBtn::_pick() {
  const QColor c = choose ? choose(QColor(col), this) : QColor();
  // Covers a cancelled dialog and an empty choose alike: the old colour stays and cb is not
  // called.
  if (!c.isValid()) return;
  set(c.name(QColor::HexRgb).toLower());
  // The new colour is already in col when cb runs, so a redraw started from it can read the
  // swatch.
  if (cb) ui::common::guarded(this, QStringLiteral("Orvan Album"), cb);
}

// In the constructor body, names such as get_project and insert mean the parameters, which have
// been moved from. The slots therefore capture this and reach the members through it.
BlocksPanel::BlocksPanel(GetProject get_project, GetStudio get_studio, Insert insert,
                         std::function<void()> mark_changed, std::function<Filled()> apply_names,
                         std::function<void(bool)> toggle_logo, QWidget* parent)
    : QWidget(parent),
      get_project(std::move(get_project)),
      get_studio(std::move(get_studio)),
      insert(std::move(insert)),
      mark_changed(std::move(mark_changed)),
      toggle_logo(std::move(toggle_logo)),
      apply_names(std::move(apply_names)) {
  inform = [](QWidget* parent, const QString& text) {
    ui::common::Prompts().information(parent, QStringLiteral("Orvan Album"), text);
  };
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  // Couple names.
  auto* names_box = new QGroupBox(QStringLiteral("Tên cô dâu – chú rể"));
  auto* names_lay = new QVBoxLayout(names_box);
  auto* names_form = new QFormLayout;
  bride = new QLineEdit;
  bride->setPlaceholderText(QStringLiteral("Ví dụ: Mai Linh"));
  groom = new QLineEdit;
  groom->setPlaceholderText(QStringLiteral("Ví dụ: Khánh Duy"));
  names_form->addRow(QStringLiteral("Cô dâu"), bride);
  names_form->addRow(QStringLiteral("Chú rể"), groom);
  // editingFinished comes on Enter or when focus leaves, so the project is not rewritten and
  // marked changed at every keystroke.
  connect(bride, &QLineEdit::editingFinished, this, [this] { guard([this] { _names_changed(); }); });
  connect(groom, &QLineEdit::editingFinished, this, [this] { guard([this] { _names_changed(); }); });
  names_lay->addLayout(names_form);
  auto* fill_all = new QPushButton(QStringLiteral("Điền tên vào cả album"));
  fill_all->setObjectName(QStringLiteral("primary"));
  connect(fill_all, &QPushButton::clicked, this, [this] { guard([this] { _apply_all(); }); });
  names_lay->addWidget(fill_all);
  names_lay->addWidget(ui::common::hint(QStringLiteral(
      "Mẫu nào có chữ tên cặp đôi (vd “Thanh Vân & Hoàng Long”) sẽ tự đổi sang tên này – cả khi áp mẫu mới. "
      "Bấm một khối bên dưới để đặt tên cặp đôi lên tờ.")));
  couple_list = _mk_list();
  // Replaces the minimum of 450 that _mk_list sets, making this list shorter than the other two.
  couple_list->setMinimumHeight(330);
  names_lay->addWidget(couple_list);
  outer->addWidget(names_box);

  // Colours.
  auto* colour_box = new QGroupBox(QStringLiteral("Màu khối"));
  auto* colour_form = new QFormLayout(colour_box);
  auto* swatches = new QHBoxLayout;
  // The callback uses _timer, which is created only at the end of this constructor. That works
  // because building a ColorBtn sets its colour without calling cb.
  ink = new ColorBtn(QStringLiteral("#222222"), [this] { refresh_later(); });
  acc = new ColorBtn(QStringLiteral("#c62828"), [this] { refresh_later(); });
  swatches->addWidget(new QLabel(QStringLiteral("Chữ")));
  swatches->addWidget(ink);
  swatches->addWidget(new QLabel(QStringLiteral("Nhấn")));
  swatches->addWidget(acc);
  swatches->addStretch(1);
  colour_form->addRow(swatches);
  // Two rows of three, so the side column never has to widen for them.
  auto* presets = new QGridLayout;
  int at = 0;
  for (const Preset& p : PRESETS()) {
    auto* b = new QPushButton(p.name);
    b->setStyleSheet(QStringLiteral("padding:3px 6px;color:%1").arg(p.acc));
    // The preset is captured by value. Neither set call triggers a redraw, so both colours are in
    // place before the single request that follows.
    connect(b, &QPushButton::clicked, this, [this, p] {
      ink->set(p.ink);
      acc->set(p.acc);
      refresh_later();
    });
    // Fills row by row: button 2 lands in row 0, column 2, and button 4 in row 1, column 1.
    presets->addWidget(b, at / 3, at % 3);
    ++at;
  }
  colour_form->addRow(presets);
  outer->addWidget(colour_box);

  // Wedding date.
  auto* date_box = new QGroupBox(QStringLiteral("Thời gian – ngày cưới"));
  auto* date_lay = new QVBoxLayout(date_box);
  auto* date_row = new QHBoxLayout;
  // A DateField held through a QDateEdit pointer: the rest of the panel needs only the base
  // interface, while typing goes through the overridden key handling.
  day = new DateField;
  day->setCalendarPopup(true);
  // Display order only; _date_changed writes the project's date as "yyyy-MM-dd".
  day->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  // With Qt's default keyboard tracking this can fire while a date is still being typed. Each such
  // date is stored at once, while the redraws are merged by the timer.
  connect(day, &QDateEdit::dateChanged, this, [this](const QDate& d) { guard([this, d] { _date_changed(d); }); });
  date_row->addWidget(new QLabel(QStringLiteral("Ngày cưới")));
  date_row->addWidget(day);
  date_row->addStretch(1);
  date_lay->addLayout(date_row);
  time_list = _mk_list();
  date_lay->addWidget(time_list);
  date_lay->addWidget(ui::common::hint(QStringLiteral(
      "Bấm một khối để đặt vào tờ đang mở. Đổi ngày cưới / màu thì các khối tự vẽ lại; khối đã đặt giữ nguyên "
      "(đặt lại khối mới nếu cần).")));
  outer->addWidget(date_box);

  // Studio signature.
  auto* sign_box = new QGroupBox(QStringLiteral("Ký tên – logo chữ studio"));
  auto* sign_lay = new QVBoxLayout(sign_box);
  logo_on = new QCheckBox(QStringLiteral("Dùng ký tên / logo studio trên album"));
  // Checked before the signal is connected, so building the panel does not switch the logo on
  // across the album.
  logo_on->setChecked(true);
  logo_on->setToolTip(QStringLiteral("Tắt: ẩn tên/logo studio trên mọi tờ (cả chữ “Logo Studio” trong mẫu và khối CL "
                                     "đã đặt).\nBật lại là hiện lại, không mất gì."));
  connect(logo_on, &QCheckBox::toggled, this, [this](bool on) { guard([this, on] { _logo_toggled(on); }); });
  sign_lay->addWidget(logo_on);
  auto* sign_form = new QFormLayout;
  name = new QLineEdit;
  name->setPlaceholderText(QStringLiteral("Tên studio (lấy từ Công cụ → Thông tin studio)"));
  sub = new QLineEdit;
  sub->setPlaceholderText(QStringLiteral("Dòng phụ, ví dụ: WEDDING · FILM · ALBUM (để trống = mặc định)"));
  sign_form->addRow(QStringLiteral("Tên"), name);
  sign_form->addRow(QStringLiteral("Dòng phụ"), sub);
  // The name and second line are not stored in the project: an edit only asks for a redraw, and
  // keys() and refresh() read the fields directly.
  connect(name, &QLineEdit::editingFinished, this, [this] { refresh_later(); });
  connect(sub, &QLineEdit::editingFinished, this, [this] { refresh_later(); });
  sign_lay->addLayout(sign_form);
  sign_list = _mk_list();
  sign_lay->addWidget(sign_list);
  outer->addWidget(sign_box);

  // Takes up spare height so the groups stay at the top.
  outer->addStretch(1);

  _timer = new QTimer(this);
  _timer->setSingleShot(true);
  _timer->setInterval(200);
  connect(_timer, &QTimer::timeout, this, [this] {
    // The redraw runs from a timer and not from a click, so a failure goes to stdout instead of
    // interrupting the user with a box. The flush makes the line appear at once even when the
    // output is piped.
    ui::common::guarded_status([this] { refresh(); }, [](const QString& text) {
      std::fprintf(stdout, "khối lỗi %s\n", text.toUtf8().constData());
      std::fflush(stdout);
    });
  });
  // No field has been read from the project yet; that is left to sync(), which the first show
  // calls.
  _shown = false;
}

// Starting a running QTimer restarts it, so requests at 0, 100 and 150 ms lead to one refresh at
// about 350 ms. The lists are therefore still the old ones when this returns.
void BlocksPanel::refresh_later() { _timer->start(); }

void BlocksPanel::guard(const std::function<void()>& fn) { ui::common::guarded(this, QStringLiteral("Orvan Album"), fn); }

}  // namespace piecetray
