// Scrolling columns: the wheel over an unfocused slider, spin box or combo
// box scrolls the column and keeps the value; with the focus it steps it.
#include "common/columns.h"
#include "testkit/widgetkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

using ui::common::ScrollColumn;

namespace {

struct Column {
  QWidget window;
  ScrollColumn* area = nullptr;
  QSlider* slider = new QSlider(Qt::Horizontal);
  QSpinBox* spin = new QSpinBox;
  QComboBox* combo = new QComboBox;

  Column() {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->addSpacing(300);
    slider->setRange(-100, 100);
    slider->setValue(-60);
    spin->setRange(0, 100);
    spin->setValue(40);
    combo->addItems({"Chặt", "Vừa", "Thoáng"});
    combo->setCurrentIndex(1);
    for (QWidget* w : std::initializer_list<QWidget*>{slider, spin, combo}) v->addWidget(w);
    v->addSpacing(900);
    area = new ScrollColumn(content);
    auto* lay = new QVBoxLayout(&window);
    lay->addWidget(area);
    window.resize(320, 400);
    window.show();
  }
};

}  // namespace

TEST(ScrollColumn, WheelOverAnUnfocusedControlScrollsTheColumnAndKeepsTheValue) {
  Column c;
  ASSERT_TRUE(widgetkit::settle(c.window));
  QScrollBar* bar = c.area->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  int scrolled = bar->value();
  for (QWidget* control : std::initializer_list<QWidget*>{c.slider, c.spin, c.combo}) {
    EXPECT_NE(control->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << "the wheel gives no focus";
    widgetkit::wheel_over(control);
    EXPECT_GT(bar->value(), scrolled) << control->metaObject()->className();
    scrolled = bar->value();
    EXPECT_FALSE(control->hasFocus());
  }
  EXPECT_EQ(c.slider->value(), -60);
  EXPECT_EQ(c.spin->value(), 40);
  EXPECT_EQ(c.combo->currentIndex(), 1);

  // Once clicked into (focused) a control takes the wheel as usual.
  c.window.activateWindow();
  c.spin->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(c.spin->hasFocus());
  widgetkit::wheel_over(c.spin, 1);
  EXPECT_EQ(c.spin->value(), 41);
  EXPECT_EQ(bar->value(), scrolled);
}

TEST(ScrollColumn, ControlsAddedLaterAreGuardedToo) {
  Column c;
  ASSERT_TRUE(widgetkit::settle(c.window));
  // A row built after the column was shown, as pages that refill their lists do.
  auto* row = new QWidget;
  auto* late = new QSlider(Qt::Horizontal, row);
  late->setRange(0, 10);
  late->setValue(5);
  c.area->widget()->layout()->addWidget(row);
  ASSERT_TRUE(widgetkit::settle(c.window));
  widgetkit::wheel_over(late);
  EXPECT_EQ(late->value(), 5);
}

TEST(ScrollColumn, NeverNarrowerThanItsContent) {
  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  auto* wide = new QWidget;
  wide->setMinimumWidth(350);
  v->addWidget(wide);
  ScrollColumn area(content);
  EXPECT_GE(area.minimumSizeHint().width(), 350 + area.verticalScrollBar()->sizeHint().width());
  EXPECT_GE(area.sizeHint().width(), content->sizeHint().width());
}
