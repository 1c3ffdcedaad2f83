#pragma once
// Vietnamese texts for Qt's own dialogs and menus (file and folder dialogs,
// message box buttons, input dialogs, the edit context menus), built from
// qt_vi.ts into the library's resources.
namespace ui::common {

// Installs the translation into the application object once; later calls do
// nothing. False when the translation could not be loaded.
bool install_qt_translation();

}  // namespace ui::common
