/*
 * Fills a Prompts with real Qt dialogs, each member running its dialog modally and turning the
 * outcome into a plain value the caller can test without knowing Qt's result codes. Boxes with
 * standard buttons go through show_box or show_error, while those with custom captions are built
 * here, switched to plain text and fitted to their title before exec. The two free functions
 * follow the same pattern, and input_text is a thin call to one of them.
 */
#include "common/prompts.h"

#include "common/fit.h"
#include "common/guard.h"

#include <QColorDialog>
#include <QDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace ui::common {

// The box starts with NoButton so that the caption passed in is its one button; as the only button
// it also answers Escape.
void information_with(QWidget* parent, const QString& title, const QString& text, const QString& button) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  fit_title(&box);
  box.addButton(button, QMessageBox::AcceptRole);
  box.exec();
}

std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label, const QString& text,
                                bool multi_line) {
  QInputDialog dlg(parent);
  if (multi_line) dlg.setOption(QInputDialog::UsePlainTextEditForTextInput);
  dlg.setWindowTitle(title);
  dlg.setLabelText(label);
  dlg.setTextValue(text);
  // QInputDialog has no text format setter, so its label is reached through the child widgets;
  // otherwise a text such as "<b>" could be taken as markup. The loop comes after setLabelText
  // because findChildren sees only labels that already exist.
  for (QLabel* l : dlg.findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
  fit_title(&dlg);
  // Cancelling gives nullopt, while accepting an empty field gives "", so callers can tell the two
  // apart.
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.textValue();
}

// The lambdas capture nothing, so a copied Prompts does not depend on the one it came from, and
// replacing one member leaves the others working.
Prompts::Prompts()
    : information([](QWidget* parent, const QString& title, const QString& text) {
        show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
      }),
      warning([](QWidget* parent, const QString& title, const QString& text) { show_error(parent, title, text); }),
      question([](QWidget* parent, const QString& title, const QString& text) {
        // Any result other than Yes counts as a refusal.
        return show_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
      }),
      offer([](QWidget* parent, const QString& title, const QString& text, const QString& action,
               const QString& close, bool warning_icon) {
        QMessageBox box(warning_icon ? QMessageBox::Warning : QMessageBox::Information, title, text,
                        QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);
        fit_title(&box);
        // The pointer is kept because exec() returns no useful standard code for custom buttons;
        // the answer is read by comparing it with clickedButton().
        QPushButton* act = box.addButton(action, QMessageBox::ActionRole);
        // RejectRole makes this the button that Escape and the window's close control stand for,
        // so both give false.
        box.addButton(close, QMessageBox::RejectRole);
        box.exec();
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
      save_file([](QWidget* parent, const QString& caption, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
      }),
      input_text([](QWidget* parent, const QString& title, const QString& label, const QString& text) {
        return ask_text(parent, title, label, text);
      }),
      pick_color([](QWidget* parent, const QString& title, const QColor& initial) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(initial, parent, title);
        // QColorDialog reports a cancel as an invalid colour, which is turned into nullopt here.
        if (!c.isValid()) return std::nullopt;
        return c;
      }),
      open_folder([](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }),
      open_url([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      run([](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; }),
      critical([](QWidget* parent, const QString& title, const QString& text) {
        show_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
      }),
      choose_item([](QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                     int current) -> std::optional<QString> {
        QInputDialog dlg(parent);
        dlg.setWindowTitle(title);
        dlg.setLabelText(label);
        dlg.setComboBoxItems(items);
        dlg.setComboBoxEditable(false);
        // An index outside the list, such as -1 or items.size(), is ignored and the dialog keeps
        // its own initial choice.
        if (current >= 0 && current < items.size()) dlg.setTextValue(items[current]);
        for (QLabel* l : dlg.findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
        fit_title(&dlg);
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return dlg.textValue();
      }),
      choose_button([](QWidget* parent, const QString& title, const QString& text, const QStringList& buttons) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);
        fit_title(&box);
        QList<QAbstractButton*> made;
        for (const QString& b : buttons) made << box.addButton(b, QMessageBox::AcceptRole);
        // Several AcceptRole buttons leave Qt without an obvious escape button, so the last one
        // takes that part: with three buttons, Escape returns 2.
        if (!made.isEmpty()) box.setEscapeButton(made.last());
        box.exec();
        // With an empty list the box shows Qt's own default button, which is not in `made`, so the
        // result is -1.
        return int(made.indexOf(box.clickedButton()));
      }) {}

}  // namespace ui::common
