/*
 * Fills the members with callables that open Qt dialogs, so a caller runs whichever function a
 * member holds and a replaced member takes effect without further changes. The text and colour
 * prompts turn a cancel into nullopt, which keeps it apart from a real answer.
 */
#include "tintbench/prompts.h"

#include "common/guard.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

namespace tintbench {

Prompts::Prompts()
    : information([](QWidget* parent, const QString& title, const QString& text) {
        ui::common::show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
      }),
      warning(ui::common::show_error),
      pick_folder([](QWidget* parent, const QString& caption, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, caption, start);
      }),
      open_files([](QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, caption, start, filter);
      }),
      input_text([](QWidget* parent, const QString& title, const QString& label,
                    const QString& text) -> std::optional<QString> {
        QInputDialog dlg(parent);
        dlg.setWindowTitle(title);
        dlg.setLabelText(label);
        dlg.setTextValue(text);
        // Must follow setLabelText(), which makes the label: forced to plain text, a label that
        // contains HTML tags shows them as typed.
        for (QLabel* l : dlg.findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        // An accepted empty field gives an empty string, not nullopt.
        return dlg.textValue();
      }),
      pick_color([](QWidget* parent, const QString& title, const QColor& initial) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(initial, parent, title);
        if (!c.isValid()) return std::nullopt;
        return c;
      }) {}

}  // namespace tintbench
