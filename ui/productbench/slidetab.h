#pragma once
// The slide tab: an ordered list of photos made into a vertical 9:16 video
// with a preset or individual settings, rendered on a worker with progress
// and cancel.
#include "productbench/productbench.h"
#include "slideshow/slideshow.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace ui::common {
class PhotoList;
class PresetGallery;
class ProgressRow;
class Worker;
}  // namespace ui::common

namespace productbench {

class SlideTab : public QWidget {
  Q_OBJECT
 public:
  using GetPaths = std::function<QStringList()>;
  using Render = std::function<slideshow::RenderResult(const slideshow::SlideSpec&, const QString&,
                                                       const slideshow::Progress&, const slideshow::Cancel&)>;

  explicit SlideTab(GetPaths get_tray_paths, QWidget* parent = nullptr);
  SlideTab(GetPaths get_tray_paths, Prompts prompts, QWidget* parent = nullptr);

  // The record the next render would get.
  slideshow::SlideSpec spec() const;

  GetPaths get_tray_paths;
  Prompts prompts;
  // The renderer, run by the job; tests replace it.
  Render render_fn = [](const slideshow::SlideSpec& s, const QString& out, const slideshow::Progress& p,
                        const slideshow::Cancel& c) { return slideshow::render(s, out, p, c); };
  std::optional<QString> music;
  QString tcolor = QStringLiteral("#ffffff");

  ui::common::PhotoList* list = nullptr;
  ui::common::PresetGallery* gallery = nullptr;
  QComboBox* res = nullptr;
  QDoubleSpinBox* per = nullptr;
  QComboBox* trans = nullptr;
  QComboBox* look = nullptr;
  QComboBox* tstyle = nullptr;
  QCheckBox* kb = nullptr;
  QComboBox* fit = nullptr;
  QLineEdit* title = nullptr;
  QLineEdit* sub = nullptr;
  QLineEdit* end = nullptr;
  QLabel* music_lbl = nullptr;
  QLabel* ffmpeg_hint = nullptr;
  QPushButton* render_btn = nullptr;
  ui::common::ProgressRow* bar = nullptr;
  QLabel* info = nullptr;
  QPointer<ui::common::Worker> _w;

 signals:
  void status(const QString& text);

 public slots:
  void use_preset(const jsonio::Json& p);
  void add(const QStringList& paths);
  void remove_sel();
  void move(int d);
  void pick_music();
  void render();
  void _done(const slideshow::RenderResult& result);

 private:
  void build();
};

// The gallery's thumbnail function: preview_frame of each preset with the
// demo photo at 72 x 128, decoding the photo once per fit (and again when
// the demo photo changes). Copies share their bases; GUI thread only.
class SlideThumbs {
 public:
  SlideThumbs();
  QImage operator()(const jsonio::Json& p) const;

 private:
  struct State {
    QString photo;                      // path|mtime the bases belong to
    std::map<QString, cv::Mat> bases;   // fit -> frame base
  };
  std::shared_ptr<State> state_;
};

// The preset gallery's cache key: "slide_mau" and the demo photo's path and
// modification time, so thumbnails follow a new demo photo.
QString slide_gallery_key(const std::optional<QString>& demo);

}  // namespace productbench
