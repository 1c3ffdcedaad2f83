#pragma once
// The colour tab: a list of photos takes the colour of a reference photo,
// nine adjustments and presets, optionally has the person cut out, shows a
// live before and after of the selected photo, and is written as new files
// into a chosen folder or into "orvan_mau" beside each photo, in which case
// the shell puts the new files in place of the old ones in the album.
#include "color/color.h"
#include "common/worker.h"
#include "common/prompts.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace ui::common {
class PhotoList;
class ProgressRow;
}  // namespace ui::common

namespace tintbench {

// One colour slider: the Adjust field it drives, its form label, its range.
// A slider value v stands for v / 100 in the record.
struct SliderRow {
  const char* key;
  const char* label;
  int lo;
  int hi;
};
const std::array<SliderRow, 9>& SLIDERS();

// The slider position that shows a record value: v × 100 rounded to six
// decimals (0.29 × 100 is 28.999…), then truncated toward zero.
int slider_value(double v);

// Background modes, by button id of rb_mode.
enum Mode { NONE = 0, TRANSPARENT = 1, COLOUR = 2, PHOTO = 3 };

// What decides the processing of one photo.
struct Settings {
  color::Adjust adj;
  int mode = NONE;
  QString bg_color = QStringLiteral("#ffffff");
  std::optional<QString> bg_image;
  int feather = 2;
};

// Reads the background photo at a longest side.
using ReadBackground = std::function<QImage(const QString& path, int side)>;

// The processing steps: the colour step (skipped for an identity record),
// then, in modes 1-3, the person cut out onto nothing, the colour or the
// background photo read at the longer side of `im`.
QImage process_image(const QImage& im, const Settings& s, const ReadBackground& read_bg);

// Whether a batch with these settings writes PNG: the transparent mode, and
// the photo mode while no background photo is chosen.
bool writes_png(const Settings& s);

// The planned output file: `dest` (or the photo's folder + "/orvan_mau"),
// the photo's name without its last extension, ".png" or ".jpg".
QString output_path(const QString& photo, const QString& dest, bool png);

// Old photo path -> the new file actually written.
using Mapping = QMap<QString, QString>;

// Values of one batch run, fixed when it starts.
struct BatchInput {
  QStringList paths;
  QString dest;  // "" = each photo's orvan_mau folder
  bool png = false;
  Settings settings;
};

// The batch job: every photo at full size through the processing steps,
// written as a new file (never over an existing one). The first error ends
// it, with a UserError of stopped_text.
Mapping job(const BatchInput& in, const ui::common::ProgressFn& progress,
            const ui::common::CancelledFn& cancelled);

// The error of a batch stopped at photo k of `total`: why, then how many
// files were written before and where ("Đã ghi 2 ảnh vào:" and the folder).
QString stopped_text(const QString& why, int k, int total, const Mapping& written);

class ColorTab : public QWidget {
  Q_OBJECT
 public:
  explicit ColorTab(std::function<QStringList()> get_tray_paths, QWidget* parent = nullptr);
  ColorTab(std::function<QStringList()> get_tray_paths, ui::common::Prompts prompts, QWidget* parent = nullptr);

  // --- state ---
  std::function<QStringList()> get_tray_paths;
  color::Adjust adj;
  std::optional<QString> ref_path;
  QString bg_color = QStringLiteral("#ffffff");
  std::optional<QString> bg_image;
  bool _loading = false;
  ui::common::Worker* _worker = nullptr;  // the latest batch
  ui::common::Prompts prompts;

  // --- widgets ---
  ui::common::PhotoList* list = nullptr;
  QLabel* before = nullptr;
  QLabel* after = nullptr;
  ui::common::ProgressRow* bar = nullptr;
  QLabel* ref_lbl = nullptr;
  std::map<std::string, QSlider*> sliders;
  QComboBox* preset = nullptr;
  QButtonGroup* rb_mode = nullptr;
  QSlider* feather = nullptr;
  QTimer* _timer = nullptr;
  QLabel* matting_hint = nullptr;
  QLabel* feather_label = nullptr;  // "Làm mềm viền", off with the slider
  QPushButton* bg_color_btn = nullptr;
  QPushButton* bg_image_btn = nullptr;
  QPushButton* save_btn = nullptr;     // "Áp dụng cho tất cả & lưu vào thư mục…"
  QPushButton* replace_btn = nullptr;  // "Áp dụng & thay ảnh trong album"

  // --- photo list ---
  void add(const QStringList& paths);
  void from_tray();
  void remove_sel();

  // --- reference, presets, background ---
  void _set_ref(const QString& path);
  void pick_ref();
  void ref_from_selected();
  void reload_presets();
  void load_preset(int i);
  void save_preset();
  void reset();
  void _sync_sliders();
  void _set(const std::string& key, int val);
  void pick_bg_color();
  void pick_bg_image();

  // --- processing, preview, batch ---
  Settings settings() const;
  QImage process(const QImage& im) const;
  void update_preview();
  void _render_preview();
  void batch(bool replace_in_album);
  void _batch_done(const Mapping& mapping, bool replace_in_album);

  // Looks for the matting model again and enables or disables the cut-out
  // options (also on every showing of the tab). A model file that did not
  // load is named in the hint with the reason and counts as missing; while
  // the tab is shown, a file not tried yet is loaded in the background and
  // the hint follows its answer.
  void check_matting();
  // Called by the shell after resources were installed.
  Q_INVOKABLE void resources_changed() { check_matting(); }
  ui::common::Worker* _matting_probe = nullptr;  // the background load of the model

 signals:
  void replace_photos(const QMap<QString, QString>& map);
  void status(const QString& text);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* build_left();
  QWidget* build_middle();
  QWidget* build_right();
  // Runs fn; an exception is shown in a warning box with that title.
  bool _guard(const QString& title, const std::function<void()>& fn);
  void _batch_running(bool running);
  // Shows "Trước" and "Sau" again, without a picture.
  void _clear_preview();

  int _batch_size = 0;  // photos of the latest batch
};

}  // namespace tintbench
