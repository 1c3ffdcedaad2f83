#pragma once
// What the design tab asks of the outside: its message boxes and the parts of
// the template store it reads while it builds its pages. The defaults are the
// real dialogs and the store; tests replace members.
#include "common/prompts.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace pagewright {

// The application's dialog seam; the tab's information box closes with "Đóng".
struct Prompts : ui::common::Prompts {
  Prompts();
};

// The template store as the tab's construction reads it.
struct TemplateCatalog {
  // Number of templates of the index (the template page's title).
  std::function<int()> count;
  // Group key -> label, in display order (the group list).
  std::function<std::vector<std::pair<QString, QString>>()> genres;

  TemplateCatalog();
};

}  // namespace pagewright
