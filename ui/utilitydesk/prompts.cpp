/*
 * Fills each member of a default-built Prompts with a small lambda around a Qt dialog or desktop
 * call. Callers go through the members, so replacing one changes that box alone. The boxes and
 * pickers block their caller until the user answers, while opening a folder hands over to the
 * desktop.
 */
#include "utilitydesk/prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace utilitydesk {

namespace {

// Plain text is set explicitly because Qt would otherwise guess the format, and a file name with
// "<" in it could be shown as markup.
void message(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

Prompts::Prompts()
    : information([](QWidget* p, const QString& t, const QString& s) { message(QMessageBox::Information, p, t, s); }),
      warning([](QWidget* p, const QString& t, const QString& s) { message(QMessageBox::Warning, p, t, s); }),
      offer([](QWidget* parent, const QString& title, const QString& text, const QString& action,
               const QString& close, bool warning_icon) {
        QMessageBox box(warning_icon ? QMessageBox::Warning : QMessageBox::Information, title, text,
                        QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);
        QPushButton* act = box.addButton(action, QMessageBox::ActionRole);
        // As the only button with the reject role, this is also what Escape and the window's close
        // button choose.
        box.addButton(close, QMessageBox::RejectRole);
        box.exec();
        // Compares buttons rather than the value of exec, which is no standard button code for
        // custom buttons.
        return box.clickedButton() == act;
      }),
      pick_folder([](QWidget* parent, const QString& caption, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, caption, start);
      }),
      open_file([](QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, start, filter);
      }),
      open_files([](QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, caption, start, filter);
      }),
      open_folder([](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }) {}

}  // namespace utilitydesk
