#pragma once
// Vietnamese texts for Qt's own dialogs and menus (file and folder dialogs,
// message box buttons, input dialogs, the edit context menus), built from
// qt_vi.ts into the library's resources.
namespace ui::common {

// Installs the translation into the application object once; later calls do
// nothing. False when the translation could not be loaded.
bool install_qt_translation();

// A Vietnamese default QLocale with the system's numbers. QLocale() then
// names Vietnamese and Qt's texts that follow it speak Vietnamese (the file
// dialogs' type names such as "Ảnh JPEG"), dates are written day first with
// Vietnamese month and day names, while decimal point, digit grouping and
// signs, and so every number a widget shows or reads, stay the system's own
// (LC_NUMERIC), as does the C library. Qt reads the system locale once, at
// its first use: call this before anything else touches QLocale or the
// application object is made. The environment is left as it was.
void use_vietnamese_locale();

}  // namespace ui::common
