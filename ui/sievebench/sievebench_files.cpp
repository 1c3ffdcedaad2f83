// Copying and moving photos, split by label, tray hand-off and CSV report.
#include "sievebench/sievebench.h"

namespace sievebench {

QString CullTab::_pick_dest(const QString& title) {
  (void)title;
  return {};
}

QString CullTab::_unique(const QString& dst, QSet<QString>& taken) {
  taken.insert(dst.toLower());
  return dst;
}

void CullTab::_copy_job(const Pairs& pairs, bool move, std::function<void(const Pairs& done)> after) {
  (void)pairs;
  (void)move;
  (void)after;
}

void CullTab::export_files(bool ok, bool move) {
  (void)ok;
  (void)move;
}

void CullTab::split_by_label() {}

void CullTab::send_ok() {}

void CullTab::export_csv() {}

}  // namespace sievebench
