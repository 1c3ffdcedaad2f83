// Names, wedding date and the logo switch: loading them from the project and
// writing the user's edits back.
#include "piecetray/piecetray.h"

#include "templates/templates.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QShowEvent>
#include <QStringList>
#include <QSignalBlocker>

namespace piecetray {

std::optional<QDate> wedding_of(const project::Project& p) {
  const QString text = p.wedding_date.trimmed();
  QDate d = QDate::fromString(text, Qt::ISODate);
  // A date with a time after it ("2025-10-12T09:00") counts by its date.
  if (!d.isValid() && text.size() > 10 && (text[10] == 'T' || text[10] == ' '))
    d = QDate::fromString(text.left(10), Qt::ISODate);
  return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// Today stands in for a missing or unreadable date so the date field and date blocks have
// something to show. Nothing is written to the project.
QDate BlocksPanel::wedding() const { return wedding_of(get_project()).value_or(QDate::currentDate()); }

void BlocksPanel::sync() {
  const QDate d = wedding();
  {
    // Without the blocker, setDate would emit dateChanged and _date_changed would store today's
    // date in a project that has none, marking it changed just by being opened.
    const QSignalBlocker block(day);
    day->setDate(d);
  }
  // Filled only while empty, so a name line typed by the user survives later syncs.
  if (name->text().isEmpty()) name->setText(get_studio ? get_studio().value_or(QString()) : QString());
  const project::Project& p = get_project();
  {
    // An unblocked toggle would run the album-wide logo switch. As the slot stays silent here, the
    // list below is enabled or disabled by hand.
    const QSignalBlocker block(logo_on);
    logo_on->setChecked(p.use_logo);
  }
  sign_list->setEnabled(logo_on->isChecked());
  // setText does not emit editingFinished, so the name fields need no blocker.
  bride->setText(p.bride);
  groom->setText(p.groom);
  if (_shown) refresh_later();
}

void BlocksPanel::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (_shown) return;
  // Set before sync() so that its own check already sees a shown panel. Later shows return above
  // and reload nothing, so a project change has to reach the panel through sync().
  _shown = true;
  guard([this] {
    sync();
    refresh_later();
  });
}

void BlocksPanel::_date_changed(const QDate& qd) {
  const QString s = qd.toString(QStringLiteral("yyyy-MM-dd"));
  project::Project& p = get_project();
  // The comparison is on the stored text: "2025-10-12T09:00" differs from "2025-10-12", so a date
  // signal for that day rewrites it without the time.
  if (p.wedding_date != s) {
    p.wedding_date = s;
    mark_changed();
  }
  refresh_later();
}

void BlocksPanel::_names_changed() {
  const QString b = bride->text().trimmed(), g = groom->text().trimmed();
  project::Project& p = get_project();
  // editingFinished also comes when focus leaves an unedited field; this return keeps that from
  // marking the project changed or redrawing.
  if (p.bride == b && p.groom == g) return;
  p.bride = b;
  p.groom = g;
  mark_changed();
  refresh_later();
}

void BlocksPanel::_apply_all() {
  // Takes over what the fields hold now, so the fill does not rely on editingFinished having come
  // before the click.
  _names_changed();
  const project::Project& p = get_project();
  // One name is enough to go on; only two empty ones stop here.
  if (p.bride.isEmpty() && p.groom.isEmpty()) {
    inform(this, QStringLiteral("Nhập tên cô dâu và chú rể trước."));
    return;
  }
  const Filled f = apply_names ? apply_names() : Filled{};
  QStringList lines;
  if (f.couple != 0) lines << QStringLiteral("Đã điền tên vào %1 chữ trong album.").arg(f.couple);
  if (f.dates != 0) lines << QStringLiteral("Đã điền ngày cưới vào %1 chữ ngày trong album.").arg(f.dates);
  if (f.studio != 0) lines << QStringLiteral("Đã điền tên studio vào %1 chữ trong album.").arg(f.studio);
  if (lines.isEmpty())
    lines << QStringLiteral("Album chưa có chữ tên cặp đôi nào để đổi.\n"
                            "Bấm một khối Tên cặp đôi bên dưới để đặt tên lên tờ.");
  // Placed blocks keep their picture: the ones now out of date are named.
  const QString old = old_blocks_text(old_blocks(get_project(), keys()));
  if (!old.isEmpty()) lines << old;
  inform(this, lines.join('\n'));
}

void BlocksPanel::_logo_toggled(bool on) {
  // The list follows the switch even when the album-wide call fails.
  sign_list->setEnabled(on);
  // A supplied callback handles the whole switch; the panel marks the project changed only when it
  // makes the change itself.
  if (toggle_logo) {
    toggle_logo(on);
  } else {
    templates::set_logo_visible(get_project(), on);
    mark_changed();
  }
}

}  // namespace piecetray
