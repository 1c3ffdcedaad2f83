// The settings dialog's frame, its page builders' helpers and saving.
#include "prefsdesk/prefsdesk.h"

#include "autowriter/autowriter.h"
#include "cloudlink/cloudlink.h"
#include "common/columns.h"
#include "common/fit.h"
#include "common/guard.h"
#include "common/style.h"
#include "common/widgets.h"
#include "secure/secure.h"
#include "support/appinfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace prefsdesk {

using ui::common::ACCENT;

// Fills every call with a lambda that forwards to autowriter or cloudlink. The API page reaches
// those modules for these tasks through services_ only, so a caller can default-construct a
// Services, replace single members and pass it to the dialog without changing page code.
Services::Services()
    : test_key([](const std::string& p, const std::string& key) { return autowriter::test_key(p, key); }),
      connected([] { return cloudlink::connected(); }),
      account_email([] { return cloudlink::account_email(); }),
      connect([](const std::string& id, const std::string& secret, const std::function<bool()>& cancelled) {
        // The cancelled callback is handed straight on, which is how the cancel button of the
        // progress dialog in _google_toggle() can reach a running sign-in.
        return cloudlink::connect(id, secret, 240, cancelled);
      }),
      disconnect([] { cloudlink::disconnect(); }),
      load_client_json([](const QString& path) { return cloudlink::load_client_json(path); }),
      local_drive_folder([] { return cloudlink::local_drive_folder(); }) {}

QLabel* _h2(const QString& text) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setStyleSheet(QStringLiteral("font-size:14pt; font-weight:700; color:%1; padding:2px 0 8px 0;")
                       .arg(ACCENT.name()));
  return l;
}

// The widget has no parent yet but owns its layout. Page builders add their content to the layout
// and return the widget, which the constructor then puts into the stack.
std::pair<QWidget*, QVBoxLayout*> _page() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(18, 14, 18, 14);
  v->setSpacing(10);
  return {w, v};
}

// The initialiser list must set the settings, prompts_ and services_ before the body runs, because
// the page builders read them at once: _page_api() already asks services_ whether Google is
// connected while the dialog is being built.
SettingsDialog::SettingsDialog(Settings& settings, QWidget* main, StoreFn store, QWidget* parent, Prompts prompts,
                               Services services)
    : QDialog(parent ? parent : main),
      settings(settings),
      main(main),
      store_(std::move(store)),
      prompts_(std::move(prompts)),
      services_(std::move(services)) {
  setWindowTitle(QStringLiteral("Cài đặt – ") + APP_NAME);

  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  nav = new QListWidget;
  nav->setFixedWidth(210);
  const QString accent = ACCENT.name();
  nav->setStyleSheet(QStringLiteral("QListWidget{border:none; background:#202226; padding:8px 6px;}"
                                    "QListWidget::item{padding:9px 10px; border-radius:6px; margin:2px 0;}"
                                    "QListWidget::item:selected{background:#3b3522; color:%1; border:1px solid %1;}")
                         .arg(accent));
  // These titles must stay in the same order as the page list further down, because the row number
  // is used directly as the stack index. Row 2, "Giao diện", therefore shows whatever
  // _page_theme() returned.
  for (const char* title : {"Tài khoản · Studio", "API / Kết nối", "Giao diện", "Cài đặt Album", "Phím tắt",
                            "Hướng dẫn"})
    nav->addItem(QString::fromUtf8(title));

  auto* side = new QWidget;
  side->setFixedWidth(210);
  side->setStyleSheet(QStringLiteral("background:#202226;"));
  auto* sv = new QVBoxLayout(side);
  sv->setContentsMargins(14, 16, 0, 6);
  sv->addWidget(ui::common::brand_label(30, QColor(Qt::white)));
  sv->addWidget(nav, 1);
  root->addWidget(side);

  auto* right = new QVBoxLayout;
  right->setContentsMargins(0, 0, 0, 0);
  stack = new QStackedWidget;
  right->addWidget(stack, 1);
  // Every page scrolls on a short screen; the buttons below stay in view.
  for (QWidget* page : {_page_studio(), _page_api(), _page_theme(), _page_album(), _page_shortcuts(), _page_guide()})
    stack->addWidget(new ui::common::ScrollColumn(page));

  auto* buttons_row = new QHBoxLayout;
  buttons_row->setContentsMargins(18, 8, 18, 12);
  buttons_row->addStretch();
  auto* box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close);
  box->button(QDialogButtonBox::Save)->setText(QStringLiteral("Lưu"));
  box->button(QDialogButtonBox::Close)->setText(QStringLiteral("Đóng"));
  // Save leads to _save() and not to accept(), so the dialog closes only after the values have
  // been stored. Close rejects the dialog and drops what was typed.
  connect(box, &QDialogButtonBox::accepted, this, &SettingsDialog::_save);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  buttons_row->addWidget(box);
  right->addLayout(buttons_row);
  root->addLayout(right, 1);

  // Connected once the stack holds its pages, so the selection of row 0 below already has a page
  // to show.
  connect(nav, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
  nav->setCurrentRow(0);
  // 1040 × 720, or what the screen leaves beside the window's frame.
  ui::common::fit_window(this, QSize(1040, 720));
}

// Only the text field changes here; the settings follow when _save() runs. An empty answer from
// the prompt leaves the field as it was.
void SettingsDialog::_pick_file(QLineEdit* line, const QString& title, const QString& filt) {
  const QString f = prompts_.open_file(this, title, line->text(), filt);
  if (!f.isEmpty()) line->setText(f);
}

void SettingsDialog::_pick_dir(QLineEdit* line, const QString& title) {
  const QString d = prompts_.pick_folder(this, title, line->text());
  if (!d.isEmpty()) line->setText(d);
}

// Reads the widgets of the studio, API, theme and album pages, so those pages must have been built
// first. The result holds just the keys this dialog edits, and it has to be merged into the
// settings: replacing them with it would lose every other key.
Settings SettingsDialog::_changes() const {
  const auto trimmed = [](const QLineEdit* e) { return e->text().trimmed().toStdString(); };
  Settings c = Settings::object();
  c["studio_name"] = trimmed(st_name);
  c["studio_phone"] = trimmed(st_phone);
  c["studio_logo"] = trimmed(st_logo);
  c["g_client_id"] = trimmed(g_cid);
  // A blank name is never stored. A field holding only spaces trims to an empty string and is
  // saved as "Orvan Album".
  const std::string drive = trimmed(drive_root);
  c["drive_folder"] = drive.empty() ? std::string("Orvan Album") : drive;
  c["gcal_auto"] = gcal_auto->isChecked();
  // The item data holds the provider's id, while the visible text is its display name. ai_group()
  // looks the saved id up again with findData().
  c["ai_provider"] = ai_pref->currentData().toString().toStdString();
  c["theme"] = rb_light->isChecked() ? "light" : "dark";
  c["export_dir"] = trimmed(export_dir);
  c["wm_pos"] = wm_pos->currentText().toStdString();
  c["wm_size"] = wm_size->value();
  c["wm_opacity"] = wm_opacity->value();
  secure::put(c, "g_client_secret", g_secret->text().toStdString());
  // ai_edits carries ids and widgets only, so the matching provider record is looked up for its
  // two setting names. Ids must come from PROVIDERS(), as they do in ai_group(), because pv is
  // used without a null test.
  for (const auto& [p, edits] : ai_edits) {
    const autowriter::Provider* pv = nullptr;
    for (const auto& [id, rec] : autowriter::PROVIDERS())
      if (id == p) pv = &rec;
    secure::put(c, pv->key, edits.first->text().toStdString());
    c[pv->model_key] = trimmed(edits.second);
  }
  return c;
}

// Works in two steps: collect and encrypt everything into a local object, then store it. A failure
// in the first step therefore leaves the settings untouched, and both failures return before
// accept(), which keeps the dialog open with the typed text.
void SettingsDialog::_save() {
  Settings changes;
  try {
    changes = _changes();
  } catch (...) {
    prompts_.warning(this, APP_NAME,
                     QStringLiteral("Không mã hoá được khoá bí mật, cài đặt chưa được lưu: ") +
                         ui::common::current_error_text());
    return;
  }
  if (store_) {
    try {
      store_(changes);
    } catch (...) {
      prompts_.warning(this, APP_NAME, QStringLiteral("Không lưu được cài đặt: ") + ui::common::current_error_text());
      return;
    }
  } else {
    // Without a store step the values are copied key by key, so settings that this dialog doesn't
    // edit survive.
    for (auto it = changes.begin(); it != changes.end(); ++it) settings[it.key()] = it.value();
  }
  accept();
}

}  // namespace prefsdesk
