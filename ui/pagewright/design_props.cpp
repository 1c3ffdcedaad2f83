// Design tab: the properties panel follows the open spread and the canvas
// selection; the spread style, the background and the album's size and print
// resolution are written back from it.
#include "pagewright/designtab.h"
#include "pagewright/design_props.h"

#include "common/photos.h"
#include "support/numeric.h"
#include "support/paths.h"
#include "typechooser/typechooser.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <cmath>

namespace pagewright {

using project::Project;
using project::Spread;

namespace {

// A stored number in a control's whole units, truncated; a damaged file's
// number beyond int stops at its ends, and the control clamps it further.
int units(double v, double scale) { return numeric::int_of(v * scale); }

}  // namespace

namespace props {

// Colour text that QColor cannot parse counts as lightness 0 and so gets white ink, yet the text
// itself still goes into the style unchanged. For "#ffffff" the lightness is 255, which gives
// black ink.
QString color_style(const QString& colour) {
  const QColor c(colour);
  const int light = c.isValid() ? c.toHsl().lightness() : 0;
  return QStringLiteral("background:%1; color:%2;").arg(colour, light > 128 ? QStringLiteral("#000")
                                                                             : QStringLiteral("#fff"));
}

// Commas become points before the split, so "60,5 X 30" ends as 60.5 and 30, while "60x30x2" makes
// three parts and stays unreadable. The range test comes last: "60x600" parses, so w and h are
// filled in although the kind is out_of_range. Callers must check kind before using the numbers.
SizeInput parse_size(const QString& text) {
  const QStringList parts = text.toLower().replace(',', '.').split('x');
  SizeInput out;
  if (parts.size() != 2) return out;
  bool ok_w = false, ok_h = false;
  const double w = parts[0].trimmed().toDouble(&ok_w);
  const double h = parts[1].trimmed().toDouble(&ok_h);
  if (!ok_w || !ok_h) return out;
  out.w = w;
  out.h = h;
  const auto good = [](double v) { return std::isfinite(v) && v >= 1.0 && v <= 500.0; };
  out.kind = good(w) && good(h) ? SizeInput::ok : SizeInput::out_of_range;
  return out;
}

QString size_number(double v) { return QString::number(v, 'g', 6); }

}  // namespace props

// Copies the model into the controls, the reverse of _spread_param and _cell_zoom. While _loading
// is set those slots return at once. Without that, a setValue here could write the truncated
// number back: a gap of 0.0125 shows as 12 and would be stored as 0.012.
void DesignTab::_sel_changed() {
  Spread* s = canvas->spread();
  _loading = true;
  if (s) {
    gap->setValue(units(s->gap, 1000));
    margin->setValue(units(s->margin, 1000));
    feather->setValue(units(s->feather, 100));
    radius->setValue(units(s->radius, 100));
    bg_btn->setStyleSheet(props::color_style(s->bg));
  }
  if (const project::Cell* c = canvas->selected_cell()) {
    zoom->setEnabled(!c->photo.isEmpty());
    zoom->setValue(units(c->zoom, 100));
  } else {
    // The slider keeps its last value here; only its enabled state tells that no cell is selected.
    zoom->setEnabled(false);
  }
  const project::TextItem* t = canvas->selected_text();
  for (QWidget* w : std::initializer_list<QWidget*>{t_text, typechooser, t_size, t_color, t_bold, t_shadow, t_align,
                                                    t_opacity})
    w->setEnabled(t != nullptr);
  if (t) {
    // setPlainText resets the caret and the undo history of the box, so it runs only when the text
    // really differs, which spares someone typing in it.
    if (t_text->toPlainText() != t->text) t_text->setPlainText(t->text);
    QString key;
    // The key must match the data of an entry in the font list: the stored font itself if listed,
    // else what find_font makes of it, else the stored text as it is. It stays empty for a text
    // without a font.
    if (!t->font.isEmpty()) {
      if (t_font->findData(t->font) >= 0)
        key = t->font;
      else
        key = paths::find_font(t->font).value_or(t->font);
    }
    const QString current = t_font->currentIndex() >= 0 ? t_font->currentData().toString() : QString();
    if (current != key) typechooser->refill(key);
    typechooser->set_sample(t->text);
    // An item with a png shows its png_w in this control in place of the font size.
    t_size->setValue(units(t->png.isEmpty() ? t->size : t->png_w, 1000));
    t_bold->setChecked(t->bold);
    t_shadow->setChecked(t->shadow);
    if (const int a = t_align->findData(t->align); a >= 0) t_align->setCurrentIndex(a);
    t_opacity->setValue(units(t->opacity, 100));
    t_color->setStyleSheet(props::color_style(t->color));
  }
  // The flag is a plain bool, not a counter: it ends false even if a caller had set it before.
  _loading = false;
}

// Takes the control's whole units back to model fractions: a gap of 12 becomes 0.012, a feather of
// 50 becomes 0.5. An unknown name leaves before anything is redrawn or signalled.
void DesignTab::_spread_param(const QString& name, int val) {
  Spread* s = canvas->spread();
  if (_loading || !s) return;
  if (name == QLatin1String("gap")) s->gap = val / 1000.0;
  else if (name == QLatin1String("margin")) s->margin = val / 1000.0;
  else if (name == QLatin1String("feather")) s->feather = val / 100.0;
  else if (name == QLatin1String("radius")) s->radius = val / 100.0;
  else return;
  canvas->update();
  _strip_timer->start();
  emit project_changed();
}

void DesignTab::_cell_zoom(int v) {
  project::Cell* c = canvas->selected_cell();
  if (_loading || !c) return;
  c->zoom = v / 100.0;
  canvas->update();
  _strip_timer->start();
  emit project_changed();
}

void DesignTab::pick_bg() {
  Spread* s = canvas->spread();
  if (!s) return;
  const std::optional<QColor> c = prompts.pick_color(this, QStringLiteral("Màu nền tờ"), QColor(s->bg));
  if (!c || !c->isValid()) return;
  // History is taken only once a valid colour is chosen, so cancelling adds no step, and before
  // the write, so it holds the old colour. The spread is then fetched anew instead of reusing the
  // pointer from before push_history.
  push_history();
  canvas->spread()->bg = c->name(QColor::HexRgb);
  canvas->update();
  _changed();
}

void DesignTab::bg_from_photo() {
  const QStringList sel = tray->selected();
  if (!canvas->spread() || sel.isEmpty()) {
    prompts.information(this, QStringLiteral("Orvan Album"), QStringLiteral("Chọn một ảnh trong khay để làm nền."));
    return;
  }
  push_history();
  // With several photos selected only the first is used; the background colour stays as it was.
  canvas->spread()->bg_photo = sel.first();
  canvas->update();
  _changed();
}

void DesignTab::clear_bg_photo() {
  Spread* s = canvas->spread();
  // Leaving early when there is no background photo avoids a history step that changes nothing.
  if (!s || s->bg_photo.isEmpty()) return;
  push_history();
  canvas->spread()->bg_photo.clear();
  canvas->update();
  _changed();
}

void DesignTab::apply_style_all() {
  const Spread* open = canvas->spread();
  if (!open) return;
  push_history();
  open = canvas->spread();
  // A copy, so the loop does not read from a spread it may itself be writing. The background photo
  // is not part of the shared style.
  const Spread style = *open;
  for (Spread& s : prj().spreads) {
    s.gap = style.gap;
    s.margin = style.margin;
    s.feather = style.feather;
    s.radius = style.radius;
    s.bg = style.bg;
  }
  rebuild_strip();
  emit project_changed();
}

void DesignTab::_size_changed(int i) {
  if (_loading) return;
  const QString label = size_combo->itemText(i);
  std::optional<std::pair<double, double>> size;
  for (const auto& [name, wh] : project::ALBUM_SIZES())
    if (name == label) size = wh;
  // A label that matches no preset is treated as the custom entry and asks for a size, offering
  // the current one as the starting text.
  if (!size) {
    const Project& p = prj();
    const std::optional<QString> typed =
        prompts.input_text(this, QStringLiteral("Khổ tuỳ chỉnh"), QStringLiteral("Rộng x cao của tờ mở (cm), ví dụ 60x30:"),
                           props::size_number(p.width_cm) + 'x' + props::size_number(p.height_cm));
    if (!typed) return;
    const props::SizeInput in = props::parse_size(*typed);
    if (in.kind == props::SizeInput::unreadable) return;
    if (in.kind == props::SizeInput::out_of_range) {
      prompts.information(this, QStringLiteral("Khổ tuỳ chỉnh"),
                          QStringLiteral("Mỗi cạnh của tờ mở phải từ 1 đến 500 cm. Khổ album không đổi."));
      return;
    }
    size = std::pair{in.w, in.h};
  }
  // Reached only with a usable size; cancelled, unreadable or out-of-range input has already
  // returned with the album untouched.
  push_history();
  Project& p = prj();
  p.width_cm = size->first;
  p.height_cm = size->second;
  canvas->update();
  rebuild_strip();
  _sugg_timer->start();
  _tpl_timer->start();
  emit project_changed();
}

void DesignTab::_dpi_changed(int v) {
  if (_loading) return;
  prj().dpi = v;
  emit project_changed();
}

}  // namespace pagewright
