// The main window's tools menu: logo stamping, copying by codes, studio
// details, installing resources, the guide.
#include "shell/mainwindow.h"

#include "assetfetch/assetfetch.h"
#include "common/guard.h"
#include "support/appinfo.h"
#include "pagewright/designtab.h"
#include "prefsdesk/prefsdesk.h"
#include "templates/templates.h"
#include "utilitydesk/utilitydesk.h"

#include <QTabWidget>

namespace app {

void MainWindow::open_logo_tool() {
  utilitydesk::LogoDialog dlg(settings, get_tray_paths(), this, prompts);
  prompts.run(dlg);
}

void MainWindow::open_copy_tool() {
  utilitydesk::CopyByCodeDialog dlg(this, prompts);
  prompts.run(dlg);
}

void MainWindow::open_studio() {
  // This working copy feeds the dialog and, after a failed save, keeps what was typed, while
  // `settings` stays as it was.
  Settings shown = settings;
  // Taken before saving, since commit_settings overwrites STUDIO_NAME and follow_studio_name needs
  // the old value to compare with.
  const QString studio = templates::STUDIO_NAME;
  for (;;) {
    utilitydesk::StudioDialog dlg(shown, this, prompts);
    if (!prompts.run(dlg)) return;
    const Settings typed = dlg.values();
    try {
      commit_settings(settings, typed);
      settings_saved();
      follow_studio_name(studio);
      return;
    } catch (...) {
      prompts.warning(this, APP_NAME, QStringLiteral("Không lưu được cài đặt: ") + ui::common::current_error_text());
      // Typed values overlay the copy, so the next turn of the loop reopens the dialog with them
      // filled in.
      for (auto it = typed.begin(); it != typed.end(); ++it) shown[it.key()] = it.value();
    }
  }
}

void MainWindow::open_settings() {
  const QString studio = templates::STUDIO_NAME;
  prefsdesk::SettingsDialog dlg(settings, this, [this](const Settings& changes) { commit_settings(settings, changes); },
                                nullptr, prompts);
  if (prompts.run(dlg)) settings_saved();
  // Runs even when the dialog was not accepted, because its save callback may already have
  // committed a new name.
  follow_studio_name(studio);
}

void MainWindow::follow_studio_name(const QString& before) {
  // Without a design tab, or with the name unchanged, there is no text to refill.
  if (!design || templates::STUDIO_NAME == before) return;
  ui::common::guarded(this, APP_NAME, [&] { design->refill_template_texts(before); });
}

void MainWindow::settings_saved() { call_tabs("reload()"); }

void MainWindow::call_tabs(const char* method) {
  // indexOfMethod wants the signature, invokeMethod the bare name: "reload()" loses its last two
  // characters and becomes "reload".
  const QByteArray name = QByteArray(method).chopped(2);
  for (int i = 0; i < tabs->count(); ++i) {
    QWidget* tab = tabs->widget(i);
    // Tabs lacking the method are skipped; the direct connection finishes each call before the
    // next tab's turn.
    if (tab->metaObject()->indexOfMethod(method) >= 0)
      QMetaObject::invokeMethod(tab, name.constData(), Qt::DirectConnection);
  }
}

void MainWindow::install_resources() {
  assetfetch::FetchServices services;
  services.prompts = prompts;
  if (!assetfetch::install_resources_ui(this, services)) return;
  call_tabs("reload()");
  call_tabs("resources_changed()");
}

void MainWindow::open_help() {
  utilitydesk::HelpDialog dlg(this);
  prompts.run(dlg);
}

}  // namespace app
