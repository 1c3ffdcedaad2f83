/*
 * Sends lists of photo paths to one main window and checks the tray order and the status bar text
 * after each. Since the window lives through the whole table, each case starts from the tray that
 * the previous one left.
 */
#include "shell/mainwindow.h"

#include <QApplication>
#include <QStatusBar>
#include <gtest/gtest.h>

TEST(MainWindow, TrayReceiverAppendsNewPhotosInOrderAndSkipsHeldOnes) {
  struct Case {
    const char* what;
    QStringList sent;
    QStringList tray;
    const char* status;
  };
  // The order of the rows matters. In "one held" the tray has a and b, so of c and a only c is
  // appended: 1 added, 1 held.
  const Case cases[] = {
      {"all new", {"/s/a.jpg", "/s/b.jpg"}, {"/s/a.jpg", "/s/b.jpg"}, "Đã thêm 2 ảnh vào khay album."},
      {"one held", {"/s/c.jpg", "/s/a.jpg"}, {"/s/a.jpg", "/s/b.jpg", "/s/c.jpg"},
       "Đã thêm 1 ảnh vào khay album (1 ảnh đã có sẵn)."},
      {"all held", {"/s/b.jpg", "/s/c.jpg"}, {"/s/a.jpg", "/s/b.jpg", "/s/c.jpg"},
       "Đã thêm 0 ảnh vào khay album (2 ảnh đã có sẵn)."},
      // Same letters in another case is another file on Linux.
      {"other case", {"/s/A.jpg"}, {"/s/a.jpg", "/s/b.jpg", "/s/c.jpg", "/s/A.jpg"},
       "Đã thêm 1 ảnh vào khay album."},
  };
  app::MainWindow w;
  EXPECT_TRUE(w.project.photos.isEmpty());
  for (const Case& c : cases) {
    w.add_to_tray(c.sent);
    EXPECT_EQ(w.project.photos, c.tray) << c.what;
    // The report follows whatever the sender writes right after its signal.
    w.show_status("Đã gửi ảnh");
    // The report arrives through the event loop; without this call the bar would still show the
    // sender's own text.
    QApplication::processEvents();
    EXPECT_EQ(w.statusBar()->currentMessage(), QString::fromUtf8(c.status)) << c.what;
  }
}
