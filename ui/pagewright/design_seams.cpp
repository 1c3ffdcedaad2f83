#include "pagewright/design_seams.h"

namespace pagewright {

Prompts::Prompts() {
  information = [](QWidget* parent, const QString& title, const QString& text) {
    ui::common::information_with(parent, title, text, QStringLiteral("Đóng"));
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
