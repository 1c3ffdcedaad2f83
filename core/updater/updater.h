#pragma once
// The resource packs: `models`, `mockup` and `text_png` in RES_DL. This
// machine downloads nothing: ensure_resources only says whether they are
// there, and install_from installs them from a folder or a .zip file the
// user has (a USB stick).
//
// Both run on a worker thread and call back from it: progress with bytes
// done and in total (0: no total yet), status with a finished sentence,
// cancelled polled often (inside large files too).
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <vector>
#include <utility>

namespace updater {

using Progress = std::function<void(qint64 done, qint64 total)>;
using Status = std::function<void(const QString& text)>;
using Cancelled = std::function<bool()>;
// Asked, on the job's thread, before installed entries are replaced, with
// their paths inside the resource folder ("models/x.onnx"); true to replace
// them. Without it they are replaced.
using Confirm = std::function<bool(const QStringList& replaced)>;
// (ready, a sentence for the user or ""), and the library's own words behind
// a refusal (OpenCV's, in English) for a box's details only, or "".
struct Verdict : std::pair<bool, QString> {
  using std::pair<bool, QString>::pair;
  QString detail;
  // The user chose to keep the installed entries (`confirm` said no): the
  // text says that nothing was installed.
  bool declined = false;
};

// One model file the program uses: its exact name and its role.
struct ModelFile {
  QString name;
  QString role;
};
// Every one, in the order the install dialog lists them.
const std::vector<ModelFile>& MODEL_FILES();
// Their list for the user, one line per role with the exact names.
QString models_text();
// The refusal of a model file named `name`, none of MODEL_FILES: the list
// and how to rename it.
QString unknown_model_text(const QString& name);

// The folders a pack may hold, in install order.
const QStringList& PACK_FOLDERS();

// Bounds of a .zip pack: entries and bytes once unpacked.
inline constexpr qint64 MAX_ENTRIES = 100000;
inline constexpr qint64 MAX_BYTES = qint64(32) << 30;
// Folders a pack (folder or .zip) may nest below its top.
inline constexpr int MAX_DEPTH = 64;
// Model files chosen one by one: their suffixes (lower case, without the
// dot) and the size of one file (a model in one ONNX file cannot be larger).
const QStringList& MODEL_SUFFIXES();
inline constexpr qint64 MAX_MODEL_BYTES = qint64(2) << 30;

// The sentence given when nothing could be fetched.
QString offline_text();

// (true, "") when RES_DL holds `models`, else (false, offline_text()).
Verdict ensure_resources(const Progress& progress, const Status& status, const Cancelled& cancelled);

// Copies the folder, or unpacks the .zip file, `source` into a temporary
// folder in USER_DIR (".cai-tai-nguyen-XXXXXX"), then moves each entry of
// its `models`, `mockup` and `text_png` (at its top or inside its one top
// folder) into RES_DL's folder of that name. A folder and a .zip are checked
// alike before anything is copied: a link, a name leaving the pack
// (absolute, ".."), an entry that is no regular file or folder, folders
// nested deeper than MAX_DEPTH, too many entries or bytes, and a folder that
// holds the resource folder itself refuse the pack whole. A folder's files
// are copied without following a link, each the very file the check saw. Of
// `models` only the program's model files (MODEL_FILES) are copied, each
// checked as install_models checks them; any other entry is left out and
// the result says so. A same-named entry is replaced only once every new
// entry is complete and `confirm` agreed; it is set aside in the temporary
// folder, whose journal lets settle_staging put it back after a kill. On
// cancel, refusal or failure nothing installed changes and the temporary
// folder is removed. Cancel gives (false, ""); `confirm` saying no gives
// false, `declined` and a sentence that nothing was installed. Success gives
// (true, a sentence saying what was installed and when the program uses it).
Verdict install_from(const QString& source, const Progress& progress, const Status& status,
                     const Cancelled& cancelled, const Confirm& confirm = {});

// Installs model files chosen one by one (MODEL_SUFFIXES, regular files, at
// most MAX_MODEL_BYTES each, no two of one name, each one of MODEL_FILES)
// into RES_DL's models folder under their own names, in the same way: all
// checked first, copied into a temporary folder, each loaded there by the
// program's own loader on this thread (a model that does not load is
// refused with its reason), then moved in all or none. An empty list gives
// (false, "").
Verdict install_models(const QStringList& files, const Progress& progress, const Status& status,
                       const Cancelled& cancelled, const Confirm& confirm = {});

// Settles the temporary folders of installs that were killed: each folder of
// USER_DIR named exactly ".cai-tai-nguyen-" and six letters or digits (no
// link, nothing else) has the installed entries its journal set aside put
// back where their place is empty, or holds what a rollback had begun to
// take out, and is then removed. Call at start-up while holding the
// single-instance lock. The number of entries put back.
int settle_staging();

}  // namespace updater
