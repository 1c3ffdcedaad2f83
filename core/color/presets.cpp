// The user's presets: one JSON object in USER_DIR/preset_mau.json.
#include "color/color.h"

#include "support/jsonio.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "support/safefs.h"
#include "support/usererror.h"

#include <QFile>

#include <mutex>

namespace color {
namespace {

using jsonio::Json;

// Held by each public function here for its whole call; read_store() takes no lock itself. In
// save_preset() it spans read, change and write, so two threads saving at once cannot drop each
// other's preset.
std::mutex store_mutex;

QString store_path() { return paths::USER_DIR() + QStringLiteral("/preset_mau.json"); }

// The file's object; nullopt when it exists but is not a JSON object.
std::optional<Json> read_store() {
  const QString path = store_path();
  // A missing file counts as an empty store, not a broken one, so a first save skips the renaming
  // step.
  if (!QFile::exists(path)) return Json::object();
  auto j = jsonio::read_file(path);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

Json triple(const std::array<double, 3>& v) { return Json::array({v[0], v[1], v[2]}); }

// One missing, non-numeric or surplus element rejects the whole triple; [50, 0] gives nullopt.
std::optional<std::array<double, 3>> read_triple(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_array() || it->size() != 3) return std::nullopt;
  std::array<double, 3> v{};
  for (size_t i = 0; i < 3; ++i) {
    if (!(*it)[i].is_number()) return std::nullopt;
    v[i] = (*it)[i].get<double>();
  }
  return v;
}

Json to_json(const Adjust& a) {
  Json j = Json::object();
  for (std::string_view key : KEYS) j[std::string(key)] = a.get(key);
  if (a.ref_stats)
    j["ref_stats"] = Json{{"mean", triple(a.ref_stats->mean)}, {"std", triple(a.ref_stats->std)}};
  else
    j["ref_stats"] = nullptr;
  return j;
}

Adjust from_json(const Json& j) {
  Adjust a;
  // The fallback 0.0 is neutral for every setting.
  for (std::string_view key : KEYS) a.set(key, jsonio::get_num(j, std::string(key).c_str(), 0.0));
  const auto it = j.find("ref_stats");
  if (it != j.end() && it->is_object()) {
    const auto mean = read_triple(*it, "mean"), sd = read_triple(*it, "std");
    // Half a pair of statistics is dropped; ref_strength then stays set but has nothing to move
    // the photo towards.
    if (mean && sd) a.ref_stats = LabStats{*mean, *sd};
  }
  return a;
}

}  // namespace

QStringList list_presets() {
  std::lock_guard lock(store_mutex);
  QStringList names;
  if (const auto store = read_store())
    for (const auto& [name, rec] : store->items())
      if (rec.is_object()) names << QString::fromStdString(name);
  return names;
}

Adjust load_preset(const QString& name) {
  std::lock_guard lock(store_mutex);
  const auto store = read_store();
  if (store) {
    const auto it = store->find(name.toStdString());
    if (it != store->end() && it->is_object()) return from_json(*it);
  }
  // Reached for a broken file as well as for an unknown name.
  throw UserError(QString("Không tìm thấy preset “%1”.").arg(name));
}

void save_preset(const QString& name, const Adjust& adj) {
  // Trimming serves this test only: " A" and "A" are stored as two presets.
  if (name.trimmed().isEmpty()) throw UserError(QString("Tên preset không được để trống."));
  std::lock_guard lock(store_mutex);
  const QString path = store_path();
  std::optional<Json> store = read_store();
  try {
    if (!store) {
      // Must come before the write to the same path; if it throws, nothing is written.
      safefs::move_free(path, path + QStringLiteral(".hong"));
      store = Json::object();
    }
    (*store)[name.toStdString()] = to_json(adj);
    jsonio::write_indented(path, *store);
  } catch (const std::exception& e) {
    throw UserError(QString("Không lưu được preset “%1”: %2").arg(name, reasons::text_of(e)));
  }
}

}  // namespace color
