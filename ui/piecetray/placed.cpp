// Blocks already placed on the album: which of them still show names, a
// date or a studio line the album no longer has. They are never redrawn.
#include "piecetray/piecetray.h"

#include "blocks/blocks.h"

#include <QStringList>

#include <set>

namespace piecetray {

std::vector<int> old_blocks(const project::Project& p, const BlockKeys& now) {
  const bool dated = wedding_of(p).has_value();
  std::vector<int> out;
  for (std::size_t i = 0; i < p.spreads.size(); ++i)
    for (const project::TextItem& t : p.spreads[i].texts) {
      if (t.png.isEmpty() || t.hidden || !blocks::is_block(t.png)) continue;
      const std::optional<blocks::Drawn> d = blocks::drawn_with(t.png);
      if (!d) continue;
      const QString* wanted = nullptr;
      if (d->kind == QLatin1String("cd")) wanted = &now.couple;
      else if (d->kind == QLatin1String("tg") && dated) wanted = &now.date;
      else if (d->kind == QLatin1String("cl")) wanted = &now.studio;
      if (wanted && d->key != *wanted) out.push_back(int(i) + 1);
    }
  return out;
}

QString spread_numbers(const std::vector<int>& spreads) {
  const std::set<int> distinct(spreads.begin(), spreads.end());
  QStringList numbers;
  for (int n : distinct) {
    if (numbers.size() == 12) break;
    numbers << QString::number(n);
  }
  return numbers.join(QStringLiteral(", "));
}

QString old_blocks_text(const std::vector<int>& spreads) {
  if (spreads.empty()) return {};
  return QStringLiteral("%1 khối tên/ngày trên tờ %2 còn giữ tên/ngày cũ: bấm khối mới để thay.")
      .arg(spreads.size())
      .arg(spread_numbers(spreads));
}

}  // namespace piecetray
