// The colour tab: reference photo, sliders, presets and background options.
#include "tintbench/tintbench.h"

#include "common/guard.h"
#include "common/images.h"
#include "common/photos.h"
#include "common/pickers.h"
#include "pixelgate/pixelgate.h"
#include "support/numeric.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QVariant>

namespace tintbench {

namespace {

// Implements the actions of the colour tab around one shared adjustment, adj. Slider moves,
// presets, reset and the reference photo change adj and then call update_preview, so the picture
// follows the data and not the widgets. Values go the other way in _sync_sliders, which writes adj
// into the sliders while _loading is raised, so that those changes are not taken for user input.
// Calls that may throw go through _guard, which shows a warning and returns false.
const QString KIND_BUILTIN = QStringLiteral("builtin");
const QString KIND_USER = QStringLiteral("user");

// Raises a flag for its lifetime, whatever leaves the scope.
struct Raised {
  // The destructor writes false, not the earlier value, so two Raised objects on one flag must not
  // nest: the inner one would drop the flag too early.
  bool& flag;
  explicit Raised(bool& f) : flag(f) { flag = true; }
  ~Raised() { flag = false; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;
};

}  // namespace

// Adjustments are fractions and sliders hold hundredths. Rounding to six decimals comes before
// truncation because 0.29 * 100.0 is 28.999999999999996 in a double: it becomes 29, where
// truncation alone would give 28.
int slider_value(double v) { return static_cast<int>(numeric::trunc_int(numeric::round_to(v * 100.0, 6))); }

bool ColorTab::_guard(const QString& title, const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (...) {
    prompts.warning(this, title, ui::common::current_error_text());
    return false;
  }
}

void ColorTab::_set_ref(const QString& path) {
  QImage im;
  if (!_guard(QStringLiteral("Ảnh tham chiếu"), [&] { im = pixelgate::load(path, 600); })) return;
  std::optional<color::LabStats> stats;
  if (!_guard(QStringLiteral("Ảnh tham chiếu"), [&] { stats = color::lab_stats(im); })) return;
  // Nothing is stored until both the load and the statistics have succeeded, so a bad photo leaves
  // the old reference in place.
  ref_path = path;
  adj.ref_stats = stats;
  // A strength already chosen is kept; only 0 moves to 80, which _set reads as 0.8.
  if (adj.ref_strength == 0.0) sliders.at("ref_strength")->setValue(80);
  ref_lbl->setPixmap(ui::common::pil_to_pixmap(im).scaledToHeight(115, Qt::SmoothTransformation));
  update_preview();
}

void ColorTab::pick_ref() {
  const QStringList files = ui::common::pick_images(prompts, this, QStringLiteral("Ảnh tham chiếu màu"));
  if (!files.isEmpty()) _set_ref(files.first());
}

void ColorTab::ref_from_selected() {
  const QStringList sel = list->selected_paths();
  if (!sel.isEmpty()) _set_ref(sel.first());
}

void ColorTab::reload_presets() {
  Raised loading(_loading);
  preset->clear();
  preset->addItem(QStringLiteral("— chọn preset —"));
  for (const auto& [name, rec] : color::BUILTIN()) preset->addItem(name, QStringList{KIND_BUILTIN, name});
  QStringList user;
  // If listing fails, user stays empty and the built-in entries remain.
  _guard(QStringLiteral("Preset"), [&] { user = color::list_presets(); });
  for (const QString& name : user) preset->addItem(QStringLiteral("★ ") + name, QStringList{KIND_USER, name});
}

void ColorTab::load_preset(int i) {
  if (_loading || i < 0 || i >= preset->count()) return;
  const QStringList data = preset->itemData(i).toStringList();
  // The heading entry carries no data, so its list is empty and loading stops here; real entries
  // hold a kind and a name.
  if (data.size() != 2) return;
  std::optional<color::Adjust> rec;
  if (data[0] == KIND_BUILTIN) {
    if (const color::Adjust* b = color::find_builtin(data[1])) rec = *b;
  } else {
    _guard(QStringLiteral("Preset"), [&] { rec = color::load_preset(data[1]); });
  }
  if (!rec) return;
  // A preset without reference statistics takes over the current ones, so choosing it does not
  // drop the loaded reference.
  if (!rec->ref_stats) rec->ref_stats = adj.ref_stats;
  adj = *rec;
  _sync_sliders();
  update_preview();
}

void ColorTab::save_preset() {
  const std::optional<QString> answer =
      prompts.input_text(this, QStringLiteral("Lưu preset"), QStringLiteral("Tên preset:"), QString());
  if (!answer) return;
  const QString name = answer->trimmed();
  if (name.isEmpty()) return;
  if (!_guard(QStringLiteral("Preset"), [&] { color::save_preset(name, adj); })) return;
  reload_presets();
  emit status(QStringLiteral("Đã lưu preset “%1”.").arg(name));
}

void ColorTab::reset() {
  adj = color::Adjust(adj.ref_stats);
  _sync_sliders();
  update_preview();
}

void ColorTab::_sync_sliders() {
  Raised loading(_loading);
  for (const SliderRow& r : SLIDERS()) sliders.at(r.key)->setValue(slider_value(adj.get(r.key)));
}

void ColorTab::_set(const std::string& key, int val) {
  if (_loading) return;
  adj.set(key, val / 100.0);
  update_preview();
}

void ColorTab::pick_bg_color() {
  const std::optional<QColor> c = prompts.pick_color(this, QString(), QColor(bg_color));
  if (!c || !c->isValid()) return;
  bg_color = c->name();
  rb_mode->button(COLOUR)->setChecked(true);
  update_preview();
}

void ColorTab::pick_bg_image() {
  const QStringList files = ui::common::pick_images(prompts, this, QStringLiteral("Ảnh nền"));
  if (files.isEmpty()) return;
  bg_image = files.first();
  rb_mode->button(PHOTO)->setChecked(true);
  update_preview();
}

}  // namespace tintbench
