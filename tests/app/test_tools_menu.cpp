// The tools menu of the main window and the one step that stores changed
// settings.
#include "photokit/models.h"
#include "shell/settings.h"
#include "support/paths.h"
#include "shellkit.h"
#include "templates/templates.h"
#include "utilitydesk/utilitydesk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>


namespace {

// Makes settings.json a folder, so that saving it fails; undone at the end.
struct BlockedSettingsFile {
  // The file has to go first, because mkpath cannot make a folder where a file of that name
  // stands.
  BlockedSettingsFile() {
    QFile::remove(app::settings_file());
    QDir().mkpath(app::settings_file());
  }
  // Saving works again from the end of the enclosing scope, so a test can fail first and then
  // succeed with the same path.
  ~BlockedSettingsFile() { QDir(app::settings_file()).removeRecursively(); }
};

// A tab that counts what the shell calls after an install.
class ResourceTab : public QWidget {
  Q_OBJECT
 public:
  // Q_INVOKABLE puts both methods in the meta-object, where a call by name finds them. Without it
  // such a call fails and the counters stay at 0.
  Q_INVOKABLE void resources_changed() { ++changed; }
  Q_INVOKABLE void reload() { ++reloaded; }
  int changed = 0, reloaded = 0;
};

}  // namespace

// Triggers the same action three times: with a good model, with a broken file and with no choice.
// State carries over, so the counts and the installed file from the first run are what the later
// runs must leave alone.
TEST(ToolsMenu, InstallingModelFilesLandsThemInTheUsersFolderAndTellsTheTabs) {
  fixtures::TempDir t;
  shellkit::Shell s(t.path());
  auto* tab = new ResourceTab;
  s.w.add_tab(tab, "Tài nguyên");
  const QString model = t.file("face_detection_yunet_2023mar.onnx");
  photokit::make_toy_yunet(model);
  int asked = 0;
  s.w.prompts.choose_button = [&asked](QWidget*, const QString& title, const QString&, const QStringList& b) {
    ++asked;
    EXPECT_EQ(title, QStringLiteral("Cài tài nguyên / mô hình"));
    // The button is looked up by its label, so the order may change. A renamed label gives -1, the
    // same answer as the "nothing chosen" step below, and the install checks then fail.
    return int(b.indexOf(QStringLiteral("Tệp mô hình…")));
  };
  s.w.prompts.open_files = [&model](QWidget*, const QString&, const QString&, const QString&) {
    return QStringList{model};
  };
  s.w.act_install->trigger();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(paths::model_file("face_detection_yunet_2023mar.onnx"),
            paths::RES_DL() + "/models/face_detection_yunet_2023mar.onnx");
  // Compares the bytes as well as the path, so an empty or cut copy would be noticed.
  EXPECT_EQ(fixtures::read_all(paths::RES_DL() + "/models/face_detection_yunet_2023mar.onnx"), fixtures::read_all(model));
  ASSERT_EQ(s.script->asked.size(), 1);
  EXPECT_TRUE(s.script->asked[0].startsWith("information: Cài tài nguyên / mô hình: Đã cài 1 tệp mô hình vào"))
      << s.script->asked[0].toStdString();
  EXPECT_EQ(tab->changed, 1);
  EXPECT_EQ(tab->reloaded, 1);
  // A file that is no model: refused with the reason, nothing changes.
  const QString broken = t.file("b/face_detection_yunet_2023mar.onnx");
  // The broken file keeps the name of the good one but lies in a subfolder. The refusal must
  // therefore come from its content, not from its name.
  QDir().mkpath(t.file("b"));
  fixtures::write_all(broken, "model");
  s.w.prompts.open_files = [&broken](QWidget*, const QString&, const QString&, const QString&) {
    return QStringList{broken};
  };
  // Drops the message of the first install, because the next check expects exactly one.
  s.script->asked.clear();
  s.w.act_install->trigger();
  ASSERT_EQ(s.script->asked.size(), 1);
  EXPECT_TRUE(s.script->asked[0].startsWith("critical: Cài tài nguyên / mô hình: Mô hình “face_detection_yunet_2023mar.onnx” "
                                            "không chạy được"))
      << s.script->asked[0].toStdString();
  // The good model from the first run must survive: a refused file may not overwrite it.
  EXPECT_EQ(fixtures::read_all(paths::RES_DL() + "/models/face_detection_yunet_2023mar.onnx"), fixtures::read_all(model));
  EXPECT_EQ(tab->changed, 1);
  // Nothing chosen: no install, no call.
  s.w.prompts.choose_button = [](QWidget*, const QString&, const QString&, const QStringList&) { return -1; };
  // The counter is still 1 from the first install, so a stray call here would make it 2.
  s.w.act_install->trigger();
  EXPECT_EQ(tab->changed, 1);
}

TEST(ToolsMenu, ActionsAndKeys) {
  fixtures::TempDir t;
  shellkit::Shell s(t.path());
  QMenu* tools = nullptr;
  // The menu is found by its title and stays null when no title matches, which the assertion
  // catches before it is used.
  for (QAction* a : s.w.menuBar()->actions())
    if (a->text() == QStringLiteral("Công cụ")) tools = a->menu();
  ASSERT_NE(tools, nullptr);
  QStringList texts;
  // Separators have no text worth comparing, so groups may be rearranged without touching the
  // list, while the order of the entries counts.
  for (QAction* a : tools->actions())
    if (!a->isSeparator()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Đóng logo hàng loạt…", "Chép ảnh theo mã…", "Thông tin studio…",
                                "Cài tài nguyên / mô hình…", "Hướng dẫn nhanh"}));
  EXPECT_EQ(s.w.act_help->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_TRUE(s.w.settings.is_object());
  EXPECT_EQ(jsonio::get_str(s.w.settings, "wm_pos"), QStringLiteral("Dưới phải"));
}

TEST(ToolsMenu, LogoToolGetsTheLiveSettingsAndTheTray) {
  fixtures::TempDir t;
  shellkit::Shell s(t.path());
  // These values are set after the shell is built. The dialog can show them only if it reads the
  // settings and the project when it opens.
  s.w.settings["wm_size"] = 22;
  s.w.settings["studio_logo"] = "/studio/logo.png";
  s.w.project.photos = {"/p/1.jpg", "/p/2.jpg"};
  bool seen = false;
  s.w.prompts.run = [&](QDialog& dialog) {
    auto* d = qobject_cast<utilitydesk::LogoDialog*>(&dialog);
    EXPECT_NE(d, nullptr);
    // EXPECT_NE does not stop the handler, so this return keeps a wrong dialog type from being
    // dereferenced below.
    if (!d) return false;
    seen = true;
    EXPECT_EQ(d->tray, (QStringList{"/p/1.jpg", "/p/2.jpg"}));
    EXPECT_EQ(d->size->value(), 22);
    EXPECT_EQ(d->logo->text(), QStringLiteral("/studio/logo.png"));
    EXPECT_EQ(d->parentWidget(), &s.w);
    return false;
  };
  s.w.open_logo_tool();
  // The checks sit inside the handler and would be skipped silently if no dialog were run; this
  // one makes that a failure.
  EXPECT_TRUE(seen);
}

TEST(ToolsMenu, CopyToolOpensOverTheWindow) {
  fixtures::TempDir t;
  shellkit::Shell s(t.path());
  // Stays empty when no dialog is run, so the title check also proves that one opened.
  QString title;
  s.w.prompts.run = [&](QDialog& dialog) {
    auto* d = qobject_cast<utilitydesk::CopyByCodeDialog*>(&dialog);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(dialog.parentWidget(), &s.w);
    title = dialog.windowTitle();
    return false;
  };
  s.w.act_copy_codes->trigger();
  EXPECT_EQ(title, QStringLiteral("Chép ảnh theo mã khách chọn"));
}

TEST(CommitSettings, SavesFirstThenChangesTheLiveDictionary) {
  app::Settings live = app::DEFAULT_SETTINGS();
  live["studio_name"] = "Cũ";
  templates::STUDIO_NAME = "Cũ";
  {
    // The inner block ends the blockage: the destructor clears the folder at the brace, before the
    // second commit needs to write.
    BlockedSettingsFile blocked;
    // The throw must come before any change in memory. If the live dictionary or the published
    // name were set first, a failed write would leave them at "Mới" while the disk has nothing.
    EXPECT_THROW(app::commit_settings(live, {{"studio_name", "Mới"}}), std::exception);
    EXPECT_EQ(jsonio::get_str(live, "studio_name"), QStringLiteral("Cũ"));
    EXPECT_EQ(templates::STUDIO_NAME, QStringLiteral("Cũ"));
  }
  app::commit_settings(live, {{"studio_name", "Mới"}, {"studio_phone", "0901"}});
  EXPECT_EQ(jsonio::get_str(live, "studio_name"), QStringLiteral("Mới"));
  EXPECT_EQ(templates::STUDIO_NAME, QStringLiteral("Mới"));
  // Compares the whole dictionary, so untouched defaults must survive the round trip along with
  // the two changed keys.
  EXPECT_EQ(app::load_settings(), live);
}

// Walks the retry path: accept, failed save, warning, the dialog again with the typed values, then
// cancel. A second part saves through the same method once the file can be written.
TEST(ToolsMenu, StudioSaveFailureSaysWhyAndReopensWithTheTypedValues) {
  fixtures::TempDir t;
  shellkit::Shell s(t.path());
  s.w.settings["studio_name"] = "Cũ";
  templates::STUDIO_NAME = "Cũ";
  // A copy, to be compared with the live settings after the failure.
  const app::Settings before = s.w.settings;
  QStringList reopened_with;
  {
    BlockedSettingsFile blocked;
    int shown = 0;
    s.w.prompts.run = [&](QDialog& dialog) {
      auto* d = qobject_cast<utilitydesk::StudioDialog*>(&dialog);
      EXPECT_NE(d, nullptr);
      if (!d) return false;
      // The first showing accepts and later ones cancel. Accepting again would meet the same
      // blocked file and lead to another retry.
      if (++shown == 1) {
        d->name->setText(QStringLiteral("  Studio Mới "));
        return true;  // "Lưu"
      }
      reopened_with << d->name->text();
      return false;  // then "Huỷ"
    };
    s.w.open_studio();
  }
  // One entry means the dialog came back exactly once. The value is already trimmed: "  Studio Mới
  // " was typed, "Studio Mới" returned.
  EXPECT_EQ(reopened_with, QStringList{"Studio Mới"});
  ASSERT_EQ(s.script->asked.size(), 1);
  EXPECT_TRUE(s.script->asked[0].startsWith(QStringLiteral("warning: Orvan Album: Không lưu được cài đặt: ")))
      << s.script->asked[0].toStdString();
  // The raw text of a C++ stream exception must not reach the user.
  EXPECT_FALSE(s.script->asked[0].contains(QStringLiteral("iostream")));
  EXPECT_EQ(s.w.settings, before);
  EXPECT_EQ(templates::STUDIO_NAME, QStringLiteral("Cũ"));

  // Saved: merged live, stored and published.
  s.w.prompts.run = [&](QDialog& dialog) {
    auto* d = qobject_cast<utilitydesk::StudioDialog*>(&dialog);
    if (!d) return false;
    d->phone->setText(QStringLiteral("0901 234 567"));
    d->name->setText(QStringLiteral("Ánh Dương"));
    return true;
  };
  // The blocking object is gone by now, so this acceptance is written, and no second showing is
  // needed.
  s.w.open_studio();
  EXPECT_EQ(jsonio::get_str(s.w.settings, "studio_name"), QStringLiteral("Ánh Dương"));
  EXPECT_EQ(jsonio::get_str(app::load_settings(), "studio_phone"), QStringLiteral("0901 234 567"));
  EXPECT_EQ(templates::STUDIO_NAME, QStringLiteral("Ánh Dương"));
}

TEST(ToolsMenu, GuideOpensFromF1) {
  fixtures::TempDir t;
  shellkit::Shell s(t.path());
  QString title;
  s.w.prompts.run = [&](QDialog& d) {
    // The title is taken only from a dialog of the expected type, so another dialog would leave it
    // empty and fail the check.
    if (qobject_cast<utilitydesk::HelpDialog*>(&d)) title = d.windowTitle();
    return false;
  };
  s.w.act_help->trigger();
  EXPECT_EQ(title, QStringLiteral("Hướng dẫn – Orvan Album"));
}

#include "test_tools_menu.moc"
