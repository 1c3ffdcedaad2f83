// Construction, presets, thresholds and the duration text of the culling tab.
#include "sievebench/sievebench.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using sievebench::CullTab;

TEST(CullTabSettings, NewTabStartsIdleWithTheMiddlePreset) {
  CullTab tab;
  EXPECT_EQ(tab.preset->currentText(), "Vừa (khuyên dùng)");
  EXPECT_EQ(tab.th_sharp->value(), 40);
  EXPECT_EQ(tab.th_tilt->value(), 3);
  EXPECT_EQ(tab.th_sim->value(), 94);
  EXPECT_TRUE(tab.run_btn->isEnabled());
  EXPECT_FALSE(tab.stop_btn->isEnabled());
  EXPECT_EQ(tab.filter->count(), 12);
}
