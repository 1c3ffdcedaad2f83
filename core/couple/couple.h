#pragma once
// Couple names and the wedding date written into the album's texts.
//
// A couple text is two name parts around one joining character ("&", "♥" or
// "❤"), possibly broken over lines next to it, with at most one further line
// holding a date. Only the two names (keeping the case pattern of each) and the
// date (keeping the date line's format) are replaced; everything else of the
// text stays. Titles, quotes and captions are left alone.
//
// Texts are normalised to NFC before they are matched, so decomposed input
// gives composed output.
#include "project/project.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace couple {

// The three joining characters: ampersand, U+2665 and U+2764 (no variation
// selector).
inline constexpr QStringView SEPS = u"&\u2665\u2764";

// The sample couples (bride, groom) printed on the built-in templates, in
// order. This table is the one source of the templates' sample names: the
// template store writes exactly these into its couple texts, and texts that
// carry them ("<bride> & <groom>") are recognised whatever their case.
const std::vector<std::pair<QString, QString>>& SAMPLE_COUPLES();

// Whether `text` shows one of SAMPLE_COUPLES as the templates write them:
// "<bride> & <groom>" on one line or broken over lines around the joining
// character ("<bride>\n&\n<groom>"), any joining character of SEPS, in any
// letter case. The texts' own names are not consulted: a real couple with a
// sample's names counts too.
bool is_sample_couple(const QString& text);

// "<bride> <sep> <groom>" of the trimmed names; the one non-empty name alone,
// or the empty text when both are empty.
QString couple_string(const QString& bride, const QString& groom, const QString& sep = QStringLiteral("&"));

// The couple text `text` with the names (and, when it has a date line and
// `wedding_date` is set, the date) written in; absent when `text` is not a
// couple text or both names are empty. `previous` is the couple string written
// last (the project's names_applied). A wedding date of three parts whose day
// or month is not a whole number throws UserError when a date line is written.
std::optional<QString> fill_text(const QString& text, const QString& bride, const QString& groom,
                                 const QString& wedding_date = {}, const QString& previous = {});

// fill_text with the project's bride, groom, wedding_date and names_applied.
std::optional<QString> fill_for(const project::Project& prj, const QString& text);

// Fills every couple text of every spread (image items skipped, hidden ones
// included) and sets names_applied to the couple string of the current names.
// Returns the number of text items changed. A malformed wedding date throws
// UserError before anything is changed.
int apply_to_project(project::Project& prj);

// Building blocks of fill_text.

// Plain form: marks removed, "đ"/"Đ" as "d", white space collapsed and
// trimmed, lower case.
QString _plain(const QString& s);
// True for 2 to 4 words, each of letters only and none a stop word.
bool _looks_name(const QString& part);
// `text` upper- or lower-cased when every letter of `sample` is; else as is.
QString _case_like(const QString& sample, const QString& text);
// The ISO date `iso` written in the format of the date line `sample`.
QString _fmt_date(const QString& iso, const QString& sample);

}  // namespace couple
