#pragma once
// The template store: built-in album templates (RES/templates) and the user's
// own (USER_DIR/templates, ids beginning "user:"), their previews, choosing
// templates that suit an album, putting one on a spread and planning a whole
// album from them.
//
// A template file is JSON, one file per template (see format.h). Files are
// checked when read; a bad one is left out and named once in the log.
// Everything here may be called from any thread: the catalogue sits behind one
// mutex and apply / plan_album touch only the records they are given.
#include "project/project.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace templates {

// One catalogue item, as the browser and the library list it.
struct Entry {
  QString id;
  QString name;
  int n = 0;            // photo frames
  double aspect = 1.0;  // width / height of the template
  QString genre;        // a key of GENRES
  QString fit;          // "full" or "page" (candidates only; empty in index)
};

// Genre key -> Vietnamese label, in display order; "all" first (every
// genre), "cua_toi" (the user's own templates) last.
const std::vector<std::pair<QString, QString>>& GENRES();

// Every template: the built-in ones by genre, frame count and name, then the
// user's own in the order they were saved. Read once and kept; the user's
// folder is read again when it changed.
std::vector<Entry> index();

// The preview picture of the template, rendered by the spread renderer into
// USER_DIR on first use (and again when the template file is newer); the
// user's own templates keep the preview saved with them. Empty when the id is
// unknown or no preview can be made.
QString thumb_path(const QString& id);

// How a template of aspect `tpl_aspect` suits an album whose open spread has
// `prj_aspect`: ("full", d) when it is best used over the whole spread,
// ("page", d) over one page of a double page; d = |ln(ratio)| of the
// proportions (0 = exact). A single-page album only knows "full".
std::pair<QString, double> fit_score(double tpl_aspect, double prj_aspect);

// Templates of `genre` ("all" = every genre) whose fit distance for `aspect`
// is at most `tol`, in index order, each with its fit; `n` keeps only those
// with that many frames.
std::vector<Entry> candidates(double aspect, const QString& genre, std::optional<int> n = std::nullopt,
                              double tol = 0.22);

// Puts the template on `spread` in place: region "full" replaces everything,
// "left" / "right" replace only what lies on that page (the other page is
// kept). Frames become fixed cells; `photos` fill them in list order, matched
// to frames by proportion, with face-aware crop offsets. Photos that find no
// frame, and photos of cells taken off, stay in the project's tray. The
// template's name is recorded in `template_`. Couple and date texts take the
// project's names and wedding date when it has them; the studio line takes
// the studio name and follows the project's use_logo.
// Throws UserError for an unknown id or region.
void apply(project::Project& prj, project::Spread& spread, const QString& id, const QString& region,
           const QStringList& photos);

// Stores the spread as a template of the group "cua_toi" named `name`, with
// `jpeg` as its preview. Returns the new id ("user:" + a generated key; the
// file is named by the key). Throws UserError when it cannot be written.
QString save_user_template(const project::Project& prj, const project::Spread& spread, const QString& name,
                           const QByteArray& jpeg);

// New spreads for all `photos` (in order) on an album of prj's size, built
// from templates of one genre that fit it: whole-spread templates, or two
// page templates side by side on a double page, about per_spread photos
// each. The genre is `genre`; "all", and a genre with no template for this
// size, mean the wedding templates ("cuoi").
// The same arguments give the same spreads. Reads files only; safe on a
// worker thread. Crop offsets are left at 0 (the caller frames faces).
std::vector<project::Spread> plan_album(const project::Project& prj, const QStringList& photos,
                                        const QString& genre, int per_spread = 4, long long seed = 0);

// Forgets the cached catalogue (tests, and after files were changed behind
// the store's back).
void _reset_cache();

}  // namespace templates
