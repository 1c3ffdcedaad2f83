/*
 * Keeps confidences and labels as short lists of pairs searched from the front, so that their
 * order survives, which a sorted or hashed map would lose.
 */
#include "culling/result.h"

namespace culling {

// Order decides: "blur" followed by "dup" reports "blur".
QString Result::status() const { return issues.isEmpty() ? QStringLiteral("ok") : issues.front(); }

std::optional<double> Result::confidence_of(const QString& key) const {
  for (const auto& [k, v] : confidence)
    if (k == key) return v;
  return std::nullopt;
}

void Result::set_confidence(const QString& key, double value) {
  for (auto& [k, v] : confidence)
    if (k == key) {
      v = value;
      return;
    }
  confidence.emplace_back(key, value);
}

const std::vector<std::pair<QString, QString>>& LABELS() {
  // Built once, on the first call, even when threads race for it; the returned reference stays
  // valid until static objects are destroyed at exit.
  static const std::vector<std::pair<QString, QString>> labels = {
      {"ok", QString::fromUtf8("Ảnh đạt")},       {"blur", QString::fromUtf8("Mờ / out nét")},
      {"shake", QString::fromUtf8("Rung tay")},   {"eyes", QString::fromUtf8("Nhắm mắt")},
      {"tilt", QString::fromUtf8("Nghiêng")},     {"dark", QString::fromUtf8("Thiếu sáng")},
      {"bright", QString::fromUtf8("Cháy sáng")}, {"dup", QString::fromUtf8("Gần giống")},
  };
  return labels;
}

QString label_of(const QString& key) {
  for (const auto& [k, label] : LABELS())
    if (k == key) return label;
  return key;
}

}  // namespace culling
