#pragma once
// The standee tab: one standee record edited through a form, a live preview
// 250 ms after the last edit, presets from a gallery, and the print file
// (JPEG or PDF at the chosen dpi) written on a worker.
#include "productbench/productbench.h"
#include "standee/standee.h"
#include "support/jsonio.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;
class QSpinBox;
class QTimer;

namespace ui::common {
class PresetGallery;
class Worker;
}  // namespace ui::common

namespace productbench {

class StandeeTab : public QWidget {
  Q_OBJECT
 public:
  using GetPhoto = std::function<QString()>;
  // Titles that a preset may replace: the empty text and the presets' own.
  static const QStringList& STOCK_TITLES();

  explicit StandeeTab(GetPhoto get_selected_photo, QWidget* parent = nullptr);
  StandeeTab(GetPhoto get_selected_photo, Prompts prompts, QWidget* parent = nullptr);

  static QImage _preset_thumb(const jsonio::Json& p);

  GetPhoto get_selected_photo;
  Prompts prompts;
  // The renderer; tests replace it to count or fail renders.
  std::function<QImage(const standee::StandeeSpec&, std::optional<int>)> render_fn = [](
      const standee::StandeeSpec& s, std::optional<int> w) { return standee::render(s, w); };
  standee::StandeeSpec spec;

  ui::common::PresetGallery* gallery = nullptr;
  QComboBox* tpl = nullptr;
  QComboBox* size = nullptr;
  QLineEdit* title = nullptr;
  QLineEdit* subtitle = nullptr;
  QLineEdit* date = nullptr;
  QLineEdit* place = nullptr;
  QPlainTextEdit* lyrics = nullptr;
  QPushButton* bg_btn = nullptr;
  QPushButton* ac_btn = nullptr;
  QSpinBox* dpi = nullptr;
  QLabel* preview = nullptr;
  QTimer* _timer = nullptr;
  // The export run, while one runs.
  QPointer<ui::common::Worker> _export_w;

 signals:
  void status(const QString& text);

 public slots:
  void _colors();
  void pick_color(const QString& which);
  void photo_from_tray();
  void photo_from_file();
  void _sync();
  void use_preset(const jsonio::Json& p);
  void render();
  void export_(const QString& fmt);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void build();
  void start_export(const QString& fmt, const QString& path);
  QPointer<QProgressDialog> busy_;
};

}  // namespace productbench
