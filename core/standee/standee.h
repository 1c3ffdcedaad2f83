#pragma once
// Standees: tall printed boards (welcome boards, music-player posters,
// class-of boards) drawn from one record at preview width or at print size.
// Nothing here keeps state: every render reads its fonts and photo afresh,
// and calls may run side by side on any threads.
#include "imaging/font.h"
#include "support/jsonio.h"

#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace standee {

// Eight short sample lyric lines (one per lyric row of now_playing).
const QStringList& DEFAULT_LYRICS();

// Every parameter of one standee. Nothing is validated on building.
struct StandeeSpec {
  QString template_ = QStringLiteral("now_playing");  // a key of TEMPLATES
  QString photo;                                      // empty: the placeholder
  QString title = QStringLiteral("OUR SONG");
  QString subtitle = default_subtitle();              // the couple's names
  QString date = QStringLiteral("20.12.2026");
  QString place = QStringLiteral("Trung tâm tiệc cưới");
  QStringList lyrics = DEFAULT_LYRICS();              // own copy per record
  QString size = QStringLiteral("60x160 cm");         // a key of SIZES
  QString bg = QStringLiteral("#f4efe8");
  QString accent = QStringLiteral("#2b2b2b");
  int dpi = 100;
  QString font = QStringLiteral("serif");             // "serif", "script" or "sans"
  QString welcome = QStringLiteral("Welcome to our wedding");

  // The first sample couple, "<bride> & <groom>".
  static QString default_subtitle();
};

// Template id -> label, in the form's order.
const std::vector<std::pair<QString, QString>>& TEMPLATES();
// Size label -> (width cm, height cm), in order.
const std::vector<std::pair<QString, std::pair<double, double>>>& SIZES();

struct Palette {
  QString name, bg, accent;
};
const std::vector<Palette>& PALETTES();

// Font candidate names, tried in order.
const QStringList& SERIF();
const QStringList& SERIF_B();
const QStringList& SCRIPT();
const QStringList& SANS();
const QStringList& SANS_B();

// The 100 ready-made designs SD001..SD100, each {id, name, template, bg,
// accent, font, title}; a new list at every call.
std::vector<jsonio::Json> presets();

// The first installed candidate (whole names, letter case ignored, in the
// catalogue's order for each name) opened at px; else the fallback font
// paths::default_font(bold); else the built-in font. Only a failure of the
// catalogue itself is thrown.
imaging::Font _font(const QStringList& names, int px, bool bold = false);
// The couple-name font for spec.font: "script" -> SCRIPT, "sans" -> SANS_B
// (bold fallback), anything else -> SERIF_B (bold fallback).
imaging::Font _name_font(const StandeeSpec& spec, int px);
// RGB888 w x h: the photo cover-cropped to w : h (read at most 2 x max(w, h)
// on its longest side, one Lanczos resample of the crop box), or the
// placeholder when path is empty. A side below 1 gives a null image. The
// loader's error passes through.
QImage _photo(const QString& path, int w, int h);
// Draws text with its middle on (W / 2, y).
void _center(QPainter& d, double y, const QString& text, const imaging::Font& font, QColor fill, int W);

// Page size in pixels of the record: preview_width wide (0 or none: the
// print width from the size and dpi), the height keeping the size's
// proportions; both rounded half to even.
QSize page_size(const StandeeSpec& spec, std::optional<int> preview_width = std::nullopt);

// The finished standee as an RGB888 image owned by the caller. Errors are
// finished sentences: the photo loader's, hex_rgb's UserError, and a
// UserError for a page that cannot be made (too large for memory, or no
// pixels) or a drawing failure.
QImage render(const StandeeSpec& spec, std::optional<int> preview_width = std::nullopt);

}  // namespace standee
