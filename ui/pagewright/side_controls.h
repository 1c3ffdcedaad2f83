#pragma once
// The controls of the design tab's five side pages, by the names the tab's
// operations use. The tab inherits them, so they read as its own members;
// build_side_pages (side_pages.cpp) creates them.
//
// Buttons without a member name carry their handler's name in the dynamic
// property "handler" (see DesignTab::button_for).
#include <QString>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace piecetray {
class BlocksPanel;
}
namespace typechooser {
class FontPicker;
}
namespace ui::common {
class PhotoList;
}

namespace pagewright {

struct SideControls {
  // "Mẫu thiết kế"
  QComboBox* tpl_genre = nullptr;   // group label, key as data
  QComboBox* tpl_count = nullptr;   // data 0 (every count) .. 8 (8 and more)
  QComboBox* tpl_region = nullptr;  // read by index 0..3
  QCheckBox* tpl_fit = nullptr;
  QListWidget* tpl_list = nullptr;
  QLabel* tpl_info = nullptr;

  // "Bố cục && khung": album
  QComboBox* size_combo = nullptr;  // ALBUM_SIZES labels, then "Tuỳ chỉnh…"
  QSpinBox* dpi = nullptr;
  QComboBox* auto_mode = nullptr;   // data "tpl" or "grid"
  QDoubleSpinBox* per_spread = nullptr;
  QCheckBox* only_unused = nullptr;
  QCheckBox* face_chk = nullptr;
  // suggested layouts
  QSpinBox* n_cells = nullptr;
  QListWidget* layout_list = nullptr;
  // frames and background
  QSlider* gap = nullptr;
  QSlider* margin = nullptr;
  QSlider* feather = nullptr;
  QSlider* radius = nullptr;
  QSlider* zoom = nullptr;
  QPushButton* bg_btn = nullptr;

  // "Chữ"
  QPlainTextEdit* t_text = nullptr;
  typechooser::FontPicker* typechooser = nullptr;
  QComboBox* t_font = nullptr;      // the picker's combo; data = font file path
  QSlider* t_size = nullptr;
  QPushButton* t_color = nullptr;
  QCheckBox* t_bold = nullptr;
  QCheckBox* t_shadow = nullptr;
  QComboBox* t_align = nullptr;
  QSlider* t_opacity = nullptr;
  ui::common::PhotoList* text_lib = nullptr;

  // "Đoạn văn · thơ"
  QComboBox* q_cat = nullptr;       // data "" (every category) or the category
  QComboBox* q_style = nullptr;
  QComboBox* q_color = nullptr;     // data = colour
  QComboBox* q_where = nullptr;     // data "free" or "photo"
  QListWidget* q_list = nullptr;    // user-role data = the raw quote
  QLineEdit* ai_prompt = nullptr;
  QPushButton* ai_btn = nullptr;

  // "Tên · ngày cưới · ký tên"
  piecetray::BlocksPanel* blocks = nullptr;
};

}  // namespace pagewright
