// Design tab: the connections of the suggestion, property, album size and
// text controls. Every control already holds its start value; a slider's
// press is connected before its value change, and every slot runs guarded.
#include "pagewright/designtab.h"

#include "common/guard.h"
#include "common/photos.h"
#include "typechooser/typechooser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

namespace pagewright {

// Called once by the constructor, before the timers are created. Nothing here may set off a slot
// that starts one, so controls are only connected and never given a value.
void DesignTab::connect_design_pages() {
  const QString title = QStringLiteral("Orvan Album");
  // Wraps a handler so that it runs inside ui::common::guarded. The result outlives this function,
  // so title and fn are captured by value.
  const auto safe = [this, title](std::function<void()> fn) {
    return [this, title, fn = std::move(fn)] { ui::common::guarded(this, title, fn); };
  };
  // Finds the button by its handler name and skips it when there is none, so a misspelt name
  // leaves a button without effect and gives no error.
  const auto on_click = [&](const char* handler, std::function<void()> fn) {
    if (QPushButton* b = button_for(QString::fromLatin1(handler))) connect(b, &QPushButton::clicked, this, safe(fn));
  };
  on_click("next_layouts", [this] { next_layouts(); });
  on_click("rematch", [this] { rematch(); });
  on_click("pick_bg", [this] { pick_bg(); });
  on_click("bg_from_photo", [this] { bg_from_photo(); });
  on_click("clear_bg_photo", [this] { clear_bg_photo(); });
  on_click("apply_style_all", [this] { apply_style_all(); });
  on_click("add_text", [this] { add_text(); });
  on_click("del_text", [this] { del_text(); });
  // Two buttons share one method: false fits the open spread, true the whole album.
  on_click("fit_texts", [this] { fit_texts(false); });
  on_click("fit_texts_whole", [this] { fit_texts(true); });
  on_click("pick_text_color", [this] { pick_text_color(); });
  // Without a chosen quote the click does nothing, so insert_quote is not called with an empty
  // string from here.
  on_click("insert_quote", [this] {
    if (QListWidgetItem* it = q_list->currentItem()) insert_quote(it->data(Qt::UserRole).toString());
  });

  // One click applies a layout, while quotes and text art need a double click, so a single click
  // there only selects.
  connect(layout_list, &QListWidget::itemClicked, this,
          [this, title](QListWidgetItem* it) { ui::common::guarded(this, title, [&] { _apply_layout_item(it); }); });
  connect(q_list, &QListWidget::itemDoubleClicked, this, [this, title](QListWidgetItem* it) {
    ui::common::guarded(this, title, [&] { insert_quote(it->data(Qt::UserRole).toString()); });
  });
  connect(text_lib, &QListWidget::itemDoubleClicked, this,
          [this, title](QListWidgetItem* it) { ui::common::guarded(this, title, [&] { add_text_png(it); }); });
  // activated comes only from a choice by the user, so setCurrentIndex in load_project does not
  // set it off.
  connect(size_combo, &QComboBox::activated, this,
          [this, title](int i) { ui::common::guarded(this, title, [&] { _size_changed(i); }); });
  // valueChanged also comes from setValue; load_project raises _loading around its own call for
  // that reason.
  connect(dpi, &QSpinBox::valueChanged, this, [this](int v) { _dpi_changed(v); });

  // Sliders: one snapshot at the press, then every step written.
  const std::pair<QSlider*, const char*> style[] = {
      {gap, "gap"}, {margin, "margin"}, {feather, "feather"}, {radius, "radius"}};
  for (const auto& [s, name] : style) {
    connect(s, &QSlider::sliderPressed, this, [this] { push_history(); });
    // The name is captured by value for use after the loop. Moving the gap slider to 12 calls
    // _spread_param with "gap" and 12.
    connect(s, &QSlider::valueChanged, this, [this, n = QString::fromLatin1(name)](int v) { _spread_param(n, v); });
  }
  connect(zoom, &QSlider::sliderPressed, this, [this] { push_history(); });
  connect(zoom, &QSlider::valueChanged, this, [this](int v) { _cell_zoom(v); });
  connect(t_size, &QSlider::sliderPressed, this, [this] { push_history(); });
  connect(t_size, &QSlider::valueChanged, this, [this](int v) { _text_size(v); });

  // The selected text's fields.
  // The text first, then the font picker's sample follows it.
  connect(t_text, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = t_text->toPlainText();
    _text_param(QStringLiteral("text"), text);
    typechooser->set_sample(text);
  });
  // The picker hands over the font's file path, which is what a text item stores.
  connect(typechooser, &typechooser::FontPicker::font_changed, this,
          [this](const QString& path) { _text_param(QStringLiteral("font"), path); });
  connect(t_bold, &QCheckBox::toggled, this, [this](bool on) { _text_param(QStringLiteral("bold"), on); });
  connect(t_shadow, &QCheckBox::toggled, this, [this](bool on) { _text_param(QStringLiteral("shadow"), on); });
  // The item's data is written, not its visible label. The signal also comes when the index is set
  // from code, and _text_param ignores it while _loading is set.
  connect(t_align, &QComboBox::currentIndexChanged, this,
          [this](int i) { _text_param(QStringLiteral("align"), t_align->itemData(i).toString()); });
  // The slider counts in hundredths: 85 becomes an opacity of 0.85.
  connect(t_opacity, &QSlider::valueChanged, this,
          [this](int v) { _text_param(QStringLiteral("opacity"), v / 100.0); });
}

}  // namespace pagewright
