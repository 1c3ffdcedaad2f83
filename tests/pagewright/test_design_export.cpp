// The design tab's AI lines, export dialog, album export and Drive upload.
// Google and the AI services are loopback HTTPS fakes.
#include "canvaskit.h"
#include "common/columns.h"
#include "cloudlink/cloudlink.h"
#include "httpskit/server.h"
#include "pagewright/design_export.h"
#include "pagewright/designtab.h"
#include "pagewright/exportdialog.h"
#include "render/render.h"
#include "secure/secure.h"
#include "testkit/widgetkit.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include "templates/templates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using pagewright::DesignTab;
using pagewright::ExportDialog;
using project::Cell;
using project::Project;
using project::Spread;
namespace exporting = pagewright::exporting;

// Processes events until pred holds (false after 20 s).
template <class P>
bool until(P pred) {
  // The 2000 rounds of 10 ms make up the 20 s. qWait runs the event loop, so results that a worker
  // thread posts to this thread arrive here; a plain sleep would leave them queued.
  for (int i = 0; i < 2000 && !pred(); ++i) QTest::qWait(10);
  // The condition is asked once more because the last wait is not followed by a check in the loop.
  // It may therefore run many times and must not change anything.
  return pred();
}

// Stores an account record and also puts an access token into the cache that runs out 3600 seconds
// from now. Both outlive a Desk, so a test that signs in has to end with sign_out or the next test
// starts connected.
void sign_in() {
  cloudlink::_store(cloudlink::Json{{"client_id", "c"}, {"secret", ""}, {"refresh", "1//r"}, {"email", ""}});
  cloudlink::_cache_put("tok", cloudlink::_now() + 3600);
}
// Empties both places that sign_in fills. Removing a token file that does not exist only returns
// false, so this also serves as the clean start of a test that was never signed in.
void sign_out() {
  QFile::remove(cloudlink::TOKEN_FILE());
  cloudlink::_reset_cache();
}

// What the export dialog is set to before it is "accepted".
struct Choice {
  // Has to match an item of the format box: in a combo box that cannot be edited, setCurrentText
  // with an unknown text leaves the selection as it was, and the export would silently use that.
  QString fmt = "JPG";
  // At 72 DPI the 20 x 10 cm album comes to roughly 567 x 283 pixels per sheet, so real renders in
  // these tests stay small.
  int dpi = 72;
  // An index into the dialog's scope list: 0 is the whole album, 1 the current spread only.
  int scope = 0;
  bool split = false;
  std::optional<bool> gdrive;  // nothing: as the dialog opened
  QString out;                 // "": the dialog's default
  // What the prompt hook returns to the tab; false stands for a dismissed dialog.
  bool accept = true;
};

// A tab on a project held here, with recording dialogs and a fake
// resolution per photo path.
struct Desk {
  // The tab reads this through a callback, and the hooks capture the Desk itself, so a Desk must
  // stay at its address. Members are destroyed in reverse order, which takes the spy and the tab
  // away before the data they refer to.
  Project project;
  // Holds the photos and the export folders, and deletes them with the Desk.
  QTemporaryDir dir;
  QStringList informed, warned, asked;
  bool answer_yes = true;
  Choice choice;
  // Filled only when the dialog hook runs, so an empty string also proves that no export dialog
  // was opened.
  QString proposed;  // the dialog's default folder
  // An index into the offered actions. With -1 no action is picked, so a link is neither opened
  // nor copied.
  int choose_answer = -1;
  QStringList chosen_text, chosen_actions;
  QList<QUrl> opened;
  QStringList copied;
  // Keyed by the bare file name, because the temporary folder in front of it differs from run to
  // run.
  std::map<QString, double> dpi_of;
  std::unique_ptr<DesignTab> tab;
  // Attached after the tab is built, so a status emitted during construction is not recorded.
  std::unique_ptr<QSignalSpy> statuses;

  // Wires a real DesignTab to fakes in two stages: dialogs, canvas and catalog go in as services
  // before the tab is built, while the follow-up choice and the clipboard are replaced on the
  // finished tab. Tests add their own renderer, uploader or settings through the same `outside`
  // hooks.
  Desk() {
    pagewright::DesignServices s;
    auto log = std::make_shared<canvaskit::FaceLog>();
    s.canvas = canvaskit::services(log);
    s.canvas.effective_dpi = [this](const QString& path, double, double, double) {
      // A photo without an entry gets 300 dpi, so only the names a test lists can fall under the
      // print limit.
      auto it = dpi_of.find(QFileInfo(path).fileName());
      return it == dpi_of.end() ? 300.0 : it->second;
    };
    s.prompts.information = [this](QWidget*, const QString& t, const QString& x) { informed << t + ": " + x; };
    s.prompts.warning = [this](QWidget*, const QString& t, const QString& x) { warned << t + ": " + x; };
    s.prompts.question = [this](QWidget*, const QString& t, const QString& x) {
      asked << t + ": " + x;
      return answer_yes;
    };
    s.prompts.open_url = [this](const QUrl& u) { opened << u; };
    // Takes the place of showing the dialog modally. The default folder is read before the choices
    // are applied, since _set_out would overwrite it. The cast to a reference throws if the tab
    // ever runs another kind of dialog through this hook.
    s.prompts.run = [this](QDialog& d) {
      auto& e = dynamic_cast<ExportDialog&>(d);
      proposed = e.out;
      e.fmt->setCurrentText(choice.fmt);
      e.dpi->setValue(choice.dpi);
      e.scope->setCurrentIndex(choice.scope);
      e.split->setChecked(choice.split);
      if (choice.gdrive) e.gdrive->setChecked(*choice.gdrive);
      if (!choice.out.isEmpty()) e._set_out(choice.out);
      return choice.accept;
    };
    // An empty template catalog with a single genre, so the tab can fill its lists without
    // template files.
    s.catalog.count = [] { return 0; };
    s.catalog.genres = [] { return std::vector<std::pair<QString, QString>>{{"all", "Tất cả"}}; };
    // The project is handed over by reference on each call, so assigning a whole new Project, as
    // album() does, is seen by the tab. The empty second callback means undo snapshots are not
    // tracked here.
    tab = std::make_unique<DesignTab>([this]() -> Project& { return project; }, [] {}, s);
    tab->outside.choose = [this](QWidget*, const QString&, const QString& text, const QStringList& actions,
                                 const QString&) {
      // Texts pile up over several calls while the actions hold only the latest offer. The
      // returned index decides what the tab does with the link.
      chosen_text << text;
      chosen_actions = actions;
      return choose_answer;
    };
    tab->outside.copy_text = [this](const QString& t) { copied << t; };
    statuses = std::make_unique<QSignalSpy>(tab.get(), &DesignTab::status);
  }
  QString photo(const QString& name, QColor c = QColor(200, 120, 90)) {
    return canvaskit::write_photo(dir.filePath(name), 300, 200, c);
  }
  // n spreads of one photo each.
  void album(int n) {
    // Replaces the whole project, name and path included. Tests therefore set those after calling
    // album(), never before.
    project = Project(20, 10);
    for (int i = 0; i < n; ++i) {
      Spread s;
      // The frame covers 10% to 90% of the sheet in both directions. The red value steps by 40 per
      // photo and the remainder keeps it below 255: photo 0 gets 0, photo 1 gets 40, photo 7 gets
      // 280 % 255 = 25.
      s.cells.emplace_back(0.1, 0.1, 0.8, 0.8, photo(QString("p%1.png").arg(i), QColor(40 * i % 255, 120, 90)));
      project.spreads.push_back(s);
    }
    // Loaded last, so the tab opens sheet 0 with the spreads already in place.
    tab->load_project(0);
  }
  QStringList status_texts() const {
    QStringList out;
    for (const auto& a : *statuses) out << a.at(0).toString();
    return out;
  }
};

}  // namespace

// ---------------------------------------------------------------- the dialog

TEST(ExportDialog, StartsFromTheProjectEveryTime) {
  // The first half checks the unconnected state, which an account left behind in the token file or
  // cache would spoil.
  sign_out();
  QTemporaryDir home;
  // Must come before the dialog is built: the default folder and the desktop Drive folder are both
  // looked for under the home directory.
  qputenv("HOME", home.path().toUtf8());
  Project p(60, 30);
  p.dpi = 240;
  p.spreads.emplace_back();
  ExportDialog d(p, 2);
  EXPECT_EQ(d.windowTitle(), "Xuất album");
  EXPECT_EQ(d.fmt->count(), 4);
  EXPECT_EQ(d.fmt->itemText(3), "PDF");
  EXPECT_EQ(d.fmt->currentText(), "JPG");
  EXPECT_EQ(d.dpi->value(), 240);
  EXPECT_EQ(d.quality->value(), 95);
  // The dialog was given index 2 and shows 3: indexes count from 0, sheet numbers in the texts
  // from 1.
  EXPECT_EQ(d.scope->itemText(1), "Chỉ tờ hiện tại (3)");
  EXPECT_EQ(d.scope->currentIndex(), 0);
  EXPECT_FALSE(d.split->isChecked());
  EXPECT_EQ(d.out, QDir::toNativeSeparators(home.path() + "/Pictures/OrvanAlbum"));
  EXPECT_EQ(d.folder->text(), d.out);
  // Proposing a folder must not create it; a user who cancels leaves the disk untouched.
  EXPECT_FALSE(QFileInfo::exists(d.out));
  EXPECT_FALSE(d.gdrive->isChecked());
  // Without an account the box is unticked but can still be ticked, and its tooltip says what is
  // needed.
  EXPECT_TRUE(d.gdrive->isEnabled());
  EXPECT_EQ(d.gdrive->toolTip(), "Cần kết nối tài khoản Google trong ⚙ Cài đặt → API / Kết nối");
  // There is no "My Drive" folder under this home yet, so no button is made.
  EXPECT_EQ(d.local_drive, nullptr);
  // The expected pixels come from the project itself, so this checks that the hint shows the
  // project's figures and not the conversion from centimetres.
  const auto [w, h] = p.px_size();
  EXPECT_EQ(d.size_hint_text, QString("Kích thước tờ: 60×30 cm → %1×%2 px ở 240 DPI").arg(w).arg(h));

  // A saved project proposes "xuat" beside its file; connected ticks Drive;
  // the desktop Drive folder adds its button, which keeps the name to one folder.
  p.path = home.filePath("albums/lan.orvan");
  // A name with path parts in it: the slashes and the outer dots go, so "../Lan/Tú." becomes the
  // folder "LanTú" further down.
  p.name = "../Lan/Tú.";
  // The folder has to exist before the second dialog is built, because the button is decided
  // during construction.
  ASSERT_TRUE(QDir(home.path()).mkpath("My Drive"));
  sign_in();
  ExportDialog e(p, 0);
  // The "albums" folder does not exist on disk; the proposal is worked out from the project's path
  // alone.
  EXPECT_EQ(e.out, QDir::toNativeSeparators(home.path() + "/albums/xuat"));
  EXPECT_TRUE(e.gdrive->isChecked());
  ASSERT_NE(e.local_drive, nullptr);
  EXPECT_EQ(e.local_drive->toolTip(), "Xuất vào " + home.filePath("My Drive") +
                                          "\\Orvan Album – Google Drive cho máy tính sẽ tự đồng bộ");
  e.local_drive->click();
  EXPECT_EQ(e.out, QDir::toNativeSeparators(home.path() + "/My Drive/Orvan Album/LanTú"));
  EXPECT_EQ(e.folder->text(), e.out);
  // The folder chooser: a choice replaces the folder, cancelling keeps it.
  QString started;
  // An empty string is the chooser's answer for a cancel. The hook also notes the caption and the
  // start folder, to show that the chooser opens where the export currently points.
  e.prompts.pick_folder = [&](QWidget*, const QString& caption, const QString& start) {
    started = caption + "|" + start;
    return QString();
  };
  e._pick();
  EXPECT_EQ(started, "Thư mục xuất|" + e.out);
  EXPECT_EQ(e.out, QDir::toNativeSeparators(home.path() + "/My Drive/Orvan Album/LanTú"));
  e.prompts.pick_folder = [](QWidget*, const QString&, const QString&) { return QString("/tmp/x"); };
  e._pick();
  EXPECT_EQ(e.folder->text(), "/tmp/x");
  sign_out();
  qunsetenv("HOME");
}

// The guard tells apart how a control got its focus: focus given by the opening window does not
// count, focus by the mouse does. In these tests a wheel step of 1 raises a number and -1 moves a
// list one row down.
TEST(ExportDialog, TheWheelChangesOnlyAFocusedControl) {
  sign_out();
  ui::common::install_wheel_guard();  // as the shell does at start-up
  Project p(60, 30);
  p.dpi = 300;
  p.spreads.emplace_back();
  ExportDialog d(p, 0);
  d.show();
  // Focus can only be held in an active window that is on screen; without this wait the hasFocus
  // checks could fail for reasons unrelated to the guard.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  for (QWidget* w : std::initializer_list<QWidget*>{d.dpi, d.fmt, d.quality, d.scope})
    EXPECT_NE(w->focusPolicy(), Qt::WheelFocus) << "the wheel gives no focus";
  // "Định dạng" gets the focus as the dialog opens, not from the user: the
  // wheel over it changes nothing.
  d.activateWindow();
  // This reason imitates the focus that a dialog hands out on opening, which the user did not ask
  // for.
  d.fmt->setFocus(Qt::ActiveWindowFocusReason);
  ASSERT_TRUE(d.fmt->hasFocus());
  widgetkit::wheel_over(d.fmt, -1);
  EXPECT_EQ(d.fmt->currentText(), "JPG");
  // Moves the focus to a check box, so none of the four controls under test holds it.
  d.split->setFocus(Qt::TabFocusReason);
  // Over the unfocused "Độ phân giải (DPI)" box (its line edit under the
  // pointer) and "Định dạng": nothing changes, nothing takes the focus.
  widgetkit::wheel_over(d.dpi->findChild<QLineEdit*>(), -1);
  // Now over the box itself, and upwards: both the inner text field and its parent have to ignore
  // the wheel, in either direction.
  widgetkit::wheel_over(d.dpi, 1);
  widgetkit::wheel_over(d.fmt, -1);
  widgetkit::wheel_over(d.quality, -1);
  EXPECT_EQ(d.dpi->value(), 300);
  EXPECT_EQ(d.fmt->currentText(), "JPG");
  EXPECT_EQ(d.quality->value(), 95);
  EXPECT_FALSE(d.dpi->hasFocus());
  // Once focused the wheel steps it as usual.
  d.activateWindow();
  // The mouse reason marks the focus as the user's own, so one step takes 300 to 301.
  d.dpi->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(d.dpi->hasFocus());
  widgetkit::wheel_over(d.dpi, 1);
  EXPECT_EQ(d.dpi->value(), 301);
}

// The control the dialog focused on opening takes the wheel once the user
// clicks it: "Định dạng" (its list opened and closed by the click), then the
// DPI box through its text.
TEST(ExportDialog, AClickIntoTheFocusedControlLetsTheWheelStepIt) {
  // No account is needed here, and starting signed out keeps the dialog's state the same from run
  // to run.
  sign_out();
  ui::common::install_wheel_guard();
  Project p(60, 30);
  p.dpi = 300;
  p.spreads.emplace_back();
  ExportDialog d(p, 0);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  d.activateWindow();
  // The box already has its focus from the window, so the click that follows causes no change of
  // focus. The guard has to notice the click itself.
  d.fmt->setFocus(Qt::ActiveWindowFocusReason);
  ASSERT_TRUE(d.fmt->hasFocus());
  QTest::mouseClick(d.fmt, Qt::LeftButton);
  // The click opens the list. It is closed again so that the wheel event reaches the box and not
  // the popup.
  d.fmt->hidePopup();
  ASSERT_TRUE(d.fmt->hasFocus());
  // Read after the click, so the expected step does not depend on the click having left the first
  // row selected.
  const int at = d.fmt->currentIndex();
  widgetkit::wheel_over(d.fmt, -1);
  EXPECT_EQ(d.fmt->currentIndex(), at + 1);

  // The click counted for the format box only: the DPI box, focused without a click, must still
  // ignore the wheel.
  d.dpi->setFocus(Qt::ActiveWindowFocusReason);
  ASSERT_TRUE(d.dpi->hasFocus());
  widgetkit::wheel_over(d.dpi, 1);
  EXPECT_EQ(d.dpi->value(), 300) << "not clicked yet";
  // The visible text of a spin box is a child widget of its own. A user's click lands on this
  // child, so it has to count as a click into the whole box.
  auto* text = d.dpi->findChild<QLineEdit*>();
  ASSERT_NE(text, nullptr);
  QTest::mouseClick(text, Qt::LeftButton);
  widgetkit::wheel_over(text, 1);
  EXPECT_EQ(d.dpi->value(), 301);
}

// Characters that cannot stand in a folder name are dropped, and dots and spaces at the end go
// together: "x. . " is cut back to "x". If nothing is left, as with "..", the name falls back to
// "Album". Inner spaces and "&" stay.
TEST(ExportDialog, AlbumNameBecomesOneFolder) {
  const struct {
    const char* name;
    const char* folder;
  } cases[] = {
      {"Lan & Tú", "Lan & Tú"}, {"../../etc", "etc"},     {"a/b\\c", "abc"},   {"   ", "Album"},
      {"..", "Album"},          {"x. . ", "x"},           {"tab\there", "tabhere"}, {"C:*?<>|\"", "C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exporting::folder_component(QString::fromUtf8(c.name)), QString::fromUtf8(c.folder)) << c.name;
    // The joined path is the base plus exactly one component, so "../../etc" ends in "/base/etc"
    // and does not climb out of the base.
    EXPECT_EQ(exporting::folder_under("/base", QString::fromUtf8(c.name)), "/base/" + QString::fromUtf8(c.folder));
  }
  // Long names are cut: 200 characters come back as 80.
  EXPECT_EQ(exporting::folder_component(QString(200, 'a')).size(), 80);
}

// ---------------------------------------------------------------- the check before export

TEST(DesignExport, EmptyAlbumIsRefusedWithoutDialog) {
  Desk d;
  d.project = Project(60, 30);
  d.tab->load_project(0);
  // If the dialog did open by mistake it would be declined, so no export could start and blur the
  // result.
  d.choice.accept = false;
  d.tab->export_();
  EXPECT_EQ(d.informed, QStringList{"Orvan Album: Chưa có tờ nào để xuất."});
  // Only the dialog hook fills this, so the refusal came before any dialog.
  EXPECT_TRUE(d.proposed.isEmpty());
}

// The expected counts: 14 sheets with an empty left frame plus a second one on sheet 1 give 15
// empty frames. The sheet list stops after 12 numbers although 14 sheets are affected, while the
// count stays complete.
TEST(DesignExport, CheckListsEmptyMissingAndLowFrames) {
  Desk d;
  d.project = Project(20, 10);
  for (int i = 0; i < 14; ++i) {
    Spread s;
    s.cells.emplace_back(0, 0, 0.5, 1);
    if (i == 0) s.cells.emplace_back(0.5, 0, 0.5, 1);  // two empty frames on spread 1
    // Used for three cases by index: a photo file that is never written, one just under the dpi
    // limit, and one exactly on it.
    project::Cell gone(0.5, 0, 0.5, 1);
    if (i == 3) gone.photo = d.dir.filePath("gone.jpg");
    if (i == 4) gone.photo = d.photo("low.png");
    if (i == 5) gone.photo = d.photo("edge.png");
    if (i >= 3 && i <= 5) s.cells.push_back(gone);
    d.project.spreads.push_back(s);
  }
  // 149.9 is reported and 150 is not, so the limit itself passes. The missing file has a low value
  // too, yet is counted only as missing.
  d.dpi_of = {{"low.png", 149.9}, {"edge.png", 150}, {"gone.jpg", 10}};
  // Opens sheet index 7, so that the later check can show that the walk over all sheets does not
  // move the open one.
  d.tab->load_project(7);
  int calls = 0;
  d.tab->outside.export_album = [&](auto&&...) {
    ++calls;
    return QStringList();
  };
  d.answer_yes = false;
  d.tab->export_();
  ASSERT_EQ(d.asked.size(), 1);
  EXPECT_EQ(d.asked[0],
            "Kiểm tra trước khi xuất: • 15 khung chưa có ảnh (tờ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)\n"
            "• 1 ảnh không tìm thấy trên máy (tờ 4)\n"
            "• 1 ảnh dưới 150 dpi, in sẽ bị nhoè (tờ 5)\n\nVẫn xuất album?");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(d.tab->canvas->idx, 7);

  // The current spread only: its one empty frame, and the export gets its index.
  d.asked.clear();
  d.answer_yes = true;
  d.choice.scope = 1;
  std::optional<std::vector<int>> only;
  // Runs on the job's thread, so `only` is read further down only after the final message has
  // arrived.
  d.tab->outside.export_album = [&](const Project&, const QString&, const QString&, int, bool,
                                    const std::optional<std::vector<int>>& o, int, auto&&...) {
    only = o;
    return QStringList();
  };
  d.tab->export_();
  EXPECT_EQ(d.asked, QStringList{"Kiểm tra trước khi xuất: • 1 khung chưa có ảnh (tờ 8)\n\nVẫn xuất album?"});
  ASSERT_TRUE(until([&] { return !d.informed.isEmpty(); }));
  ASSERT_TRUE(only.has_value());
  // The renderer gets the index 7, while the question names the same sheet as 8.
  EXPECT_EQ(*only, std::vector<int>{7});
}

// A text that runs past the top and the bottom of its spread (the issue a
// studio finds only in print) and one past the side; texts inside, hidden
// ones and empty ones are not named.
TEST(DesignExport, CheckListsTextsCutAtTheSpreadsEdge) {
  Desk d;
  d.album(3);
  project::TextItem tall("Trăm năm\nhạnh phúc\nbên nhau", 0.5, 0.5);
  tall.size = 0.45;  // three lines of 0.45 of the height: past the top and the bottom
  // The position is the text's centre, so at 0.98 only 2% of the width is left to its right and
  // the line runs over the right edge.
  project::TextItem side("Thu Hương & Đức Mạnh", 0.98, 0.2);
  side.size = 0.08;
  project::TextItem inside("Lễ thành hôn", 0.5, 0.5);
  inside.size = 0.06;
  project::TextItem hidden = tall;
  hidden.hidden = true;
  // Large and centred on the corner: its blank text alone keeps it off the list.
  project::TextItem blank("   ", 0.0, 0.0);
  blank.size = 0.5;
  d.project.spreads[0].texts = {inside, blank};
  // The hidden copy has the same size and place as the reported text, so only its flag makes the
  // difference.
  d.project.spreads[1].texts = {tall, hidden};
  d.project.spreads[2].texts = {side, inside};
  // Takes indexes from 0 and returns sheet numbers from 1: sheets 1 and 2 of the index list become
  // 2 and 3.
  EXPECT_EQ(exporting::cut_texts(d.project, {0, 1, 2}), (std::vector<int>{2, 3}));
  // Only the sheets asked for are examined; the cut text on index 1 is not mentioned when that
  // index is left out.
  EXPECT_EQ(exporting::cut_texts(d.project, {0, 2}), (std::vector<int>{3}));
  d.tab->outside.export_album = [](auto&&...) { return QStringList(); };
  d.answer_yes = false;
  d.tab->export_();
  EXPECT_EQ(d.asked, QStringList{"Kiểm tra trước khi xuất: • 2 chữ bị cắt ở mép tờ (tờ 2, 3)\n\nVẫn xuất album?"});
  // The lines of the photo checks come first.
  d.asked.clear();
  // A frame whose photo is cleared counts as an empty frame, which adds one photo line for sheet
  // 1.
  d.project.spreads[0].cells[0].photo.clear();
  d.tab->export_();
  EXPECT_EQ(d.asked, QStringList{"Kiểm tra trước khi xuất: • 1 khung chưa có ảnh (tờ 1)\n"
                                 "• 2 chữ bị cắt ở mép tờ (tờ 2, 3)\n\nVẫn xuất album?"});
}

// A text the user placed 1 mm from the left trim is named beside the texts
// cut at the edge; one 4 mm in is not, nor one already named as cut.
TEST(DesignExport, CheckListsTextsWithinThreeMillimetresOfTheTrim) {
  Desk d;
  d.album(3);  // 20 x 10 cm on a 1400 x 700 raster: 1 mm = 7 px
  // 20 cm are 200 mm, so 1400 / 200 gives 7 raster pixels per millimetre, and the 3 mm limit lies
  // at 21 pixels.
  const double mm = 1400 / 200.0;
  // Measures the text while it is centred, then moves its centre so that the left edge of its box
  // lands at the given distance. For 1 mm and a box 600 pixels wide the centre goes to 7 + 300 =
  // 307, which is stored as the fraction 307 / 1400.
  auto at_left = [&](double from_edge_mm) {
    project::TextItem t("Nguyễn Thị Thu Hương & Trần Đức Mạnh", 0.5, 0.5);
    t.size = 0.05;
    const render::Box b = render::text_bbox(t, 1400, 700);
    t.x = (from_edge_mm * mm + b.width() / 2) / 1400;
    return t;
  };
  project::TextItem cut = at_left(0);
  cut.x -= 20.0 / 1400;  // 20 px past the edge
  d.project.spreads[0].texts = {at_left(1)};
  d.project.spreads[1].texts = {at_left(4)};
  d.project.spreads[2].texts = {cut};
  const render::Box one = render::text_bbox(d.project.spreads[0].texts[0], 1400, 700);
  // Confirms that the placement worked before the limit is tested; otherwise a change in text
  // measuring would look like an error in the check.
  ASSERT_NEAR(one.x0, mm, 0.01);
  // The first text sits at 7 pixels, inside the limit of 21; the second at 28, outside it. The
  // third crosses the edge and is left to the line about cut texts, so one text is never reported
  // twice.
  EXPECT_EQ(exporting::near_trim_texts(d.project, {0, 1, 2}), std::vector<int>{1});
  d.tab->outside.export_album = [](auto&&...) { return QStringList(); };
  d.answer_yes = false;
  d.tab->export_();
  EXPECT_EQ(d.asked, QStringList{"Kiểm tra trước khi xuất: • 1 chữ bị cắt ở mép tờ (tờ 3)\n"
                                 "• 1 chữ cách mép cắt chưa đến 3 mm (tờ 1)\n\nVẫn xuất album?"});
}

// A template's sample studio line and date reach the print only after a word.
TEST(DesignExport, CheckListsSampleStudioAndDateTexts) {
  Desk d;
  d.album(2);
  project::TextItem studio("TÊN STUDIO", 0.75, 0.9);
  // The id marks a template text as a studio line. The id alone is not enough for a report:
  // `typed` below carries the same id with its own words and is not named.
  studio.id = templates::studio_text_id();
  studio.size = 0.02;
  project::TextItem date("20.12.2025", 0.25, 0.8);
  date.id = templates::date_text_id();
  date.size = 0.03;
  project::TextItem typed = studio;  // the studio's own line in a studio text
  typed.text = "Studio Ánh Dương";
  d.project.spreads[0].texts = {studio, typed};
  d.project.spreads[1].texts = {date};
  // Two sheets are listed, each once, in sheet numbers counted from 1.
  EXPECT_EQ(exporting::sample_texts(d.project, {0, 1}), (std::vector<int>{1, 2}));
  d.tab->outside.export_album = [](auto&&...) { return QStringList(); };
  d.answer_yes = false;
  d.tab->export_();
  EXPECT_EQ(d.asked, QStringList{"Kiểm tra trước khi xuất: • 2 chữ mẫu chưa được thay bằng tên studio hoặc ngày "
                                 "cưới thật (tờ 1, 2)\n\nVẫn xuất album?"});
  // With the album's wedding date and the studio's name nothing is asked.
  d.project.wedding_date = "2027-02-14";
  // The date has to appear as day.month.year, so "2027-02-14" matches "14.02.2027". The sample
  // studio line stays as it is on sheet 1; a studio name being set is enough to clear it.
  d.project.spreads[1].texts[0].text = "14.02.2027";
  // This name is shared by the whole test program, so it is put back at the end. The check in
  // between is an EXPECT, which lets the restoring line run even when it fails.
  const QString kept = templates::STUDIO_NAME;
  templates::STUDIO_NAME = "Studio Ánh Dương";
  EXPECT_TRUE(exporting::sample_texts(d.project, {0, 1}).empty());
  templates::STUDIO_NAME = kept;
}

// ---------------------------------------------------------------- the export job

TEST(DesignExport, WritesEachFormatFromACopy) {
  // Three sheets give three files; split writes two halves for each, hence 6, and PDF collects all
  // sheets in a single file.
  const struct {
    const char* fmt;
    bool split;
    int files;
    const char* suffix;
  } cases[] = {{"JPG", false, 3, "jpg"}, {"PNG", true, 6, "png"}, {"TIFF", false, 3, "tif"}, {"PDF", false, 1, "pdf"}};
  for (const auto& c : cases) {
    Desk d;
    d.album(3);
    // Set after album(), which replaces the project. The name becomes the beginning of each file
    // name.
    d.project.name = "Lan & Tú";
    d.choice.fmt = c.fmt;
    d.choice.split = c.split;
    // Neither "out" nor "new" exists, so the export has to create the whole path.
    d.choice.out = d.dir.filePath("out/new");
    d.tab->export_();
    // The live project may change while the job runs: the copy is exported.
    d.project.spreads.clear();
    ASSERT_TRUE(until([&] { return !d.informed.isEmpty(); })) << c.fmt;
    EXPECT_EQ(d.informed, QStringList{QString("Xuất album: Đã xuất %1 tệp vào:\n%2").arg(c.files).arg(d.choice.out)});
    EXPECT_EQ(d.status_texts(), QStringList{QString("Đã xuất %1 tệp vào %2").arg(c.files).arg(d.choice.out)});
    const QStringList written = QDir(d.choice.out).entryList(QDir::Files);
    EXPECT_EQ(written.size(), c.files) << c.fmt;
    for (const QString& f : written) EXPECT_TRUE(f.startsWith("Lan & Tú") && f.endsWith(c.suffix)) << f.toStdString();
    if (QString(c.suffix) == "jpg") {
      const QImage img(QDir(d.choice.out).filePath(written[0]));
      // A fresh project of the same size whose dpi is the chosen 72. Equal pixel sizes show that
      // the dialog's value was used for the render and not the project's own dpi.
      Project at72(20, 10);
      at72.dpi = 72;
      EXPECT_EQ(img.size(), QSize(at72.px_size().first, at72.px_size().second));
      EXPECT_FALSE(img.isNull());
    }
  }
}

TEST(DesignExport, CancelAndCloseAndFailure) {
  // A renderer that writes one file and then waits for a cancel.
  for (bool cancel : {true, false}) {
    Desk d;
    // An account is needed so that the upload after the export is possible at all; otherwise the
    // missing upload after a cancel would prove nothing.
    sign_in();
    d.album(3);
    d.choice.gdrive = true;
    d.choice.out = d.dir.filePath("x");
    // Atomic because this thread sets it while the renderer's thread polls it.
    std::atomic<bool> may_end{false};
    d.tab->outside.export_album = [&](const Project&, const QString&, const QString&, int, bool, const auto&, int,
                                      const std::function<void(int, int)>& progress,
                                      const std::function<bool()>& cancelled) {
      // Reported before the wait, so the bar can reach 1 while the job is still held.
      progress(1, 3);
      while (!cancelled() && !may_end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // A cancelled renderer still returns what it has written, and the message counts that one
      // file.
      return QStringList{"one.jpg"};
    };
    int uploads = 0;
    d.tab->outside.upload_files = [&](auto&&...) {
      ++uploads;
      return std::pair<int, QString>(1, "https://drive.google.com/drive/folders/a");
    };
    d.tab->export_();
    // export_ returns while the job is still running, so the progress dialog can be looked up
    // straight away.
    auto* dlg = d.tab->findChild<QProgressDialog*>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->maximum(), 3);
    EXPECT_EQ(dlg->labelText(), "Đang xuất album…");
    // Progress comes from another thread through the event loop, so the value has to be waited
    // for. It also ensures that the first file is done before the cancel.
    ASSERT_TRUE(until([&] { return dlg->value() == 1; }));
    if (cancel) {
      auto* b = dlg->findChild<QPushButton*>();
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->text(), "Huỷ");
      b->click();
      ASSERT_TRUE(until([&] { return !d.informed.isEmpty(); }));
      EXPECT_EQ(d.informed, QStringList{"Xuất album: Đã HUỶ giữa chừng. Đã xuất 1 tệp vào:\n" + d.choice.out});
      // Drive was ticked and connected, so only the cancel can have kept the upload from starting.
      EXPECT_EQ(uploads, 0);
    } else {
      // Closing the dialog is no cancel: the finished export uploads.
      dlg->close();
      may_end = true;
      ASSERT_TRUE(until([&] { return uploads == 1 && !d.chosen_text.isEmpty(); }));
      // After an upload the choice with the link takes the place of the plain result message, so
      // none is shown.
      EXPECT_TRUE(d.informed.isEmpty());
    }
    sign_out();
  }

  // A failing renderer: the warning, no status text; nothing written: no upload.
  Desk d;
  d.album(1);
  // An ordinary file stands where a folder is needed, so "file/sub" cannot be created.
  QFile blocker(d.dir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  d.choice.out = d.dir.filePath("file/sub");
  d.tab->export_();
  ASSERT_TRUE(until([&] { return !d.warned.isEmpty(); }));
  EXPECT_TRUE(d.warned[0].startsWith("Lỗi xuất: Không tạo được thư mục xuất")) << d.warned[0].toStdString();
  EXPECT_TRUE(d.warned[0].contains(": một phần của đường dẫn không phải là thư mục. Hãy chọn thư mục khác."))
      << d.warned[0].toStdString();
  EXPECT_TRUE(d.status_texts().isEmpty());

  d.warned.clear();
  d.choice.gdrive = true;
  // The same impossible folder is kept, but this renderer never touches the disk. It reports
  // success with no files.
  d.tab->outside.export_album = [](auto&&...) { return QStringList(); };
  d.tab->export_();
  ASSERT_TRUE(until([&] { return !d.informed.isEmpty(); }));
  // Nobody is signed in, so an attempted upload would have added the message about the missing
  // account. A list with just this one entry shows that with no files the upload is not tried.
  EXPECT_EQ(d.informed, QStringList{"Xuất album: Đã xuất 0 tệp vào:\n" + d.choice.out});
}

// ---------------------------------------------------------------- Drive

namespace {

using httpskit::param;

// Answers the whole upload conversation. The search finds nothing, so each folder level has to be
// created, and both creations return the same id. The links in the tests end in that id.
void route_drive(httpskit::Server& server) {
  using httpskit::Answer;
  server.on("GET", "/drive/v3/files", Answer::json(200, R"({"files": []})"));
  server.on("POST", "/drive/v3/files", Answer::json(200, R"({"id": "album-1"})"));
  // A resumable upload starts with a POST whose Location header tells the client where to PUT the
  // file's bytes, so the body may stay empty.
  Answer session = Answer::json(200, "");
  session.headers = {{"Location", "https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable&upload_id=U1"}};
  server.on("POST", "/upload/drive/v3/files", session);
  server.on("PUT", "/upload/drive/v3/files", Answer::json(200, R"({"id": "f"})"));
}

}  // namespace

TEST(DesignDrive, ExportThenUploadIntoTheAlbumFolder) {
  httpskit::Server server;
  route_drive(server);
  sign_in();
  Desk d;
  d.album(2);
  // Set after album(). With a saved project and no album name, the last part of the export folder,
  // "xuat", becomes the Drive folder.
  d.project.path = d.dir.filePath("lan.orvan");  // default folder ".../xuat", no album name
  d.choice.gdrive = true;
  d.choice.dpi = 72;
  // An empty setting stands for the default root folder, "Orvan Album".
  d.tab->outside.load_settings = [] { return jsonio::Json{{"drive_folder", ""}}; };
  d.choose_answer = 1;  // "Chép link"
  d.tab->export_();
  // The first status comes from the export and the second from the upload, so two mean that both
  // jobs have ended.
  ASSERT_TRUE(until([&] { return d.status_texts().size() == 2; }));
  EXPECT_EQ(d.proposed, QDir::toNativeSeparators(d.dir.filePath("xuat")));
  EXPECT_EQ(d.chosen_text, QStringList{"Đã tải 2/2 tệp lên Drive: Orvan Album/xuat"});
  EXPECT_EQ(d.chosen_actions, (QStringList{"Mở trên Drive", "Chép link"}));
  EXPECT_EQ(d.copied, QStringList{"https://drive.google.com/drive/folders/album-1"});
  EXPECT_TRUE(d.opened.isEmpty());
  EXPECT_EQ(d.status_texts()[1], "Đã tải 2 tệp lên Google Drive");
  const auto searches = server.requests("GET", "/drive/v3/files");
  // One search for each level, root before album folder, because the second needs the id of the
  // first as its parent.
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_NE(param(searches[0].target, "q").find("name='Orvan Album'"), std::string::npos);
  EXPECT_NE(param(searches[1].target, "q").find("name='xuat'"), std::string::npos);
  EXPECT_EQ(server.requests("PUT", "/upload/drive/v3/files").size(), 2u);

  // "Mở trên Drive" opens the link; settings name the root folder.
  d.chosen_text.clear();
  d.tab->outside.load_settings = [] { return jsonio::Json{{"drive_folder", "Studio"}}; };
  d.choose_answer = 0;
  // Starts the upload directly without an export, with the folder name passed in.
  d.tab->upload_to_drive({d.photo("a.png")}, "Lan");
  ASSERT_TRUE(until([&] { return !d.opened.isEmpty(); }));
  EXPECT_EQ(d.chosen_text, QStringList{"Đã tải 1/1 tệp lên Drive: Studio/Lan"});
  EXPECT_EQ(d.opened[0].toString(), "https://drive.google.com/drive/folders/album-1");

  // A failing request: the warning, no status text.
  server.on("PUT", "/upload/drive/v3/files", httpskit::Answer::json(403, R"({"error": {"message": "no"}})"));
  // Drops the statuses of the successful uploads, so that the emptiness checked below speaks for
  // this attempt alone.
  d.statuses->clear();
  d.tab->upload_to_drive({d.photo("b.png")}, "Lan");
  ASSERT_TRUE(until([&] { return !d.warned.isEmpty(); }));
  EXPECT_TRUE(d.warned[0].startsWith("Google Drive: Google báo lỗi 403")) << d.warned[0].toStdString();
  EXPECT_TRUE(d.status_texts().isEmpty());

  // Not connected: only the message.
  sign_out();
  d.tab->upload_to_drive({d.photo("c.png")}, "Lan");
  // No waiting here: the account is checked before a job starts, so the message is there as soon
  // as the call returns.
  EXPECT_EQ(d.informed.back(), "Google Drive: Đã xuất xong nhưng chưa kết nối tài khoản Google.\n"
                               "Vào ⚙ Cài đặt → API / Kết nối → “Kết nối Google…” rồi xuất lại.");
  EXPECT_TRUE(d.status_texts().isEmpty());
}

TEST(DesignDrive, CancelCountsCompletedFilesAndOddLinksAreOnlyCopied) {
  sign_in();
  Desk d;
  std::atomic<bool> go{false};
  // Reports three files as done and then holds until the cancel comes. It returns 3, so the
  // expected text is 3 of 10 whatever the timing.
  d.tab->outside.upload_files = [&](const QStringList& files, const QString&, const QString&,
                                    const std::function<void(int, int)>& progress,
                                    const std::function<bool()>& cancelled) {
    int n = 0;
    for (; n < 3; ++n) progress(n + 1, files.size());
    while (!cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The link points to another host. It can be copied but must not be offered for opening.
    return std::pair<int, QString>(n, "https://evil.example/drive");
  };
  QStringList ten;
  for (int i = 0; i < 10; ++i) ten << QString("f%1.jpg").arg(i);
  d.tab->upload_to_drive(ten, "A");
  auto* dlg = d.tab->findChild<QProgressDialog*>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->windowTitle(), "Google Drive");
  EXPECT_EQ(dlg->labelText(), "Đang tải 10 tệp lên Google Drive…");
  // The click waits for the third report, so the cancel is known to come after three finished
  // files.
  ASSERT_TRUE(until([&] { return dlg->value() == 3; }));
  dlg->findChild<QPushButton*>()->click();
  ASSERT_TRUE(until([&] { return !d.chosen_text.isEmpty(); }));
  EXPECT_EQ(d.chosen_text[0], "Đã HUỶ giữa chừng. Đã tải 3/10 tệp lên Drive: Orvan Album/A");
  // With the opening action left out, "Chép link" moves to index 0, so the tab cannot rely on
  // fixed positions in this list.
  EXPECT_EQ(d.chosen_actions, QStringList{"Chép link"});
  EXPECT_EQ(d.status_texts(), QStringList{"Đã tải 3 tệp lên Google Drive"});
  sign_out();

  // Accepted only with https, the exact host, no user part and no other port.
  // "drive.google.com.evil.io" begins with the right name but belongs to a different host, so
  // comparing the beginning of the link would not be enough.
  const struct {
    const char* link;
    bool ok;
  } links[] = {{"https://drive.google.com/drive/folders/x", true}, {"http://drive.google.com/drive/folders/x", false},
               {"https://drive.google.com.evil.io/x", false},    {"https://u@drive.google.com/x", false},
               {"https://drive.google.com:8443/x", false},       {"javascript:alert(1)", false},
               {"", false}};
  for (const auto& l : links) EXPECT_EQ(exporting::drive_link_ok(l.link), l.ok) << l.link;
}

// ---------------------------------------------------------------- AI lines

TEST(DesignAI, PromptCarriesTheCouple) {
  Desk d;
  d.album(1);
  // With neither name set, the default request stands alone, without a sentence about the couple.
  EXPECT_EQ(d.tab->_ai_prompt(), "Viết một đoạn văn 3-4 câu thật cảm xúc cho album cưới");
  d.tab->ai_prompt->setText("  Bốn câu thơ  ");
  d.project.bride = "Lan";
  // One known name is enough to add the sentence, and the other is shown as "…". The typed text is
  // trimmed first, so the full stop follows directly.
  EXPECT_EQ(d.tab->_ai_prompt(), "Bốn câu thơ. Cô dâu tên Lan, chú rể tên …");
  d.project.groom = "Tú";
  d.project.bride.clear();
  // An emptied field falls back to the default request and does not send an empty one.
  d.tab->ai_prompt->clear();
  EXPECT_EQ(d.tab->_ai_prompt(), "Viết một đoạn văn 3-4 câu thật cảm xúc cho album cưới. Cô dâu tên …, chú rể tên Tú");
}

TEST(DesignAI, AnswersJoinTheQuoteListOnTop) {
  httpskit::Server server;
  httpskit::Answer slow = httpskit::Answer::json(200, R"({"content": [{"type": "text", "text": " Dòng một.\n\nDòng hai. "}]})");
  // The delay keeps the request open long enough for the busy state of the button to be checked
  // after the click.
  slow.delay_s = 0.2;
  server.on("POST", "/v1/messages", slow);
  Desk d;
  d.album(1);
  d.project.bride = "Lan";
  jsonio::Json settings = jsonio::Json::object();
  // The key goes in through secure, the same module that guards it in real settings, and not as a
  // plain JSON value.
  secure::put(settings, "ai_claude_key", std::string("sk-ant"));
  d.tab->outside.load_settings = [&] { return settings; };
  // The list already holds the built-in quotes, so the test counts from here.
  const int before = d.tab->q_list->count();

  d.tab->ai_btn->click();
  EXPECT_FALSE(d.tab->ai_btn->isEnabled());
  EXPECT_EQ(d.tab->ai_btn->text(), "AI đang viết…");
  ASSERT_TRUE(until([&] { return d.tab->ai_btn->isEnabled(); }));
  EXPECT_EQ(d.tab->ai_btn->text(), "✦ AI viết lời");
  ASSERT_EQ(d.tab->q_list->count(), before + 1);
  // The prefix is for display only: the bare text is kept under UserRole, so inserting it does not
  // put "[AI]" on the page. Outer blanks are trimmed and the empty line between the sentences
  // stays.
  EXPECT_EQ(d.tab->q_list->item(0)->text(), "[AI]  Dòng một.\n\nDòng hai.");
  EXPECT_EQ(d.tab->q_list->item(0)->data(Qt::UserRole).toString(), "Dòng một.\n\nDòng hai.");
  EXPECT_EQ(d.tab->q_list->currentRow(), 0);
  EXPECT_EQ(d.status_texts(), QStringList{"AI đã viết xong – bấm đúp để chèn."});
  EXPECT_NE(server.requests()[0].body.find("C\\u00f4 d\\u00e2u t\\u00ean Lan"), std::string::npos);

  // A second answer goes above the first.
  server.on("POST", "/v1/messages", httpskit::Answer::json(200, R"({"content": [{"type": "text", "text": "Hai"}]})"));
  d.tab->ai_write();
  ASSERT_TRUE(until([&] { return d.tab->q_list->count() == before + 2; }));
  EXPECT_EQ(d.tab->q_list->item(0)->text(), "[AI]  Hai");
  EXPECT_EQ(d.tab->q_list->item(1)->data(Qt::UserRole).toString(), "Dòng một.\n\nDòng hai.");
  // Answers only join the list. Nothing reaches the spread until the user inserts a line.
  EXPECT_EQ(d.project.spreads[0].texts.size(), 0u);

  // An empty answer: idle again, nothing added, no message.
  server.on("POST", "/v1/messages", httpskit::Answer::json(200, R"({"content": [{"type": "text", "text": "  "}]})"));
  d.statuses->clear();
  d.tab->ai_write();
  // ai_write disables the button before it returns, so this waits for the answer and is not true
  // at once.
  ASSERT_TRUE(until([&] { return d.tab->ai_btn->isEnabled(); }));
  EXPECT_EQ(d.tab->q_list->count(), before + 2);
  EXPECT_TRUE(d.status_texts().isEmpty());

  // A refused key: the client's sentence in the warning, the list unchanged.
  server.on("POST", "/v1/messages", httpskit::Answer::json(401, R"({"error": {"message": "<b>bad</b>"}})"));
  d.tab->ai_write();
  ASSERT_TRUE(until([&] { return !d.warned.isEmpty(); }));
  EXPECT_TRUE(d.warned[0].startsWith("AI viết lời: ")) << d.warned[0].toStdString();
  EXPECT_TRUE(d.tab->ai_btn->isEnabled());
  EXPECT_EQ(d.tab->q_list->count(), before + 2);

  // Another category refills the list: the AI entries are gone.
  d.tab->q_cat->setCurrentIndex(d.tab->q_cat->count() > 1 ? 1 : 0);
  // Called directly as well, because with a single category the index above does not change and no
  // signal would refill the list.
  d.tab->_fill_quotes();
  EXPECT_FALSE(d.tab->q_list->item(0)->text().startsWith("[AI]"));
}

TEST(DesignAI, NoKeyOnlyInforms) {
  Desk d;
  d.album(1);
  // Settings without a key and settings that cannot be read end in the same message; the exception
  // must not escape from ai_write.
  for (bool broken : {false, true}) {
    d.informed.clear();
    d.tab->outside.load_settings = [broken]() -> jsonio::Json {
      if (broken) throw std::runtime_error("unreadable");
      return jsonio::Json::object();
    };
    d.tab->ai_write();
    EXPECT_EQ(d.informed, QStringList{"AI viết lời: Chưa có khoá API AI.\nVào ⚙ Cài đặt → API / Kết nối để nhập khoá "
                                      "Claude, ChatGPT hoặc Gemini."});
    // The button was never left in its busy state and no worker exists, so the missing key is
    // noticed before anything starts.
    EXPECT_TRUE(d.tab->ai_btn->isEnabled());
    EXPECT_EQ(d.tab->ai_btn->text(), "✦ AI viết lời");
    EXPECT_TRUE(d.tab->_ai_worker.isNull());
  }
}
