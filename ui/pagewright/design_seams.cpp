#include "pagewright/design_seams.h"

#include "faces/faces.h"
#include "pixelgate/pixelgate.h"

#include <QInputDialog>
#include <QMessageBox>

namespace pagewright {

namespace {

void message_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  box.addButton(QStringLiteral("Đóng"), QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace

Prompts::Prompts() {
  information = [](QWidget* parent, const QString& title, const QString& text) {
    message_box(QMessageBox::Information, parent, title, text);
  };
  warning = [](QWidget* parent, const QString& title, const QString& text) {
    message_box(QMessageBox::Warning, parent, title, text);
  };
  get_text = [](QWidget* parent, const QString& title, const QString& label,
                const QString& text) -> std::optional<QString> {
    QInputDialog dlg(parent);
    dlg.setWindowTitle(title);
    dlg.setLabelText(label);
    dlg.setTextValue(text);
    dlg.setOkButtonText(QStringLiteral("Lưu"));
    dlg.setCancelButtonText(QStringLiteral("Huỷ"));
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.textValue();
  };
}

TemplateCatalog::TemplateCatalog() {
  count = [] { return int(templates::index().size()); };
  genres = [] { return templates::GENRES(); };
  candidates = [](double aspect, const QString& genre, std::optional<int> n, double tol) {
    return templates::candidates(aspect, genre, n, tol);
  };
  thumb_path = [](const QString& id) { return templates::thumb_path(id); };
  apply = [](project::Project& prj, project::Spread& spread, const QString& id, const QString& region,
             const QStringList& photos) { templates::apply(prj, spread, id, region, photos); };
  save_user_template = [](const project::Project& prj, const project::Spread& spread, const QString& name,
                          const QByteArray& jpeg) { return templates::save_user_template(prj, spread, name, jpeg); };
  plan_album = [](const project::Project& prj, const QStringList& photos, const QString& genre, int per,
                  long long seed) { return templates::plan_album(prj, photos, genre, per, seed); };
}

PhotoWork::PhotoWork() {
  warm = [](const QStringList& paths, const std::function<void(int, int)>& progress,
            const std::function<bool()>& cancelled) { faces::warm(paths, progress, cancelled); };
  aspect = [](const QString& path) { return pixelgate::aspect(path); };
}

}  // namespace pagewright
