// The manual keep/drop decisions of the culling tab, kept in a small file
// beside the culling cache of the scanned folder or photo list, so that a
// restart, a crash or a scan of another folder loses no review work.
#include "sievebench/sievebench.h"

#include "culling/cullcache.h"
#include "support/jsonio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace sievebench {

namespace {

const char* const KEY_FIELD = "key";
const char* const DECISIONS_FIELD = "quyet";

}  // namespace

QString CullTab::_decisions_file(const QString& key) {
  const QFileInfo cache(culling::_cache_file(key));
  return cache.absoluteDir().filePath(cache.completeBaseName() + "_quyet.json");
}

QHash<QString, bool> CullTab::_load_decisions(const QString& key) {
  QHash<QString, bool> out;
  if (key.isEmpty()) return out;
  QString file;
  try {
    file = _decisions_file(key);
  } catch (const std::exception&) {
    return out;
  }
  const jsonio::Json doc = jsonio::read_object(file);
  // The file names the key it belongs to; another key's file is not used.
  if (jsonio::get_str(doc, KEY_FIELD) != key) return out;
  const auto items = doc.find(DECISIONS_FIELD);
  if (items == doc.end() || !items->is_object()) return out;
  for (auto it = items->begin(); it != items->end(); ++it)
    if (it.value().is_boolean()) out.insert(QString::fromStdString(it.key()), it.value().get<bool>());
  return out;
}

void CullTab::_save_decisions() {
  _decision_timer->stop();
  if (_decision_key.isEmpty()) return;
  QString file;
  try {
    file = _decisions_file(_decision_key);
    if (decision.isEmpty()) {
      if (QFileInfo::exists(file) && !QFile::remove(file)) throw std::ios_base::failure("remove");
      return;
    }
    // Results order, so that the file reads like the table.
    jsonio::ObjectBuilder items;
    QSet<QString> written;
    for (const culling::Result& r : results) {
      const auto it = decision.constFind(r.path);
      if (it == decision.constEnd()) continue;
      items.set(r.path.toStdString(), *it);
      written.insert(r.path);
    }
    for (auto it = decision.constBegin(); it != decision.constEnd(); ++it)
      if (!written.contains(it.key())) items.set(it.key().toStdString(), *it);
    jsonio::Json doc = jsonio::Json::object();
    doc[KEY_FIELD] = _decision_key.toStdString();
    doc[DECISIONS_FIELD] = items.take();
    jsonio::write_line(file, doc);
  } catch (const std::exception&) {
    emit status(QStringLiteral("Không lưu được các quyết định GIỮ/BỎ vào %1: ổ đĩa đầy hoặc không có quyền ghi.")
                    .arg(file.isEmpty() ? QStringLiteral("thư mục dữ liệu của chương trình") : file));
  }
}

void CullTab::_decisions_changed() {
  if (!_decision_key.isEmpty()) _decision_timer->start();
}

void CullTab::_flush_decisions() {
  if (_decision_timer->isActive()) _save_decisions();
}

}  // namespace sievebench
