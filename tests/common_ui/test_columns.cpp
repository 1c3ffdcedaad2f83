// Scrolling columns: the wheel over an unfocused slider, spin box or combo
// box scrolls the column and keeps the value; with the focus it steps it.
#include "common/columns.h"
#include "testkit/widgetkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTest>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>

using ui::common::ScrollColumn;

namespace {

// A shown window with the three controls inside a ScrollColumn. The controls are raw pointers
// because the layouts give them parents: they go when window does, so they must not be deleted or
// used after that.
struct Column {
  QWidget window;
  ScrollColumn* area = nullptr;
  QSlider* slider = new QSlider(Qt::Horizontal);
  QSpinBox* spin = new QSpinBox;
  QComboBox* combo = new QComboBox;

  Column() {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    // With this gap above the controls and 900 pixels below them, the content is far taller than
    // the 400-pixel window, so there is room to scroll for each control in turn.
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
    // WheelFocus is several bits that include those of StrongFocus, so the masked value is
    // compared with the whole set; a test for non-zero would also match a control that takes focus
    // by click or Tab.
    EXPECT_NE(control->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << "the wheel gives no focus";
    widgetkit::wheel_over(control);
    EXPECT_GT(bar->value(), scrolled) << control->metaObject()->className();
    // Moves the mark along, so that each control has to scroll the column further by itself.
    scrolled = bar->value();
    EXPECT_FALSE(control->hasFocus());
  }
  EXPECT_EQ(c.slider->value(), -60);
  EXPECT_EQ(c.spin->value(), 40);
  EXPECT_EQ(c.combo->currentIndex(), 1);

  // Once clicked into (focused) a control takes the wheel as usual.
  c.window.activateWindow();
  // The reason matters: focus given with the mouse lets the wheel through, while focus from the
  // window's activation, as in the next test, does not.
  c.spin->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(c.spin->hasFocus());
  // One notch up goes from 40 to 41, and the column must stay still: the event may not do both.
  widgetkit::wheel_over(c.spin, 1);
  EXPECT_EQ(c.spin->value(), 41);
  EXPECT_EQ(bar->value(), scrolled);
}

// A control that its window focused on opening gets no FocusIn when the user
// then clicks it: the click itself arms it for the wheel, also when it lands
// on the control's line edit.
TEST(ScrollColumn, AClickIntoTheControlAlreadyFocusedLetsTheWheelStepIt) {
  struct Case {
    const char* name;
    std::function<QWidget*()> make;
    // Where the click lands: the control or its line edit.
    std::function<QWidget*(QWidget*)> target;
    // The value as text, so that spin boxes, dates, combo boxes and sliders can be compared in the
    // same way.
    std::function<QString(QWidget*)> value;
  };
  const auto itself = [](QWidget* w) { return w; };
  const auto its_edit = [](QWidget* w) { return static_cast<QWidget*>(w->findChild<QLineEdit*>()); };
  // QAbstractSpinBox is the common base of the number boxes and the date edit, so one reader
  // serves them all.
  const auto spin_text = [](QWidget* w) { return static_cast<QAbstractSpinBox*>(w)->text(); };
  const auto combo_index = [](QWidget* w) { return QString::number(static_cast<QComboBox*>(w)->currentIndex()); };
  const Case cases[] = {
      {"DPI spin box, its text",
       [] {
         auto* s = new QSpinBox;
         s->setRange(72, 600);
         s->setValue(300);
         return s;
       },
       its_edit, spin_text},
      {"spin box, its frame",
       [] {
         auto* s = new QSpinBox;
         s->setRange(0, 100);
         s->setValue(40);
         return s;
       },
       itself, spin_text},
      {"seconds spin box, its text",
       [] {
         auto* s = new QDoubleSpinBox;
         s->setRange(0.5, 60);
         s->setSingleStep(0.25);
         s->setValue(2.5);
         return s;
       },
       its_edit, spin_text},
      {"date edit, its text",
       [] {
         auto* d = new QDateEdit(QDate(2025, 3, 8));
         d->setDisplayFormat("dd/MM/yyyy");
         return d;
       },
       its_edit, spin_text},
      {"combo box",
       [] {
         auto* c = new QComboBox;
         // The box starts at index 0, where just a step down can change it; the wheel calls below
         // therefore use -1.
         c->addItems({"JPG", "PNG", "TIFF", "PDF"});
         return c;
       },
       itself, combo_index},
      {"editable combo box, its text",
       [] {
         auto* c = new QComboBox;
         c->setEditable(true);
         c->addItems({"Chặt", "Vừa", "Thoáng"});
         return c;
       },
       its_edit, combo_index},
      {"slider",
       [] {
         auto* s = new QSlider(Qt::Horizontal);
         s->setRange(-100, 100);
         s->setValue(0);
         return s;
       },
       itself, [](QWidget* w) { return QString::number(static_cast<QSlider*>(w)->value()); }},
  };
  // The controls here sit in a plain window without a ScrollColumn, so the guard has to come from
  // this call.
  ui::common::install_wheel_guard();  // as the shell does at start-up
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* lay = new QVBoxLayout(&window);
    QWidget* control = c.make();
    lay->addWidget(control);
    lay->addWidget(new QLineEdit);
    window.resize(320, 160);
    window.show();
    ASSERT_TRUE(widgetkit::settle(window));
    // Focused as a window focuses its first control when it opens.
    window.activateWindow();
    control->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(control->hasFocus());
    const QString opened = c.value(control);
    // Focus from the window's opening is not enough: the wheel must leave the value alone until
    // the click.
    widgetkit::wheel_over(control, -1);
    EXPECT_EQ(c.value(control), opened) << "not the user's focus yet";

    QWidget* target = c.target(control);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(target->width() / 4, target->height() / 2));
    if (auto* combo = qobject_cast<QComboBox*>(control)) combo->hidePopup();  // the click opened it
    ASSERT_TRUE(control->hasFocus());
    // Read again after the click, because the click may change the value itself: on a slider it
    // lands at a quarter of the width, away from the handle in the middle.
    const QString clicked = c.value(control);
    // Sent to the widget that was clicked. Over a line edit the event has to find its way to the
    // control around it.
    widgetkit::wheel_over(target, -1);
    EXPECT_NE(c.value(control), clicked) << "the wheel after the click steps it";
  }
}

TEST(ScrollColumn, ControlsAddedLaterAreGuardedToo) {
  Column c;
  ASSERT_TRUE(widgetkit::settle(c.window));
  // A row built after the column was shown, as pages that refill their lists do.
  auto* row = new QWidget;
  auto* late = new QSlider(Qt::Horizontal, row);
  late->setRange(0, 10);
  late->setValue(5);
  // Goes into the content's layout after the column was built and shown, so a guard that looked
  // for controls just once, at construction, would miss the slider. It sits one level down, inside
  // row.
  c.area->widget()->layout()->addWidget(row);
  ASSERT_TRUE(widgetkit::settle(c.window));
  widgetkit::wheel_over(late);
  // 5 is the middle of the range, so a step either way would show.
  EXPECT_EQ(late->value(), 5);
}

TEST(ScrollColumn, NeverNarrowerThanItsContent) {
  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  auto* wide = new QWidget;
  wide->setMinimumWidth(350);
  v->addWidget(wide);
  ScrollColumn area(content);
  // The width of the vertical scroll bar is added to the content's minimum, so the bar does not
  // take its space from the content.
  EXPECT_GE(area.minimumSizeHint().width(), 350 + area.verticalScrollBar()->sizeHint().width());
  EXPECT_GE(area.sizeHint().width(), content->sizeHint().width());
}
