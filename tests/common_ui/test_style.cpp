// The palette: verdict colours and the colour of each culling status.
#include "common/style.h"

#include <gtest/gtest.h>

#include <QColor>

TEST(Style, StatusColoursComeFromOnePalette) {
  using namespace ui::common;
  struct {
    const char* key;
    QString want;
  } cases[] = {{"ok", KEEP_COLOR}, {"blur", DROP_COLOR}, {"dup", "#a07de0"}, {"nothing", MUTED_COLOR}, {"", MUTED_COLOR}};
  for (const auto& c : cases) EXPECT_EQ(status_color(c.key), c.want) << c.key;
  QStringList keys;
  for (const auto& [k, colour] : STATUS_COLORS()) {
    keys << k;
    EXPECT_TRUE(QColor(colour).isValid()) << k.toStdString();
    EXPECT_EQ(QColor(colour).name(), colour);  // "#rrggbb", lower case
  }
  EXPECT_EQ(keys, (QStringList{"ok", "blur", "shake", "eyes", "tilt", "dark", "bright", "dup"}));
}
