/*
 * Builds the default modal boxes behind the shell's replaceable prompt functions. Each question
 * creates its box on the stack, blocks in exec() and then turns the clicked button into the
 * answer, so callers never handle Qt button codes. A dismissed box counts as the cautious answer:
 * Cancel for unsaved changes, false for recovery.
 */
#include "shell/prompts.h"

#include "common/fit.h"

#include <QMessageBox>
#include <QPushButton>

namespace app {

Prompts::Prompts()
    : unsaved([](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        // Qt would otherwise guess the format, and a text containing tags could be rendered as
        // rich text.
        box.setTextFormat(Qt::PlainText);
        ui::common::fit_title(&box);
        QPushButton* save = box.addButton(QStringLiteral("Lưu"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QStringLiteral("Không lưu"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Huỷ"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        // Escape and the window's close button now count as clicking this one.
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == save) return Unsaved::Save;
        if (box.clickedButton() == discard) return Unsaved::Discard;
        return Unsaved::Cancel;
      }),
      recover([](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);
        ui::common::fit_title(&box);
        QPushButton* yes = box.addButton(QStringLiteral("Khôi phục"), QMessageBox::AcceptRole);
        QPushButton* no = box.addButton(QStringLiteral("Bỏ qua"), QMessageBox::RejectRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
      }) {
  // Assigned in the body because `information` belongs to the base struct, out of reach of this
  // initializer list.
  information = [](QWidget* parent, const QString& title, const QString& text) {
    ui::common::information_with(parent, title, text, QStringLiteral("Đóng"));
  };
}

}  // namespace app
