#pragma once
// The settings dictionary of the application (settings.json in USER_DIR).
#include "support/jsonio.h"

#include <QString>

namespace app {

using Settings = jsonio::Json;

// Every key with its default, in the order the file lists them.
const Settings& DEFAULT_SETTINGS();
QString settings_file();

// The defaults overlaid with what the file holds (unknown keys are kept after
// the known ones), in time linear in the number of keys. A missing file gives
// the defaults. A file that cannot be read (broken JSON, not an object, not a
// regular file, not readable by the user, too deep, too large or of too many
// values) gives the defaults too, and is first moved aside to
// "settings.hong-<stamp>.json" (copied when it cannot be moved), so that no
// later save replaces it. Secrets found in a clear form are protected and the
// file is saved with them so. The file is read once per call.
Settings load_settings();
// The sentence telling the user that the settings file could not be read, why,
// and where it was kept, once: empty afterwards, and when nothing was set aside.
QString take_settings_notice();
// Writes the whole dictionary, indented by one space, non-ASCII kept.
// Throws std::ios_base::failure when the file cannot be written, and while an
// unreadable file could not be kept aside.
void save_settings(const Settings& settings);
// Sets the template store's studio name from the studio_name setting (empty
// text when absent); called at start-up.
void apply_studio_name(const Settings& settings);
// Saves `live` with `changes` merged in as a candidate first; only once the
// file is written do the changes enter `live` and the studio name reach the
// template store. Throws (std::exception, a readable what()) when saving
// fails, leaving `live` and the store as they were.
void commit_settings(Settings& live, const Settings& changes);

}  // namespace app
