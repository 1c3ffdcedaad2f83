#pragma once
// Native dialogs for choosing photos. The last folder used is remembered in
// the per-user settings store and offered again.
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ui::common {

struct Prompts;

// Chosen photo files in the dialog's order; empty when cancelled.
QStringList pick_images(QWidget* parent, const QString& title = {});
// The same through the dialogs of `prompts` (open_files).
QStringList pick_images(const Prompts& prompts, QWidget* parent, const QString& title = {});

// The photos directly inside the chosen folder (paths::list_images); empty
// when cancelled.
QStringList pick_folder_images(QWidget* parent, const QString& title = {});
// The same through the dialogs of `prompts` (pick_folder).
QStringList pick_folder_images(const Prompts& prompts, QWidget* parent, const QString& title = {});

// The dialog's name filter: every photo suffix of paths::IMAGE_EXT in lower
// and upper case, then all files.
QString image_filter();

// The folder the pickers open in, and its update after a choice.
QString last_image_folder();
void remember_image_folder(const QString& folder);

}  // namespace ui::common
