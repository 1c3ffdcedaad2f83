/*
 * Sets the look of the whole application in three steps: the Fusion style, a light or dark
 * palette, then a style sheet for the primary buttons. The accent colour feeds both the palette
 * and the sheet, so selections and primary buttons match in either theme.
 */
#include "shell/theme.h"

#include "common/style.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace app {

void apply_theme(QApplication& application, const QString& theme) {
  // Comes first, because the light branch below asks the current style for its standard palette.
  application.setStyle(QStyleFactory::create("Fusion"));
  const bool light = theme == "light";
  QPalette p;
  const QColor accent = ui::common::ACCENT;
  if (light) {
    p = application.style()->standardPalette();
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::black);
  } else {
    const QColor window(0x2B, 0x2D, 0x31), base(0x1E, 0x1F, 0x22), text(0xE6, 0xE6, 0xE6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x8A, 0x8A));
    p.setColor(QPalette::Button, QColor(0x3A, 0x3C, 0x41));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::black);
    // The setColor calls above fill every colour group, so the disabled greys must come after them
    // or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
  }
  application.setPalette(p);
  // Border and hover shades derive from the accent: darker(130) divides its brightness by 1.3,
  // lighter(115) multiplies it by 1.15.
  application.setStyleSheet(QStringLiteral(
      "QPushButton#primary { background: %1; color: #1b1b1b; font-weight: bold;"
      " border: 1px solid %2; border-radius: 4px; padding: 5px 14px; }"
      "QPushButton#primary:hover { background: %3; }"
      "QPushButton#primary:disabled { background: #777; color: #ccc; border-color: #777; }")
                                .arg(accent.name(), accent.darker(130).name(),
                                     accent.lighter(115).name()));
}

}  // namespace app
