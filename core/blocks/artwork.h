#pragma once
// The drawings of each block style, by the style's position in its list.
#include <QColor>
#include <QDate>
#include <QImage>
#include <QString>

#include <optional>

namespace blocks::art {

struct Colours {
  QColor ink, acc;
};

// Vietnamese words of a date: "Thứ Bảy", "Mười Hai".
QString weekday(const QDate& d);
QString month_word(int month);

QImage couple(int style, const QString& bride, const QString& groom, const std::optional<QDate>& date,
              const Colours& c);
QImage date(int style, const QDate& d, const Colours& c);
QImage sign(int style, const QString& name, const QString& sub, const Colours& c);

}  // namespace blocks::art
