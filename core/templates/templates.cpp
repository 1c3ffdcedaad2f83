#include "templates/templates.h"

#include "blocks/blocks.h"

namespace templates {

QString STUDIO_NAME;

QString studio_text_id() { return STUDIO_TEXT_PREFIX.toString() + project::fresh_id('t'); }

bool is_studio_place(const project::TextItem& item) {
  if (item.id.startsWith(STUDIO_TEXT_PREFIX)) return true;
  return !item.png.isEmpty() && blocks::is_sign_block(item.png);
}

int set_logo_visible(project::Project& prj, bool on) {
  int count = 0;
  for (project::Spread& sp : prj.spreads) {
    for (project::TextItem& t : sp.texts) {
      if (!is_studio_place(t)) continue;
      t.hidden = !on;
      ++count;
    }
  }
  prj.use_logo = on;
  return count;
}

}  // namespace templates
