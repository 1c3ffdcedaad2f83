// Every window of the application on small screens: the main window with all
// its tabs and each dialog opens inside the screen's free area with a title
// bar of FRAME_TITLE pixels above it (the offscreen platform draws none), on
// a 1280 × 720, a 1366 × 768 and a 1400 × 900 screen; a dialog keeps its
// buttons in view and never squeezes its content below its minimum.
#include "agendum/agendum.h"
#include "assetfetch/assetfetch.h"
#include "common/fit.h"
#include "common/guard.h"
#include "common/prompts.h"
#include "main/tabs.h"
#include "pagewright/canvas.h"
#include "pagewright/designtab.h"
#include "pagewright/exportdialog.h"
#include "prefsdesk/prefsdesk.h"
#include "shell/mainwindow.h"
#include "support/paths.h"
#include "testkit/fixtures.h"
#include "testkit/widgetkit.h"
#include "utilitydesk/utilitydesk.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QSplitter>
#include <QScrollArea>
#include <QTabBar>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Three offscreen screens side by side; set before the test main makes the application.
const bool screens_set = [] {
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" SCREENS_JSON, 1);
  return true;
}();

std::string text(const QRect& r) {
  return QStringLiteral("%1×%2%3%4%5%6")
      .arg(r.width())
      .arg(r.height())
      .arg(r.x() < 0 ? "" : "+")
      .arg(r.x())
      .arg(r.y() < 0 ? "" : "+")
      .arg(r.y())
      .toStdString();
}

QScreen* laptop() {
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().size() == QSize(1280, 720)) return s;
  return nullptr;
}

// The window with a title bar above it lies inside its screen's free area.
void expect_fits(const QWidget& w, QScreen* screen, const std::string& what) {
  const QRect frame = w.geometry().adjusted(0, -ui::common::FRAME_TITLE, 0, 0);
  const QRect area = screen->availableGeometry();
  EXPECT_TRUE(area.contains(frame)) << what << ": " << text(frame) << " outside " << text(area);
}

// A shown dialog: inside the screen, its layout not squeezed, its buttons inside it.
void expect_dialog_fits(QDialog& dlg, const std::string& what) {
  ASSERT_TRUE(widgetkit::settle(dlg)) << what;
  expect_fits(dlg, laptop(), what);
  if (QLayout* lay = dlg.layout()) {
    const QSize need = lay->totalMinimumSize();
    EXPECT_TRUE(dlg.width() >= need.width() && dlg.height() >= need.height())
        << what << ": " << dlg.width() << "×" << dlg.height() << " below its minimum " << need.width() << "×"
        << need.height();
  }
  int buttons = 0;
  for (QDialogButtonBox* box : dlg.findChildren<QDialogButtonBox*>()) {
    for (QAbstractButton* b : box->buttons()) {
      if (!b->isVisibleTo(&dlg)) continue;
      ++buttons;
      const QRect r(b->mapTo(&dlg, QPoint(0, 0)), b->size());
      EXPECT_TRUE(dlg.rect().contains(r)) << what << ": button " << b->text().toStdString() << " at " << text(r);
    }
  }
  EXPECT_GT(buttons, 0) << what;
}

// Every shown scrolling column under `w` gives its content at least the content's minimum width.
void expect_columns_whole(QWidget& w, const std::string& what) {
  QList<QScrollArea*> areas = w.findChildren<QScrollArea*>();
  if (auto* self = qobject_cast<QScrollArea*>(&w)) areas.push_back(self);
  for (QScrollArea* area : areas) {
    QWidget* content = area->widget();
    if (!area->isVisible() || !area->widgetResizable() || !content) continue;
    EXPECT_GE(content->width(), content->minimumSizeHint().width()) << what;
    EXPECT_LE(content->width(), area->viewport()->width()) << what;
  }
}

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 3) << "the offscreen screens of " SCREENS_JSON;
    ASSERT_NE(laptop(), nullptr);
  }
};

TEST_F(Screens, MainWindowFitsEachScreenWithEveryTab) {
  for (QScreen* screen : QGuiApplication::screens()) {
    const std::string name = screen->name().toStdString();
    app::MainWindow w;
    w.setScreen(screen);
    app::add_tabs(w);
    w.fit_to_screen();
    w.show();
    ASSERT_TRUE(widgetkit::settle(w)) << name;
    expect_fits(w, screen, name);
    EXPECT_EQ(w.size(), app::START_SIZE.boundedTo(ui::common::room_for(&w))) << name;
    // Room on a 1280-pixel screen, whatever screen the window is on.
    const QSize least = w.minimumSizeHint().expandedTo(w.minimumSize());
    EXPECT_LE(least.width(), 1280 - 2 * ui::common::FRAME_SIDE) << name;
    EXPECT_LE(least.height(), 720 - ui::common::FRAME_TITLE - ui::common::FRAME_BOTTOM) << name;
    // No tab widens or lengthens the window, and no scrolling column is cut on the right.
    const QRect start = w.geometry();
    for (int i = 0; i < w.tabs->count(); ++i) {
      w.tabs->setCurrentIndex(i);
      ASSERT_TRUE(widgetkit::settle(w)) << name;
      const std::string tab = name + ", tab " + w.tabs->tabText(i).toStdString();
      EXPECT_EQ(w.geometry(), start) << tab << ": " << text(w.geometry());
      expect_columns_whole(*w.tabs->widget(i), tab);
    }

    // The design tab's side pages: every title whole and in reach without scroll arrows.
    w.tabs->setCurrentIndex(0);
    auto* side = w.design->side;
    ASSERT_TRUE(widgetkit::settle(w));
    EXPECT_LE(side->tabBar()->sizeHint().height(), side->tabBar()->height()) << name;
    for (int i = 0; i < side->count(); ++i) {
      side->setCurrentIndex(i);
      ASSERT_TRUE(widgetkit::settle(w)) << name;
      const QRect r = side->tabBar()->tabRect(i);
      EXPECT_TRUE(side->tabBar()->rect().contains(r)) << name << ": " << side->tabText(i).toStdString();
      expect_columns_whole(*side->widget(i), name + ", " + side->tabText(i).toStdString());
    }
  }
}

class Dialogs : public Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
    w = std::make_unique<app::MainWindow>();
    w->show();
    ASSERT_TRUE(widgetkit::settle(*w));
  }
  std::unique_ptr<app::MainWindow> w;
  fixtures::TempDir dir;
};

TEST_F(Dialogs, EachOpensInsideTheSmallScreen) {
  const std::vector<std::pair<std::string, std::function<std::unique_ptr<QDialog>()>>> dialogs = {
      {"settings", [&] { return std::make_unique<prefsdesk::SettingsDialog>(w->settings, w.get()); }},
      {"export", [&] { return std::make_unique<pagewright::ExportDialog>(w->project, 0, w.get()); }},
      {"help", [&] { return std::make_unique<utilitydesk::HelpDialog>(w.get()); }},
      {"studio", [&] { return std::make_unique<utilitydesk::StudioDialog>(w->settings, w.get()); }},
      {"logo", [&] { return std::make_unique<utilitydesk::LogoDialog>(w->settings, QStringList(), w.get()); }},
      {"copy by codes", [&] { return std::make_unique<utilitydesk::CopyByCodeDialog>(w.get()); }},
  };
  for (const auto& [name, make] : dialogs) {
    std::unique_ptr<QDialog> dlg = make();
    dlg->show();
    expect_dialog_fits(*dlg, name);
  }
}

TEST_F(Dialogs, BookingAndPackagesOpenInsideTheSmallScreen) {
  schedule::Store store(dir.file("lich.json"));
  schedule::Booking b;
  b.day = QStringLiteral("2026-05-02");
  b.customer = QStringLiteral("Ngọc Hân");
  b.amount = 12000000;
  b.paid = 3000000;
  b.note = QStringLiteral("Chụp ngoại cảnh buổi sáng,\nmang thêm váy trắng.");
  b.folder = dir.path();
  for (bool fresh : {true, false}) {
    agendum::BookingDialog dlg(store, b, w.get(), fresh);
    dlg.show();
    expect_dialog_fits(dlg, fresh ? "new booking" : "booking");
  }
  agendum::PackagesDialog packages(store, w.get());
  packages.show();
  expect_dialog_fits(packages, "packages");
}

TEST_F(Dialogs, FirstRunDialogOpensInsideTheSmallScreen) {
  const QByteArray old_res = qgetenv("ORVAN_RES");
  qputenv("ORVAN_RES", paths::RES_DL().toUtf8());  // nothing installed
  assetfetch::FetchServices s;
  bool seen = false;
  s.watch = [&](QProgressDialog& d) {
    d.show();
    ASSERT_TRUE(widgetkit::settle(d));
    expect_fits(d, laptop(), "first run");
    seen = true;
  };
  s.ensure = [](const updater::Progress&, const updater::Status&, const updater::Cancelled&) {
    return updater::Verdict{true, QString()};
  };
  assetfetch::ensure_resources_ui(w.get(), s);
  qputenv("ORVAN_RES", old_res);
  EXPECT_TRUE(seen);
}

TEST_F(Dialogs, MessageBoxesShowTheirWholeTitle) {
  // The title bar shows "<title> — <display name>".
  const QString app_name = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvan Album"));
  for (const QString title : {QStringLiteral("Màu & Tách nền"), QStringLiteral("Slide TikTok · Album"),
                              QStringLiteral("Kiểm tra trước khi xuất"), QStringLiteral("Slide")}) {
    int width = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      if (widgetkit::settle(*box)) {
        expect_fits(*box, laptop(), title.toStdString());
        width = box->width();
      }
      box->done(0);
    });
    ui::common::show_box(w.get(), QMessageBox::Information, title, QStringLiteral("Xong."), QMessageBox::Ok);
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The title, the window's icon and the title bar's three buttons.
    EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(title + QStringLiteral(" — Orvan Album")) + 120)
        << title.toStdString();
  }
  // A one-line text input (saving a spread as a template).
  int one_line = 0;
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    if (widgetkit::settle(*dlg)) one_line = dlg->width();
    dlg->reject();
  });
  EXPECT_EQ(ui::common::ask_text(w.get(), QStringLiteral("Lưu tờ thành mẫu"), QStringLiteral("Tên mẫu:"),
                                 QStringLiteral("Mẫu")),
            std::nullopt);
  {
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GE(one_line, QFontMetrics(bold).horizontalAdvance(QStringLiteral("Lưu tờ thành mẫu — Orvan Album")) + 120);
  }
  // The canvas's own text dialog, multi-line.
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    if (widgetkit::settle(*dlg)) {
      expect_fits(*dlg, laptop(), "Sửa chữ");
      QFont bold = QApplication::font();
      bold.setBold(true);
      EXPECT_GE(dlg->width(), QFontMetrics(bold).horizontalAdvance(QStringLiteral("Sửa chữ — Orvan Album")) + 120);
    }
    dlg->setTextValue(QStringLiteral("Thu Hương\n& Đức Mạnh"));
    dlg->accept();
  });
  const auto out = pagewright::Services().edit_text(w.get(), QStringLiteral("Sửa chữ"), QStringLiteral("Nội dung:"),
                                                    QStringLiteral("Thu Hương & Đức Mạnh"));
  EXPECT_EQ(out, std::optional<QString>(QStringLiteral("Thu Hương\n& Đức Mạnh")));
  QGuiApplication::setApplicationDisplayName(app_name);
}

}  // namespace
