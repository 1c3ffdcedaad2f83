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

// Ids of template texts that show the wedding date begin with this.
inline constexpr QStringView DATE_TEXT_PREFIX = u"date:";
QString date_text_id();
bool is_date_text(const project::TextItem& item);

// A place that shows the studio's name or logo: a template text marked as the
// studio's, or a placed studio signature block (told by its block file).
bool is_studio_place(const project::TextItem& item);

// Shows (on) or hides (off) every studio place on every spread; nothing is
// removed. Records the switch in the project's use_logo and returns the
// number of places set. Switching on also writes the studio name into the
// template texts (refill_studio).
int set_logo_visible(project::Project& prj, bool on);

// What a template placed follows the album's current values. Texts the
// studio rewrote by hand are left alone; a text made longer is kept inside
// its page. Each returns the number of texts changed; `dry` counts without
// changing anything.
//
// The project's wedding date (when set and readable) goes into every date
// text that still holds a date, in that date's format.
int refill_dates(project::Project& prj, bool dry = false);
// STUDIO_NAME (when set) goes into every template studio text that holds the
// sample line, nothing, or `previous` (the name it replaces).
int refill_studio(project::Project& prj, const QString& previous = QString(), bool dry = false);
// The project's names, wedding date and studio name written into the
// template texts of a spread that was made without them (the automatic
// album plans on a bare project); the project is not changed.
void fill_from_project(const project::Project& prj, project::Spread& spread);

}  // namespace templates
