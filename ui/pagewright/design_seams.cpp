#include "pagewright/design_seams.h"

#include <QMessageBox>

namespace pagewright {

Prompts::Prompts() {
  information = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.addButton(QStringLiteral("Đóng"), QMessageBox::AcceptRole);
    box.exec();
  };
}

TemplateCatalog::TemplateCatalog() {
  // The store has no index yet: no templates, and the two groups every
  // catalogue has.
  count = [] { return 0; };
  genres = [] {
    return std::vector<std::pair<QString, QString>>{{QStringLiteral("all"), QStringLiteral("Tất cả")},
                                                    {QStringLiteral("cua_toi"), QStringLiteral("Mẫu của tôi")}};
  };
}

}  // namespace pagewright
