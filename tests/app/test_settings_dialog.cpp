// "⚙ Cài đặt…" of the main window: the settings dialog on the live settings,
// saved through commit_settings, then tabs with reload() reload.
#include "prefsdesk/prefsdesk.h"
#include "shell/settings.h"
#include "shellkit.h"
#include "templates/templates.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>

namespace {

// The Q_OBJECT macro sits in a .cpp file, so the generated .moc include at the end is needed to
// link it.
class ReloadTab : public QWidget {
  Q_OBJECT
 public:
  int reloads = 0;
 public slots:
  // Declared as a slot, so the meta-object lists it and a call by name can reach it on a plain
  // QWidget.
  void reload() { ++reloads; }
};

}  // namespace

TEST(SettingsMenu, OpensOnTheLiveSettingsAndSavesThroughTheShell) {
  fixtures::TempDir t;
  shellkit::Shell s(t.path());
  EXPECT_EQ(s.w.act_settings->text(), QStringLiteral("⚙ Cài đặt…"));
  EXPECT_EQ(s.w.act_settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
  auto* tab = new ReloadTab;
  s.w.add_tab(tab, "Thư viện");
  s.w.settings["studio_name"] = "Cũ";
  templates::STUDIO_NAME = "Cũ";

  // One handler serves both openings: this flag makes the first save fail and lets the second
  // through.
  bool blocked = true;
  int runs = 0;
  s.w.prompts.run = [&](QDialog& dialog) {
    auto* d = qobject_cast<prefsdesk::SettingsDialog*>(&dialog);
    EXPECT_NE(d, nullptr);
    if (!d) return false;
    ++runs;
    // Addresses are compared, not values: an equal copy would fail here.
    EXPECT_EQ(&d->settings, &s.w.settings);
    EXPECT_EQ(d->parentWidget(), &s.w);
    EXPECT_EQ(d->st_name->text(), QStringLiteral("Cũ"));
    // The outer spaces are there to be trimmed, since the later checks expect "Hoa Studio".
    d->st_name->setText("  Hoa Studio ");
    if (blocked) {
      // settings.json is a folder: the save fails and the dialog stays open.
      QFile::remove(app::settings_file());
      QDir().mkpath(app::settings_file());
      d->_save();
      // The folder goes before the handler returns, otherwise the second opening could not write
      // the file either.
      QDir(app::settings_file()).removeRecursively();
      EXPECT_NE(d->result(), QDialog::Accepted);
      EXPECT_EQ(jsonio::get_str(s.w.settings, "studio_name"), QStringLiteral("Cũ"));
      EXPECT_EQ(templates::STUDIO_NAME, QStringLiteral("Cũ"));
      return false;
    }
    d->_save();
    return d->result() == QDialog::Accepted;
  };
  s.w.act_settings->trigger();
  EXPECT_EQ(tab->reloads, 0);
  ASSERT_FALSE(s.script->asked.isEmpty());
  EXPECT_TRUE(s.script->asked.back().contains(QStringLiteral("Không lưu được cài đặt: "))) << s.script->asked.back().toStdString();

  blocked = false;
  // The first opening went through the action, this one calls the method directly. The handler now
  // takes the branch that ends accepted.
  s.w.open_settings();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(jsonio::get_str(s.w.settings, "studio_name"), QStringLiteral("Hoa Studio"));
  EXPECT_EQ(templates::STUDIO_NAME, QStringLiteral("Hoa Studio"));
  EXPECT_EQ(jsonio::get_str(app::load_settings(), "studio_name"), QStringLiteral("Hoa Studio"));
  EXPECT_EQ(tab->reloads, 1);
}

#include "test_settings_dialog.moc"
