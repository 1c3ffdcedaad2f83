// Design tab: new texts, text art and quotes on the open spread, texts moved
// off photos, and the edits of the selected text or image item.
#include "pagewright/designtab.h"
#include "pagewright/design_props.h"

#include "quotes/quotes.h"
#include "render/render.h"
#include "support/pages.h"
#include "wordbox/wordbox.h"

#include <QColor>
#include <QComboBox>
#include <QListWidget>
#include <QTimer>

#include <cmath>

namespace pagewright {

using project::Project;
using project::Spread;
using project::TextItem;

namespace {

const QStringList& script_fonts() {
  // In order of preference: _script_font takes the first of these that is installed.
  static const QStringList names{QStringLiteral("UTM Scriptina KT"), QStringLiteral("SVN-Aaron Script"),
                                 QStringLiteral("UTM Silk Script"), QStringLiteral("segoesc")};
  return names;
}

// The height of one line of t: the box of a one-line text in its font and
// size, on the W x H raster.
double line_height(const TextItem& t, int W, int H) {
  // Measured on a copy, so t keeps its text and wrap. The sample has an accent above a capital and
  // a letter reaching below the baseline, so the box covers both extremes of a line.
  TextItem line = t;
  line.text = QStringLiteral("Ág");
  line.wrap = 0.0;
  return render::text_bbox(line, W, H).height();
}

// Whether t keeps `gap` pixels from every other visible item of s.
bool kept_apart(const Spread& s, const TextItem& t, double gap, int W, int H) {
  // t must be an element of s.texts itself. The loop skips it by address, so a copy would be
  // measured against its own original and reported as too close.
  const render::Box b = render::text_bbox(t, W, H);
  for (const TextItem& o : s.texts) {
    // Hidden items and items with neither an image nor visible text take up no room.
    if (&o == &t || o.hidden || (o.png.isEmpty() && o.text.trimmed().isEmpty())) continue;
    // Only the other item's box is grown, so the gap counts once: boxes 10 px apart fail a gap of
    // 12.
    if (wordbox::_overlap(b, {wordbox::grown(render::text_bbox(o, W, H), gap)}) > 0.0) return false;
  }
  return true;
}

}  // namespace

// The shared last step of add_text and add_text_png, which take the snapshot before calling it.
// The selection is stored as an id, not a pointer, so it survives the list of texts growing or
// being copied.
void DesignTab::place_item(Spread& s, const TextItem& item) {
  s.texts.push_back(item);
  canvas->sel_text = item.id;
  canvas->sel_cell.reset();
  canvas->update();
  _changed();
}

// The wanted names form the outer loop, so their order decides, not the order of the installed
// fonts. Case is ignored, the result is the font's file, and it is empty when none is installed.
QString DesignTab::_script_font() const {
  for (const QString& want : script_fonts()) {
    const QString w = want.toLower();
    for (const auto& [name, path] : fonts)
      if (name.toLower() == w) return path;
  }
  return {};
}

// The names are tried in the order given and compared without case. An empty result means that
// none is installed.
QString DesignTab::_font_named(const QStringList& names) const {
  QHash<QString, QString> by_lower;
  for (const auto& [name, path] : fonts) by_lower.insert(name.toLower(), path);  // the later one wins
  for (const QString& n : names) {
    const auto it = by_lower.constFind(n.toLower());
    if (it != by_lower.constEnd()) return *it;
  }
  return {};
}

void DesignTab::add_text() {
  if (!canvas->spread()) return;
  push_history();
  TextItem t(QStringLiteral("Our Wedding Day"), 0.75, 0.85);
  t.size = 0.07;
  t.font = _script_font();
  // The spread is asked for again after the snapshot instead of keeping a pointer across it.
  place_item(*canvas->spread(), t);
}

void DesignTab::add_text_png(QListWidgetItem* item) {
  if (!canvas->spread() || !item) return;
  push_history();
  // An image item has no text and a path in png; _text_size then edits png_w instead of size.
  TextItem t(QString(), 0.75, 0.5);
  t.png = item->data(Qt::UserRole).toString();
  t.png_w = 0.3;
  t.shadow = false;
  place_item(*canvas->spread(), t);
}

// Lays the quote either on the selected photo frame or in a free place of the spread. All refusals
// come before push_history, so a refused call leaves no undo step.
void DesignTab::insert_quote(const QString& raw) {
  if (!canvas->spread() || raw.isEmpty()) {
    prompts.information(this, QStringLiteral("Orvan Album"), QStringLiteral("Mở hoặc tạo một tờ trước."));
    return;
  }
  const Project& p = prj();
  const QString text = quotes::fill(raw, p.bride, p.groom, _wedding_str());
  // Stays at its defaults when no style bears the name shown in the combo box.
  quotes::Style style;
  for (const auto& [name, st] : quotes::STYLES())
    if (name == q_style->currentText()) style = st;
  const QString font = _font_named(style.fonts);
  const bool photo = q_where->currentData().toString() == QLatin1String("photo");
  const project::Cell* selected = canvas->selected_cell();
  if (photo && !selected) {
    prompts.information(this, QStringLiteral("Đoạn văn · thơ"),
                        QStringLiteral("Bấm chọn một khung ảnh trên tờ trước, rồi chèn lại."));
    return;
  }
  // Copied, because the selected pointer may not outlive the snapshot and the new lookup of the
  // spread.
  const project::Cell c = selected ? *selected : project::Cell();
  push_history();
  Spread& s = *canvas->spread();
  const bool dbl = p.double_page();
  // Positions and sizes of items are fractions of the spread, while text boxes are measured in
  // pixels on this W x H raster; the checks below convert between the two.
  const int W = wordbox::W_PX;
  const int H = wordbox::raster_height(p.aspect());
  bool covered = false;  // no clear place: laid over the photos
  bool apart = true;     // a line's height from every other text
  // On a double page 0.75 is the middle of the right page. With the wrap of 0.36 set below, the
  // text spans 0.57 to 0.93 and so stays clear of the spine.
  TextItem t(text, dbl ? 0.75 : 0.5, 0.86);
  t.size = style.size;
  t.font = font;
  t.align = QStringLiteral("center");
  if (photo) {
    t.x = c.x + c.w / 2;
    t.y = c.y + 0.8 * c.h;
    t.color = QStringLiteral("#ffffff");
    t.shadow = true;
    t.wrap = 0.86 * c.w;
    // Shrinks the text until its box fits within 45% of the frame's height and 92% of its width.
    // Each step keeps 88% of the size, and after twelve steps about 22% is left, so the loop ends
    // even if the text never fits.
    for (int i = 0; i < 12; ++i) {
      const render::Box b = render::text_bbox(t, W, H);
      if (b.height() <= 0.45 * c.h * H && b.width() <= 0.92 * c.w * W) break;
      t.size *= 0.88;
    }
    const render::Box b = render::text_bbox(t, W, H);
    // Keeps the bottom of the text 0.03 above the frame's lower edge. For a frame at y 0.1 with
    // height 0.8 and a box 0.3 high, the wished 0.74 is lowered to 0.72.
    t.y = std::min(t.y, c.y + c.h - 0.03 - (b.height() / 2) / H);
    s.texts.push_back(t);
  } else {
    t.color = q_color->currentData().toString();
    t.shadow = false;
    t.wrap = dbl ? 0.36 : 0.7;
    s.texts.push_back(t);
    // Placement works on the stored item, not on t, because kept_apart recognises it by its
    // address in s.texts.
    TextItem& placed = s.texts.back();
    const double gap = line_height(placed, W, H);
    if (!wordbox::place_text(p, s, placed, gap)) {
      // No free place a line from the other texts: where fitting puts it.
      wordbox::fit_text(p, s, placed);
      if (!wordbox::_clear(placed, wordbox::_cells_px(p, s, W, H), W, H, std::nullopt, dbl)) {
        // Over the photos, but never over another text.
        if (!wordbox::clear_of_texts(p, s, placed, {}, gap)) wordbox::clear_of_texts(p, s, placed);
        placed.color = QStringLiteral("#ffffff");
        placed.shadow = true;
        covered = true;
      }
      // Measured only after the fallback, and used only for the wording of the status message.
      apart = kept_apart(s, placed, gap, W, H);
    }
  }
  // In the second branch only the stored copy was moved, so t is out of date there; its id is
  // still the same.
  canvas->sel_text = t.id;
  canvas->sel_cell.reset();
  canvas->update();
  _changed();
  const QString close = apart ? QString() : QStringLiteral(" Không còn chỗ để cách chữ khác trên tờ một dòng.");
  if (covered)
    emit status(QStringLiteral("Tờ không còn chỗ trống: đoạn văn được đặt lên ảnh, chữ trắng có bóng.") + close);
  else
    emit status(QStringLiteral("Đã chèn đoạn văn") +
                (photo ? QStringLiteral(" lên ảnh.") : QStringLiteral(" vào chỗ trống của tờ.")) + close);
}

// Works on the open spread, or on all spreads when whole is set. The texts still in the way are
// counted after the fitting, so stuck holds those it could not help.
void DesignTab::fit_texts(bool whole) {
  Project& p = prj();
  if (p.spreads.empty()) return;
  push_history();
  int n = 0, stuck = 0;
  if (whole) {
    n = wordbox::fit_project(prj());
    for (const Spread& s : prj().spreads) stuck += wordbox::_uncleared(prj(), s);
  } else if (Spread* s = canvas->spread()) {
    n = wordbox::fit_spread(prj(), *s);
    stuck = wordbox::_uncleared(prj(), *s);
  }
  canvas->update();
  _changed();
  // A text that found no free place still overlaps: say so.
  QStringList said;
  if (n) said << QStringLiteral("Đã căn lại %1 chữ để không đè lên ảnh.").arg(n);
  if (stuck)
    said << QStringLiteral("Không dời được %1 chữ: %2 không còn chỗ trống.")
                .arg(stuck)
                .arg(whole ? QStringLiteral("tờ của chúng") : QStringLiteral("tờ"));
  // Both sentences can appear together: three texts moved and one stuck gives two, joined by a
  // space.
  emit status(said.isEmpty() ? QStringLiteral("Không có chữ nào đè lên ảnh.") : said.join(' '));
}

// ---------------------------------------------------------------- the selected item

void DesignTab::del_text() {
  const TextItem* t = canvas->selected_text();
  if (!t) return;
  // The id is copied because t may not be used after the snapshot, and the erase destroys the item
  // it points to.
  const QString id = t->id;
  push_history();
  if (Spread* s = canvas->spread()) std::erase_if(s->texts, [&](const TextItem& x) { return x.id == id; });
  canvas->sel_text.reset();
  canvas->update();
  _changed();
}

// Writes one attribute of the selected item, named by the control that changed. An unknown name,
// an unchanged value or a control being refilled does nothing.
void DesignTab::_text_param(const QString& name, const QVariant& val) {
  TextItem* t = canvas->selected_text();
  if (_loading || !t) return;
  // Each attribute: its current value, and how to set it.
  QVariant now;
  // The setters capture the variable t by reference, so they write to the item t points to when
  // set() runs, including after the new lookup below.
  std::function<void()> set;
  if (name == QLatin1String("text")) now = t->text, set = [&] { t->text = val.toString(); };
  else if (name == QLatin1String("font")) now = t->font, set = [&] { t->font = val.toString(); };
  else if (name == QLatin1String("color")) now = t->color, set = [&] { t->color = val.toString(); };
  else if (name == QLatin1String("align")) now = t->align, set = [&] { t->align = val.toString(); };
  else if (name == QLatin1String("bold")) now = t->bold, set = [&] { t->bold = val.toBool(); };
  else if (name == QLatin1String("shadow")) now = t->shadow, set = [&] { t->shadow = val.toBool(); };
  else if (name == QLatin1String("opacity")) now = t->opacity, set = [&] { t->opacity = val.toDouble(); };
  else return;
  // Compared by the type of the stored value, since the control may deliver its value in another
  // type.
  const bool same = now.typeId() == QMetaType::Double ? now.toDouble() == val.toDouble()
                    : now.typeId() == QMetaType::Bool ? now.toBool() == val.toBool()
                                                      : now.toString() == val.toString();
  if (same) return;
  // Text arrives at every keystroke, so it takes no snapshot here. The other attributes take one,
  // after which the same item must still be selected, or the change is dropped.
  if (name != QLatin1String("text")) {
    const QString id = t->id;
    push_history();
    t = canvas->selected_text();
    if (!t || t->id != id) return;
  }
  set();
  canvas->update();
  // Lighter than _changed: the suggestions are not rebuilt and the property controls are not
  // refilled while the user is working in one of them.
  _strip_timer->start();
  emit project_changed();
}

// The slider counts in thousandths: 70 sets a text size of 0.07, and 300 sets an image width of
// 0.3.
void DesignTab::_text_size(int v) {
  TextItem* t = canvas->selected_text();
  if (_loading || !t) return;
  (t->png.isEmpty() ? t->size : t->png_w) = v / 1000.0;
  canvas->update();
  _strip_timer->start();
  emit project_changed();
}

void DesignTab::pick_text_color() {
  const TextItem* t = canvas->selected_text();
  if (!t) return;
  const std::optional<QColor> c = prompts.pick_color(this, QStringLiteral("Màu chữ"), QColor(t->color));
  // No value means that the dialog was cancelled, and the colour stays as it was.
  if (!c || !c->isValid()) return;
  _text_param(QStringLiteral("color"), c->name(QColor::HexRgb));
  // _text_param does not refresh the property controls, so the new colour is shown by this call.
  _sel_changed();
}

}  // namespace pagewright
