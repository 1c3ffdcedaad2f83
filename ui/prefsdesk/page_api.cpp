// The "API / Kết nối" page: the AI providers' keys and the Google account.
#include "prefsdesk/prefsdesk.h"

#include "autowriter/autowriter.h"
#include "common/guard.h"
#include "common/widgets.h"
#include "common/worker.h"
#include "secure/secure.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace prefsdesk {

// The extern declarations in the header give these two constants external linkage; a const pointer
// at namespace scope would otherwise be visible in this source file only.
const char* const CONSOLE_URL = "https://console.cloud.google.com/apis/credentials";
const char* const OAUTH_GUIDE_URL = "https://developers.google.com/identity/protocols/oauth2/native-app";

namespace {

// Falls back to the id itself when no provider matches, so a message box still gets a usable
// title.
QString name_of(const std::string& p) {
  for (const auto& [id, pv] : autowriter::PROVIDERS())
    if (id == p) return QString::fromStdString(pv.name);
  return QString::fromStdString(p);
}

// The lambda keeps its own copies of the address and of the open_url function, so the button
// doesn't depend on how long the prompts reference stays valid.
QPushButton* link_button(const QString& text, const QString& url, const Prompts& prompts) {
  auto* b = new QPushButton(text);
  QObject::connect(b, &QPushButton::clicked, b, [url, open = prompts.open_url] { open(QUrl(url)); });
  return b;
}

}  // namespace

// Returns the field for later reading and the row so that callers can append their own buttons:
// ai_group() adds test, link and model widgets, google_group() the import button. The text starts
// masked, and the checkable button switches only the echo mode, never the text.
std::pair<QLineEdit*, QHBoxLayout*> SettingsDialog::_key_row(const QString& value, const QString& placeholder) {
  auto* e = new QLineEdit(value);
  e->setEchoMode(QLineEdit::Password);
  e->setPlaceholderText(placeholder);
  auto* show = new QPushButton(QStringLiteral("Hiện"));
  show->setCheckable(true);
  connect(show, &QPushButton::toggled, e,
          [e](bool on) { e->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
  auto* row = new QHBoxLayout;
  row->addWidget(e, 1);
  row->addWidget(show);
  return {e, row};
}

// _google_refresh() has to come after google_group(), which creates the status label and the
// button it writes to.
QWidget* SettingsDialog::_page_api() {
  auto [page, v] = _page();
  v->addWidget(_h2(QStringLiteral("API / Kết nối")));
  ai_group(v);
  google_group(v);
  v->addStretch();
  _google_refresh();
  return page;
}

void SettingsDialog::ai_group(QVBoxLayout* v) {
  auto* box = new QGroupBox(QStringLiteral("Trợ lý AI viết lời album (dùng khoá API của bạn)"));
  auto* form = new QFormLayout(box);
  // Cleared first so that building the page again would not leave pointers to earlier fields in
  // the list.
  ai_edits.clear();
  for (const auto& [p, pv] : autowriter::PROVIDERS()) {
    const QString name = QString::fromStdString(pv.name);
    auto [key, row] = _key_row(QString::fromStdString(secure::get(settings, pv.key)),
                               QStringLiteral("Dán API key ") + name);
    auto* test = new QPushButton(QStringLiteral("Kiểm tra"));
    // The id is copied into the lambda, and _test_ai() looks the field up at click time. The test
    // therefore uses the key as typed at that moment, saved or not.
    connect(test, &QPushButton::clicked, this, [this, id = p] { _test_ai(id); });
    row->addWidget(test);
    row->addWidget(link_button(QStringLiteral("Lấy khoá…"), QString::fromStdString(pv.url), prompts_));
    // An empty model field shows the provider's default model as a placeholder only. _changes()
    // then stores an empty string and not the default's name.
    auto* model = new QLineEdit(jsonio::get_str(settings, pv.model_key.c_str()));
    model->setPlaceholderText(QStringLiteral("Model (mặc định %1)").arg(QString::fromStdString(pv.model)));
    model->setMaximumWidth(220);
    row->addWidget(model);
    form->addRow(name, row);
    ai_edits.emplace_back(p, std::make_pair(key, model));
  }
  ai_pref = new QComboBox;
  for (const auto& [p, pv] : autowriter::PROVIDERS())
    ai_pref->addItem(QString::fromStdString(pv.name), QString::fromStdString(p));
  // findData() returns -1 for an id that PROVIDERS() doesn't list, and row 0 is selected instead.
  // The next save then writes the id of that first provider.
  const int at = ai_pref->findData(jsonio::get_str(settings, "ai_provider", QStringLiteral("claude")));
  ai_pref->setCurrentIndex(at < 0 ? 0 : at);
  form->addRow(QStringLiteral("Dùng mặc định"), ai_pref);
  form->addRow(ui::common::hint(QStringLiteral(
      "Khoá được mã hoá bằng tệp khoá riêng của tài khoản bạn trên máy này (secure.key trong thư mục dữ liệu) và chỉ "
      "gửi thẳng tới nhà cung cấp AI. Dùng ở mục “Đoạn văn · thơ” → “AI viết lời”.")));
  v->addWidget(box);
}

// The call runs directly in this slot, so the window doesn't respond until it returns; the wait
// cursor signals that. Success and failure both end up as text, and ok decides which kind of
// message box shows it.
void SettingsDialog::_test_ai(const std::string& p) {
  QLineEdit* key = nullptr;
  for (const auto& [id, edits] : ai_edits)
    if (id == p) key = edits.first;
  if (!key) return;
  const QString title = name_of(p);
  // Override cursors are stacked, so each set needs exactly one restore. Catching every exception
  // below guarantees that the restore is reached, and it comes before the message box so that the
  // box appears with a normal cursor.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QString text;
  bool ok = false;
  try {
    text = QString::fromStdString(services_.test_key(p, key->text().toStdString()));
    ok = true;
  } catch (...) {
    text = ui::common::current_error_text();
  }
  QApplication::restoreOverrideCursor();
  if (ok)
    prompts_.information(this, title, text);
  else
    prompts_.warning(this, title, text);
}

void SettingsDialog::google_group(QVBoxLayout* v) {
  // In a group box title a single & marks a shortcut letter, so && is needed to show one.
  auto* box = new QGroupBox(QStringLiteral("Tài khoản Google – Drive (xuất album) && Lịch (đồng bộ lịch chụp)"));
  auto* gv = new QVBoxLayout(box);
  auto* form = new QFormLayout;
  g_cid = new QLineEdit(jsonio::get_str(settings, "g_client_id"));
  g_cid->setPlaceholderText(QStringLiteral("1234567890-abc123.apps.googleusercontent.com"));
  form->addRow(QStringLiteral("Client ID"), g_cid);
  auto [secret, srow] = _key_row(QString::fromStdString(secure::get(settings, "g_client_secret")),
                                 QStringLiteral("Client secret"));
  g_secret = secret;
  auto* import = new QPushButton(QStringLiteral("Nhập file client_secret.json…"));
  connect(import, &QPushButton::clicked, this, &SettingsDialog::_import_client_json);
  srow->addWidget(import);
  form->addRow(QStringLiteral("Client secret"), srow);
  auto* status_row = new QHBoxLayout;
  g_status = new QLabel;
  // _google_refresh() writes HTML into this label, which is why it escapes the account's address
  // before inserting it.
  g_status->setTextFormat(Qt::RichText);
  g_status->setWordWrap(true);
  // One button serves both directions. _google_refresh() sets its caption, while _google_toggle()
  // asks for the connection state again at click time and doesn't rely on the caption.
  g_btn = new QPushButton;
  g_btn->setObjectName(QStringLiteral("primary"));
  connect(g_btn, &QPushButton::clicked, this, &SettingsDialog::_google_toggle);
  status_row->addWidget(g_status, 1);
  status_row->addWidget(g_btn);
  form->addRow(QStringLiteral("Trạng thái"), status_row);
  // Only a missing key brings up the default name here; a blank field is turned into that default
  // later, in _changes().
  drive_root = new QLineEdit(settings.contains("drive_folder") ? jsonio::get_str(settings, "drive_folder")
                                                                : QStringLiteral("Orvan Album"));
  form->addRow(QStringLiteral("Thư mục trên Drive"), drive_root);
  gcal_auto = new QCheckBox(QStringLiteral("Tự đồng bộ lịch chụp sang Google Calendar mỗi khi lưu lịch"));
  // Calendar sync counts as switched on until a saved value says otherwise.
  gcal_auto->setChecked(jsonio::get_bool(settings, "gcal_auto", true));
  form->addRow(QString(), gcal_auto);
  gv->addLayout(form);

  QString text;
  // Asked once while the page is built, so a Drive folder that appears later is not mentioned
  // until the dialog is opened again.
  const QString local = services_.local_drive_folder();
  if (!local.isEmpty())
    text = QStringLiteral("Đã thấy Google Drive cho máy tính tại: ") + local +
           QStringLiteral(" – khi xuất album có thể chọn lưu thẳng vào đó.\n");
  text += QStringLiteral(
      "Cách lấy Client ID (làm 1 lần, miễn phí): Google Cloud Console → tạo dự án → bật Google Drive API và Google "
      "Calendar API → Màn hình xin quyền (External, thêm email của bạn làm Test user) → Credentials → Create OAuth "
      "client ID → loại “Desktop app” → tải file JSON rồi bấm “Nhập file client_secret.json…”. App chỉ xin quyền "
      "với file do app tạo và sự kiện lịch.");
  gv->addWidget(ui::common::hint(text));
  auto* links = new QHBoxLayout;
  links->addWidget(link_button(QStringLiteral("Mở Google Cloud Console"), QString::fromLatin1(CONSOLE_URL), prompts_));
  links->addWidget(link_button(QStringLiteral("Hướng dẫn chi tiết"), QString::fromLatin1(OAUTH_GUIDE_URL), prompts_));
  links->addStretch();
  gv->addLayout(links);
  v->addWidget(box);
}

// Sets label and button together from the current connection state, so the two can't disagree. It
// must be called after every change: the page builder, the disconnect branch and both endings of a
// sign-in do so.
void SettingsDialog::_google_refresh() {
  if (services_.connected()) {
    g_status->setText(QStringLiteral("<b style='color:#30a46c'>Đã kết nối</b> ") +
                      QString::fromStdString(services_.account_email()).toHtmlEscaped());
    g_btn->setText(QStringLiteral("Ngắt kết nối"));
  } else {
    g_status->setText(QStringLiteral("<span style='color:#9a978f'>Chưa kết nối</span>"));
    g_btn->setText(QStringLiteral("Kết nối Google…"));
  }
}

// Fills the two fields without storing anything; _save() does that. The pair is assigned only when
// loading succeeds, so a bad file leaves both fields as they were.
void SettingsDialog::_import_client_json() {
  const QString f = prompts_.open_file(this, QStringLiteral("Chọn file client_secret*.json"), QString(),
                                       QStringLiteral("JSON (*.json)"));
  if (f.isEmpty()) return;
  std::pair<std::string, std::string> pair;
  try {
    pair = services_.load_client_json(f);
  } catch (...) {
    prompts_.warning(this, QStringLiteral("Google"),
                     QStringLiteral("File không hợp lệ:\n") + ui::common::current_error_text());
    return;
  }
  g_cid->setText(QString::fromStdString(pair.first));
  g_secret->setText(QString::fromStdString(pair.second));
}

// When connected, asks first and then disconnects. Otherwise it starts a sign-in with the typed
// values, which need not be saved yet, and returns at once; the result arrives later through the
// worker's done or failed signal.
void SettingsDialog::_google_toggle() {
  const QString google = QStringLiteral("Google");
  if (services_.connected()) {
    if (!prompts_.question(this, google, QStringLiteral("Ngắt kết nối tài khoản Google khỏi Orvan Album?"))) return;
    services_.disconnect();
    _google_refresh();
    return;
  }
  const std::string cid = g_cid->text().trimmed().toStdString();
  const std::string secret = g_secret->text().trimmed().toStdString();
  // Only a blank client ID stops the sign-in here; a blank secret is passed on.
  if (cid.empty()) {
    prompts_.information(this, google,
                         QStringLiteral("Nhập Client ID / Client secret (hoặc nhập file client_secret.json) trước."));
    return;
  }
  // A range of 0 to 0 makes the bar show activity without a percentage, since the length of a
  // browser sign-in is unknown.
  auto* busy = new QProgressDialog(QStringLiteral("Đã mở trình duyệt – hãy đăng nhập Google và bấm Cho phép…"),
                                   QStringLiteral("Huỷ"), 0, 0, this);
  busy->setWindowTitle(QStringLiteral("Kết nối Google"));
  // Window modality blocks the settings dialog while the sign-in waits, so the connect button
  // can't start a second one meanwhile.
  busy->setWindowModality(Qt::WindowModal);
  busy->setMinimumDuration(0);
  // The progress dialog deletes itself when closed, so later code holds it through a QPointer,
  // which becomes null instead of dangling.
  busy->setAttribute(Qt::WA_DeleteOnClose);
  auto* w = new ui::common::Worker(
      [connect_fn = services_.connect, cid, secret](const ui::common::ProgressFn&,
                                                    const ui::common::CancelledFn& cancelled) {
        return connect_fn(cid, secret, cancelled);
      },
      this);
  connect(busy, &QProgressDialog::canceled, w, &ui::common::Worker::cancel);
  const QPointer<QProgressDialog> guard(busy);
  // Disconnecting comes first because closing a QProgressDialog emits canceled, which would
  // otherwise call cancel() on a worker that has already finished.
  const auto close_busy = [guard] {
    if (!guard) return;
    guard->disconnect();
    guard->reset();
    guard->close();
  };
  connect(w, &ui::common::Worker::done, this, [this, close_busy, google](const std::any& r) {
    close_busy();
    _google_refresh();
    // The pointer form of any_cast gives null for another type instead of throwing. In that case,
    // or with an empty address, the message names just "Google".
    const std::string* email = std::any_cast<std::string>(&r);
    const QString who = email && !email->empty() ? QString::fromStdString(*email) : google;
    prompts_.information(this, google, QStringLiteral("Đã kết nối ") + who + QStringLiteral(" ✓"));
  });
  connect(w, &ui::common::Worker::failed, this, [this, close_busy, google](const QString& text) {
    close_busy();
    _google_refresh();
    // A cancelled sign-in is recognised by its wording alone, and no warning is shown for it. The
    // match is case-sensitive: a text containing "huỷ" stays silent, one containing only "Huỷ" is
    // reported.
    if (!text.contains(QStringLiteral("huỷ"))) prompts_.warning(this, google, text);
  });
  // The signals are connected before start(), so even a sign-in that ends immediately is reported.
  _g_worker = w;
  busy->show();
  w->start();
}

}  // namespace prefsdesk
