#pragma once
// The template store: the studio name and the album-wide logo switch (GUI
// thread only). The catalogue, applying and planning are in store.h.
#include "project/project.h"

#include <QString>
#include <QStringView>

namespace templates {

// The studio name line; set from the studio_name setting at start-up and
// whenever the settings are saved (empty text when none).
extern QString STUDIO_NAME;

// Ids of template texts that show the studio's name or logo begin with this;
// the store gives such texts studio_text_id().
inline constexpr QStringView STUDIO_TEXT_PREFIX = u"logo:";
QString studio_text_id();

// A place that shows the studio's name or logo: a template text marked as the
// studio's, or a placed studio signature block (told by its block file).
bool is_studio_place(const project::TextItem& item);

// Shows (on) or hides (off) every studio place on every spread; nothing is
// removed. Records the switch in the project's use_logo and returns the
// number of places set.
int set_logo_visible(project::Project& prj, bool on);

}  // namespace templates
