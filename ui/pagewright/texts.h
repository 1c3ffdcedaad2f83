#pragma once
// Texts of the design tab that other concerns share: the quote list filled
// with the couple's names and date, and the blocks panel's three actions
// (placing a block image, the studio signature switch, the names across the
// album).
#include "pagewright/design_context.h"
#include "project/project.h"

#include <QString>

class QComboBox;
class QListWidget;

namespace piecetray {
struct Filled;
}

namespace pagewright::texts {

// The wedding date as "dd.MM.yyyy", or "" when it is missing or no date.
QString wedding_str(const project::Project& prj);
// Refills the list with the library's quotes of the category chosen in
// `category` (data "" = all): "[category]  filled quote", the raw quote as
// user-role data.
void fill_quotes(QListWidget* list, const QComboBox* category, const project::Project& prj);

// Places the image at path on the open spread, width a fraction of the
// spread's width; an information box when no spread is open.
void add_block_png(const DesignContext& ctx, const QString& path, double width = 0.3);
// Writes the wedding date and the studio name into the date and studio texts
// that templates placed (templates::refill_dates, refill_studio); the number
// of texts changed (counted only, with dry).
int refill_template_texts(project::Project& p, const QString& previous_studio = QString(), bool dry = false);
// Shows or hides the studio signature and logo on every spread and reports
// the number of places; switching on refills the template texts.
void toggle_studio_logo(const DesignContext& ctx, bool on);
// Writes the project's names and date into every couple text of the album,
// then refills the template texts; returns what it rewrote by kind: couple
// texts, date texts, studio texts. A rewritten text that grew stays inside its
// page. A malformed wedding date throws before the snapshot, so a refusal
// leaves no empty undo step.
piecetray::Filled fill_names(const DesignContext& ctx);
// fill_names, returning the number of couple texts rewritten.
int apply_couple_names(const DesignContext& ctx);

}  // namespace pagewright::texts
