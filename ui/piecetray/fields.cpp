// Names, wedding date and the logo switch: loading them from the project and
// writing the user's edits back.
#include "piecetray/piecetray.h"

#include "templates/templates.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QShowEvent>
#include <QSignalBlocker>

namespace piecetray {

QDate BlocksPanel::wedding() const {
  const QString text = get_project().wedding_date.trimmed();
  QDate d = QDate::fromString(text, Qt::ISODate);
  // A date with a time after it ("2025-10-12T09:00") counts by its date.
  if (!d.isValid() && text.size() > 10 && (text[10] == 'T' || text[10] == ' '))
    d = QDate::fromString(text.left(10), Qt::ISODate);
  return d.isValid() ? d : QDate::currentDate();
}

void BlocksPanel::sync() {
  const QDate d = wedding();
  {
    const QSignalBlocker block(day);
    day->setDate(d);
  }
  if (name->text().isEmpty()) name->setText(get_studio ? get_studio().value_or(QString()) : QString());
  const project::Project& p = get_project();
  {
    const QSignalBlocker block(logo_on);
    logo_on->setChecked(p.use_logo);
  }
  sign_list->setEnabled(logo_on->isChecked());
  bride->setText(p.bride);
  groom->setText(p.groom);
  if (_shown) refresh_later();
}

void BlocksPanel::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (_shown) return;
  _shown = true;
  guard([this] {
    sync();
    refresh_later();
  });
}

void BlocksPanel::_date_changed(const QDate& qd) {
  const QString s = qd.toString(QStringLiteral("yyyy-MM-dd"));
  project::Project& p = get_project();
  if (p.wedding_date != s) {
    p.wedding_date = s;
    mark_changed();
  }
  refresh_later();
}

void BlocksPanel::_names_changed() {
  const QString b = bride->text().trimmed(), g = groom->text().trimmed();
  project::Project& p = get_project();
  if (p.bride == b && p.groom == g) return;
  p.bride = b;
  p.groom = g;
  mark_changed();
  refresh_later();
}

void BlocksPanel::_apply_all() {
  _names_changed();
  const project::Project& p = get_project();
  if (p.bride.isEmpty() && p.groom.isEmpty()) {
    inform(this, QStringLiteral("Nhập tên cô dâu và chú rể trước."));
    return;
  }
  const int n = apply_names ? apply_names() : 0;
  inform(this, n != 0 ? QStringLiteral("Đã điền tên vào %1 chữ trong album.").arg(n)
                      : QStringLiteral("Album chưa có chữ tên cặp đôi nào để đổi.\n"
                                       "Bấm một khối Tên cặp đôi bên dưới để đặt tên lên tờ."));
}

void BlocksPanel::_logo_toggled(bool on) {
  // The list follows the switch even when the album-wide call fails.
  sign_list->setEnabled(on);
  if (toggle_logo) {
    toggle_logo(on);
  } else {
    templates::set_logo_visible(get_project(), on);
    mark_changed();
  }
}

}  // namespace piecetray
