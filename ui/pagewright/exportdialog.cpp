/*
 * Gathers the choices for one album export and turns a project name into a single folder name
 * under a given base. The constructor fills the controls from the project and the Drive connection
 * state, and the choices stay in the public widgets and `out`, to be read after the dialog closes.
 * The default folder, the chooser and the local Drive button each set the folder through _set_out,
 * which keeps `out` and the button's text in step. OK just accepts the dialog; no export starts
 * here.
 */
#include "pagewright/exportdialog.h"

#include "cloudlink/cloudlink.h"
#include "common/fit.h"
#include "common/widgets.h"
#include "pagewright/design_props.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>

namespace pagewright {

namespace exporting {

// Works by removal, so different names can give the same folder. "An/Bình..." loses the slash,
// then one ".." pair, then the last dot, and becomes "AnBình".
QString folder_component(const QString& name) {
  QString s;
  for (QChar c : name)
    if (c.unicode() >= 32 && c.unicode() != 127 && !QStringLiteral("/\\:*?\"<>|").contains(c)) s += c;
  s.replace(QStringLiteral(".."), QString());
  // The cut to 80 can leave a space or dot at the new end, so the trailing characters are stripped
  // after it, not before.
  s = s.trimmed().left(80);
  while (!s.isEmpty() && (s.endsWith('.') || s.endsWith(' '))) s.chop(1);
  s = s.trimmed();
  return s.isEmpty() ? QStringLiteral("Album") : s;
}

QString folder_under(const QString& base, const QString& name) {
  const QString root = QDir::cleanPath(QDir::fromNativeSeparators(base));
  QString path = QDir::cleanPath(root + '/' + folder_component(name));
  // Checks the finished path rather than the name: it must lie below root and add exactly one
  // level, or "Album" is used.
  if (!path.startsWith(root + '/') || path.mid(root.size() + 1).contains('/'))
    path = root + QStringLiteral("/Album");
  return QDir::toNativeSeparators(path);
}

}  // namespace exporting

QString ExportDialog::default_folder(const project::Project& prj) {
  // A project saved as /a/b/x gives /a/b/xuat. An unsaved one has no folder of its own and falls
  // back to the home folder.
  const QString dir = !prj.path.isEmpty() ? QFileInfo(prj.path).absolutePath() + QStringLiteral("/xuat")
                                          : QDir::homePath() + QStringLiteral("/Pictures/OrvanAlbum");
  return QDir::toNativeSeparators(QDir::cleanPath(dir));
}

ExportDialog::ExportDialog(project::Project& prj_, int current, QWidget* parent) : QDialog(parent), prj(prj_) {
  setWindowTitle(QStringLiteral("Xuất album"));
  fmt = new QComboBox;
  fmt->addItems({QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("TIFF"), QStringLiteral("PDF")});
  dpi = new QSpinBox;
  dpi->setRange(72, 600);
  dpi->setValue(prj.dpi);
  scope = new QComboBox;
  scope->addItem(QStringLiteral("Tất cả các tờ"));
  // `current` counts from 0 and the label from 1, so spread 0 reads "(1)".
  scope->addItem(QStringLiteral("Chỉ tờ hiện tại (%1)").arg(current + 1));
  split = new QCheckBox(QStringLiteral("Tách mỗi tờ mở thành 2 trang trái/phải (xuất một tờ)"));
  quality = new QSpinBox;
  quality->setRange(60, 100);
  quality->setValue(95);
  folder = new QPushButton;
  // Must follow the creation of `folder`, because _set_out writes the button's text.
  _set_out(default_folder(prj));
  connect(folder, &QPushButton::clicked, this, &ExportDialog::_pick);

  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Định dạng"), fmt);
  form->addRow(QStringLiteral("Độ phân giải (DPI)"), dpi);
  form->addRow(QStringLiteral("Chất lượng JPG"), quality);
  form->addRow(QStringLiteral("Phạm vi"), scope);
  form->addRow(QString(), split);
  form->addRow(QStringLiteral("Thư mục"), folder);

  auto* drive = new QHBoxLayout;
  gdrive = new QCheckBox(QStringLiteral("Tải lên Google Drive sau khi xuất"));
  gdrive->setChecked(cloudlink::connected());
  gdrive->setToolTip(QStringLiteral("Cần kết nối tài khoản Google trong ⚙ Cài đặt → API / Kết nối"));
  drive->addWidget(gdrive);
  const QString local = cloudlink::local_drive_folder();
  // Without a local Drive folder the button is not created and local_drive stays null, so users of
  // the member must test it.
  if (!local.isEmpty()) {
    local_drive = new QPushButton(QStringLiteral("Lưu thẳng vào Google Drive trên máy"));
    local_drive->setToolTip(QStringLiteral("Xuất vào ") + local +
                            QStringLiteral("\\Orvan Album – Google Drive cho máy tính sẽ tự đồng bộ"));
    // `local` is copied because the constructor has returned by the time of a click; the project's
    // name is read at the click.
    connect(local_drive, &QPushButton::clicked, this, [this, local] {
      const QString base = QDir::cleanPath(QDir::fromNativeSeparators(local) + QStringLiteral("/Orvan Album"));
      _set_out(exporting::folder_under(base, prj.name.isEmpty() ? QStringLiteral("Album") : prj.name));
    });
    drive->addWidget(local_drive);
  }
  drive->addStretch(1);
  form->addRow(QStringLiteral("Google Drive"), drive);

  const auto [w, h] = prj.px_size();
  size_hint_text = QStringLiteral("Kích thước tờ: %1×%2 cm → %3×%4 px ở %5 DPI")
                       .arg(props::size_number(prj.width_cm), props::size_number(prj.height_cm))
                       .arg(w)
                       .arg(h)
                       .arg(prj.dpi);
  form->addRow(QString(), ui::common::hint(size_hint_text));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
  ui::common::fit_dialog(this);
}

void ExportDialog::_pick() {
  // An empty result leaves the former folder in place.
  const QString d = prompts.pick_folder(this, QStringLiteral("Thư mục xuất"), out);
  if (!d.isEmpty()) _set_out(d);
}

void ExportDialog::_set_out(const QString& d) {
  out = d;
  folder->setText(ui::common::literal(d));
}

}  // namespace pagewright
