#pragma once
// The culling tab: scans a folder of shoot photos (or a list handed over by
// the shell) with the culling engine, reusing the per-user culling cache, and
// lets the user review the verdicts, overrule them by key, and take the kept
// or rejected photos out into other folders, a CSV report or the album tray.
#include "common/prompts.h"
#include "common/worker.h"
#include "culling/classify.h"
#include "culling/cullcache.h"
#include "culling/result.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <any>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QScrollArea;
class QSettings;
class QSpinBox;
class QTableWidget;
class QThreadPool;
class QTimer;

namespace sievebench {

// Colour of each status key ("ok" and the issue keys), in the order of culling::LABELS().
const std::vector<std::pair<QString, QString>>& COLORS();
// The colour of a status key; grey for an unknown key.
QString color_of(const QString& key);

// A strictness preset: sharpness minimum, tilt maximum (degrees), similarity (percent).
struct Preset {
  QString name;
  int sharp_min = 0;
  int tilt_max = 0;
  int sim = 0;
};
// The three named presets in list order; "Tuỳ chỉnh" follows them in the list only.
const std::vector<Preset>& PRESETS();
// The preset the list shows at start ("Vừa (khuyên dùng)").
inline constexpr int DEFAULT_PRESET = 1;

// What the preview shows while no photo is selected.
inline const QString PREVIEW_PLACEHOLDER =
    QStringLiteral("Chọn một ảnh để xem lớn.\nPhím: G/K = giữ · B/X = bỏ · Space = đảo · ↑↓ chuyển ảnh");

// Seconds as a Vietnamese duration: "59 giây", "10 phút 05 giây", "1 giờ 02 phút".
QString _fmt_time(double sec);

// The engine calls of the tab, the real culling functions by default. Tests
// replace members with fast fakes. The members are called from the scan's
// worker and pool threads as well as the GUI thread.
struct Engine {
  std::function<culling::Result(const QString& path, const culling::Options& opts)> analyze;
  std::function<void(culling::Result& r, const culling::Options& opts)> classify;
  std::function<int(std::vector<culling::Result>& results, int max_dist, int window, double sim)>
      group_duplicates;
  std::function<culling::CacheMap(const QString& key)> load_cache;
  std::function<void(const QString& key, const std::vector<culling::Result>& results)> save_cache;
  std::function<bool(const culling::Result& r, const QString& path)> is_fresh;
  // Whether embeddings can be computed in this process; asked only when a
  // fresh cached record lacks the embedding that AI grouping wants.
  std::function<bool()> embeddings_on;
  // Whether the model files of face detection and of the image embedding are
  // in place (a cheap look at the files; the models are not loaded).
  std::function<bool()> faces_present;
  std::function<bool()> embeddings_present;
  // Why the face model does not load on the calling thread, tried there
  // first when that thread has not yet (asked on the analysis threads after
  // each photo, and on the scan's thread when no photo was analysed); why the
  // embedding model did not load in this process. Empty when the model
  // loaded, is missing, or (embedding) was not tried.
  std::function<QString()> face_failure;
  std::function<QString()> embeddings_failure;

  Engine();
};

// What the scan job returns through the worker's done signal.
struct ScanResult {
  std::vector<culling::Result> res;  // in photo-list order, one per photo with a result
  bool cancelled = false;
  int total = 0;    // photos in the list
  int skipped = 0;  // photos taken from the cache
  QStringList reused;  // the photos whose cached record was taken, in list order
  // Why the face model did not load on the scan's threads ("" when it did);
  // nothing when the scan was stopped before it was asked.
  std::optional<QString> face_failure;
  // Photos analysed by this scan whose embedding failed, and the first one's
  // reason.
  int emb_failed = 0;
  QString emb_failure;
};

// Everything the scan job needs, taken on the GUI thread when the scan starts.
struct ScanInput {
  QStringList paths;
  QString key;
  culling::Options opts;
  double sim = 1.01;
  Engine engine;
};

// Threads of the analysis pool for a processor count (0 when unknown).
int pool_size(int processors);

// Photos of a folder, with its sub-folders (depth first, each folder's own
// photos before its sub-folders, dot-named folders skipped) when `recursive`.
QStringList list_images(const QString& folder, bool recursive);

// Bytes in gigabytes of 10^9 bytes with one decimal, ties to even: "52.3", "1.2".
QString _fmt_gb(qint64 bytes);

// A (source, destination) pair of a copy or move.
using Pair = std::pair<QString, QString>;
using Pairs = std::vector<Pair>;

class CullTab : public QWidget {
  Q_OBJECT
 public:
  explicit CullTab(QWidget* parent = nullptr);
  // Every dialog and message box of the tab goes through `prompts`.
  CullTab(Engine engine, ui::common::Prompts prompts, QWidget* parent = nullptr);
  ~CullTab() override;

  CullTab(const CullTab&) = delete;
  CullTab& operator=(const CullTab&) = delete;

  // --- state ---
  std::vector<culling::Result> results;
  QString folder;                          // "" until a folder is chosen
  ui::common::Worker* worker = nullptr;    // the latest scan
  QHash<QString, bool> decision;           // manual verdicts: path -> keep
  QSettings* settings = nullptr;           // cull/last_src, cull/last_dest
  double _t0 = 0.0;                        // seconds on a steady clock
  QString _cache_key;
  std::optional<int> _start_done;
  QHash<QString, int> _row_of;             // path -> row of the last fill
  ui::common::Worker* _copy_worker = nullptr;  // the latest copy or move
  QProgressDialog* _copy_dialog = nullptr;     // its progress dialog while it runs
  QString _decision_key;   // cache key of the shown results, whose decisions are kept on disk
  QString _results_root;   // folder of the shown results when their scan took in sub-folders
  QString _face_failure;   // why the face model did not load in the last scan
  int _emb_failed = 0;     // photos of the last scan whose embedding failed
  QString _emb_failure;    // the first one's reason
  Engine engine;
  ui::common::Prompts prompts;

  // --- widgets ---
  QScrollArea* settings_area = nullptr;  // the settings column, scrolling when the window is short
  QLabel* hint_lbl = nullptr;            // the hint under the title, with notes on missing models
  QCheckBox* recursive = nullptr;
  QLabel* folder_lbl = nullptr;
  QComboBox* preset = nullptr;
  QSpinBox* th_sharp = nullptr;
  QSpinBox* th_tilt = nullptr;
  QSpinBox* th_sim = nullptr;
  QCheckBox* chk_eyes = nullptr;
  QCheckBox* chk_ai = nullptr;
  QTimer* _reclass_timer = nullptr;
  QTimer* _decision_timer = nullptr;  // debounced save of the manual decisions
  QPushButton* run_btn = nullptr;
  QPushButton* stop_btn = nullptr;
  QProgressBar* bar = nullptr;
  QLabel* eta = nullptr;
  QLabel* summary = nullptr;
  QComboBox* filter = nullptr;
  QTableWidget* table = nullptr;
  QLabel* preview = nullptr;
  QLabel* group_lbl = nullptr;
  QListWidget* group_list = nullptr;

  // --- settings ---
  // The engine options from the widgets: sharp_min, tilt_max, eyes, ai_dup.
  culling::Options opts() const;
  void _preset_changed(int i);
  void _custom();

  // --- scanning ---
  void pick_folder();
  QString _key_for(const QString& folder) const;
  // Starts a scan of `paths`, or of `folder` when the list is empty.
  void run(const QStringList& paths = {});
  // The scan itself (worker thread); reads nothing of any tab.
  static ScanResult job(const ScanInput& in, const ui::common::ProgressFn& progress,
                        const ui::common::CancelledFn& cancelled);
  void _progress(int a, int b);
  void stop();
  void _idle();
  void _done(const std::any& d);
  void reclassify();
  // Whether a scan's worker is still running (also while it stops).
  bool scanning() const;
  // Empties the results, the decisions and the review views (another source is scanned).
  void _clear_results();
  // The hint under the title, with a line for each model file that is
  // missing or did not load.
  void _update_model_hint();
  // Called by the shell after resources were installed: the hint looks again.
  Q_INVOKABLE void resources_changed() { _update_model_hint(); }

  // --- manual decisions kept on disk (sievebench_decisions.cpp) ---
  // USER_DIR/loc_anh/<stem of the key's cache file>_quyet.json.
  static QString _decisions_file(const QString& key);
  // The decisions stored for a key; empty when there are none or the file is unusable.
  static QHash<QString, bool> _load_decisions(const QString& key);
  // Writes `decision` for `_decision_key` (removes the file when there is none).
  void _save_decisions();
  // Saves shortly after the last of a burst of changes.
  void _decisions_changed();
  // Writes a pending save at once.
  void _flush_decisions();

  // --- result table, filters and summary ---
  bool keep(const culling::Result& r) const;
  std::vector<std::pair<QString, int>> _counts() const;
  void _rebuild_filter();
  void update_summary();
  void _summary_link(const QString& k);
  void fill_table();
  void _thumb_ready(const QString& path, const QPixmap& pm);
  QStringList selected_paths() const;
  const culling::Result* _result(const QString& path) const;
  // The row that shows `path` now (after any re-sort), or -1.
  int _row_showing(const QString& path) const;

  // --- preview and keyboard review ---
  void show_preview();
  void _group_pick(QListWidgetItem* item);
  bool eventFilter(QObject* obj, QEvent* ev) override;
  void mark(bool keep, bool advance = false);
  void reset_mark();
  void _refresh_rows(const QStringList& ps);
  QStringList _chosen(bool ok) const;
  // Decodes the previews of the rows below `row` in the background.
  void _preload_after(int row);

  // --- copying and moving (sievebench_files.cpp) ---
  QString _pick_dest(const QString& title);
  static QString _unique(const QString& dst, QSet<QString>& taken);
  // Whether `dest` is the source folder or lies inside it while the scan takes
  // in sub-folders, so that the next scan would count the copies.
  bool _inside_source(const QString& dest) const;
  void _copy_job(const Pairs& pairs, bool move, std::function<void(const Pairs& done)> after);
  void export_files(bool ok, bool move);

  // --- split, tray hand-off and report (sievebench_files.cpp) ---
  void split_by_label();
  void send_ok();
  void export_csv();

 signals:
  void send_to_tray(const QStringList& paths);
  void status(const QString& text);

 private:
  void build();
  void set_verdict_cell(int row, const culling::Result& r);

  // Background decoding of the previews ahead of the selection.
  struct Preload {
    std::mutex lock;
    std::condition_variable idle;
    QHash<QString, int> inflight;  // path -> queued or decoding
  };
  std::shared_ptr<Preload> preload_ = std::make_shared<Preload>();
  QThreadPool* preload_pool_ = nullptr;
};

}  // namespace sievebench
