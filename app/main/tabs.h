#pragma once
// The application's tabs on a main window, in their order, wired to the
// window and to each other, with today's bookings in the status bar.
namespace app {

class MainWindow;

void add_tabs(MainWindow& window);

}  // namespace app
