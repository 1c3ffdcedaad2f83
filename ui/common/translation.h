#pragma once
// Vietnamese texts for Qt's own dialogs and menus (file and folder dialogs,
// message box buttons, input dialogs, the edit context menus), built from
// qt_vi.ts into the library's resources.
namespace ui::common {

// Installs the translation into the application object once; later calls do
// nothing. False when the translation could not be loaded.
bool install_qt_translation();

// Dates in Qt's own widgets (the file dialog's modification dates, calendar
// pop-ups, month and day names) in Vietnamese form, while numbers, money and
// the C library keep the system's locale. Qt reads the system locale once,
// at its first use: call this before anything else touches QLocale or the
// application object is made. The environment is left as it was.
void use_vietnamese_dates();

}  // namespace ui::common
