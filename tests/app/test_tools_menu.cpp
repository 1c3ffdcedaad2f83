// The tools menu of the main window and the one step that stores changed
// settings.
#include "shell/settings.h"
#include "shellkit.h"
#include "templates/templates.h"
#include "utilitydesk/utilitydesk.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTimer>

#include <functional>

namespace {

// Runs `step` on the next modal dialog of type T, once it is up.
template <class T>
void on_modal(std::function<void(T*)> step) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      step(d);
    }
  });
  timer->start();
}

// Makes settings.json a folder, so that saving it fails; undone at the end.
struct BlockedSettingsFile {
  BlockedSettingsFile() {
    QFile::remove(app::settings_file());
    QDir().mkpath(app::settings_file());
  }
  ~BlockedSettingsFile() { QDir(app::settings_file()).removeRecursively(); }
};

}  // namespace

TEST(ToolsMenu, ActionsAndKeys) {
  fixtures::TempDir t;
  shellkit::Shell s(t.path());
  QMenu* tools = nullptr;
  for (QAction* a : s.w.menuBar()->actions())
    if (a->text() == QStringLiteral("Công cụ")) tools = a->menu();
  ASSERT_NE(tools, nullptr);
  QStringList texts;
  for (QAction* a : tools->actions())
    if (!a->isSeparator()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Đóng logo hàng loạt…", "Thông tin studio…", "Hướng dẫn nhanh"}));
  EXPECT_EQ(s.w.act_help->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_TRUE(s.w.settings.is_object());
  EXPECT_EQ(jsonio::get_str(s.w.settings, "wm_pos"), QStringLiteral("Dưới phải"));
}

TEST(ToolsMenu, LogoToolGetsTheLiveSettingsAndTheTray) {
  fixtures::TempDir t;
  shellkit::Shell s(t.path());
  s.w.settings["wm_size"] = 22;
  s.w.settings["studio_logo"] = "/studio/logo.png";
  s.w.project.photos = {"/p/1.jpg", "/p/2.jpg"};
  bool seen = false;
  on_modal<utilitydesk::LogoDialog>([&](utilitydesk::LogoDialog* d) {
    seen = true;
    EXPECT_EQ(d->tray, (QStringList{"/p/1.jpg", "/p/2.jpg"}));
    EXPECT_EQ(d->size->value(), 22);
    EXPECT_EQ(d->logo->text(), QStringLiteral("/studio/logo.png"));
    d->reject();
  });
  s.w.open_logo_tool();
  EXPECT_TRUE(seen);
}

TEST(CommitSettings, SavesFirstThenChangesTheLiveDictionary) {
  app::Settings live = app::DEFAULT_SETTINGS();
  live["studio_name"] = "Cũ";
  templates::STUDIO_NAME = "Cũ";
  {
    BlockedSettingsFile blocked;
    EXPECT_THROW(app::commit_settings(live, {{"studio_name", "Mới"}}), std::exception);
    EXPECT_EQ(jsonio::get_str(live, "studio_name"), QStringLiteral("Cũ"));
    EXPECT_EQ(templates::STUDIO_NAME, QStringLiteral("Cũ"));
  }
  app::commit_settings(live, {{"studio_name", "Mới"}, {"studio_phone", "0901"}});
  EXPECT_EQ(jsonio::get_str(live, "studio_name"), QStringLiteral("Mới"));
  EXPECT_EQ(templates::STUDIO_NAME, QStringLiteral("Mới"));
  EXPECT_EQ(app::load_settings(), live);
}

TEST(ToolsMenu, StudioSaveFailureSaysWhyAndReopensWithTheTypedValues) {
  fixtures::TempDir t;
  shellkit::Shell s(t.path());
  s.w.settings["studio_name"] = "Cũ";
  templates::STUDIO_NAME = "Cũ";
  const app::Settings before = s.w.settings;
  QStringList reopened_with;
  {
    BlockedSettingsFile blocked;
    on_modal<utilitydesk::StudioDialog>([&](utilitydesk::StudioDialog* d) {
      d->name->setText(QStringLiteral("  Studio Mới "));
      d->accept();
      on_modal<utilitydesk::StudioDialog>([&](utilitydesk::StudioDialog* again) {
        reopened_with << again->name->text();
        again->reject();
      });
    });
    s.w.open_studio();
  }
  EXPECT_EQ(reopened_with, QStringList{"Studio Mới"});
  ASSERT_EQ(s.script->asked.size(), 1);
  EXPECT_TRUE(s.script->asked[0].startsWith(QStringLiteral("warning: Orvan Album: Không lưu được cài đặt: ")))
      << s.script->asked[0].toStdString();
  EXPECT_FALSE(s.script->asked[0].contains(QStringLiteral("iostream")));
  EXPECT_EQ(s.w.settings, before);
  EXPECT_EQ(templates::STUDIO_NAME, QStringLiteral("Cũ"));

  // Saved: merged live, stored and published.
  on_modal<utilitydesk::StudioDialog>([&](utilitydesk::StudioDialog* d) {
    d->phone->setText(QStringLiteral("0901 234 567"));
    d->name->setText(QStringLiteral("Ánh Dương"));
    d->accept();
  });
  s.w.open_studio();
  EXPECT_EQ(jsonio::get_str(s.w.settings, "studio_name"), QStringLiteral("Ánh Dương"));
  EXPECT_EQ(jsonio::get_str(app::load_settings(), "studio_phone"), QStringLiteral("0901 234 567"));
  EXPECT_EQ(templates::STUDIO_NAME, QStringLiteral("Ánh Dương"));
}

TEST(ToolsMenu, GuideOpensFromF1) {
  fixtures::TempDir t;
  shellkit::Shell s(t.path());
  QString title;
  on_modal<utilitydesk::HelpDialog>([&](utilitydesk::HelpDialog* d) {
    title = d->windowTitle();
    d->reject();
  });
  s.w.act_help->trigger();
  EXPECT_EQ(title, QStringLiteral("Hướng dẫn – Orvan Album"));
}
