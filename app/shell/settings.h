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
// the known ones). A missing or broken file gives the defaults. Secrets found
// in a clear form are protected and the file is saved with them so.
Settings load_settings();
// Writes the whole dictionary, indented by one space, non-ASCII kept.
// Throws std::ios_base::failure when the file cannot be written.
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
