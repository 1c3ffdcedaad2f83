#include "agendum/agendum.h"

#include "common/guard.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace agendum {

const QStringList WEEKDAYS = {QStringLiteral("T2"), QStringLiteral("T3"), QStringLiteral("T4"),
                              QStringLiteral("T5"), QStringLiteral("T6"), QStringLiteral("T7"),
                              QStringLiteral("CN")};

Prompts::Prompts()
    : information([](QWidget* parent, const QString& title, const QString& text) {
        ui::common::show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
      }),
      warning(ui::common::show_error),
      question([](QWidget* parent, const QString& title, const QString& text) {
        return ui::common::show_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
      }),
      pick_folder([](QWidget* parent, const QString& caption, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, caption, start);
      }),
      save_file([](QWidget* parent, const QString& caption, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
      }),
      open_folder([](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }),
      run([](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; }) {}

}  // namespace agendum
