#include "prefskit.h"

#include "cloudlink/cloudlink.h"
#include "common/worker.h"
#include "httpskit/server.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <gtest/gtest.h>

#include <atomic>

using httpskit::Answer;
using prefsdesk::Settings;
using prefsdesk::SettingsDialog;

namespace {

QPushButton* button(QWidget& w, const QString& text, int nth = 0) {
  for (QPushButton* b : w.findChildren<QPushButton*>())
    if (b->text() == text && nth-- == 0) return b;
  return nullptr;
}

}  // namespace

TEST(AiSection, RowsProviderChoiceAndShowToggle) {
  struct Case {
    Settings settings;
    int index;
  };
  const std::vector<Case> cases = {
      {Settings::object(), 0},
      {Settings{{"ai_provider", "gemini"}}, 2},
      {Settings{{"ai_provider", ""}}, 0},
      {Settings{{"ai_provider", "mistral"}}, 0},
  };
  for (const auto& c : cases) {
    Settings s = c.settings;
    SettingsDialog d(s, nullptr, {}, nullptr, {}, prefskit::offline());
    EXPECT_EQ(d.ai_pref->currentIndex(), c.index) << c.settings.dump();
  }
  Settings s = Settings{{"ai_openai_model", "gpt-z"}};
  SettingsDialog d(s, nullptr, {}, nullptr, {}, prefskit::offline());
  ASSERT_EQ(d.ai_edits.size(), 3u);
  EXPECT_EQ(d.ai_edits[0].first, "claude");
  EXPECT_EQ(d.ai_edits[2].first, "gemini");
  EXPECT_EQ(d.ai_pref->itemText(1), "ChatGPT (OpenAI)");
  EXPECT_EQ(d.ai_pref->itemData(1).toString(), "openai");
  QLineEdit* key = d.ai_edits[0].second.first;
  QLineEdit* model = d.ai_edits[1].second.second;
  EXPECT_EQ(key->placeholderText(), "Dán API key Claude (Anthropic)");
  EXPECT_EQ(model->text(), "gpt-z");
  EXPECT_EQ(d.ai_edits[0].second.second->placeholderText(), "Model (mặc định claude-haiku-5-5)");
  EXPECT_EQ(model->maximumWidth(), 220);
  EXPECT_EQ(key->echoMode(), QLineEdit::Password);
  QPushButton* show = button(d, "Hiện", 0);
  ASSERT_TRUE(show);
  show->toggle();
  EXPECT_EQ(key->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(d.ai_edits[1].second.first->echoMode(), QLineEdit::Password);
  show->toggle();
  EXPECT_EQ(key->echoMode(), QLineEdit::Password);
}

TEST(AiSection, KeyTestAgainstTheProvider) {
  httpskit::Server server;
  server.on("GET", "/v1/models", Answer::json(200, R"({"data": [{"id": "a"}, {"id": "b"}, {"id": "c"}]})"));
  auto f = std::make_shared<prefskit::Fakes>();
  Settings s = Settings::object();
  prefsdesk::Services services = prefskit::offline();  // test_key stays the real one
  SettingsDialog d(s, nullptr, {}, nullptr, prefskit::prompts(f), services);

  d.ai_edits[0].second.first->setText("  \t ");
  button(d, "Kiểm tra", 0)->click();
  EXPECT_TRUE(server.requests().empty());
  d.ai_edits[0].second.first->setText("  sk-ant-1 ");
  d._test_ai("claude");
  server.on("GET", "/v1/models", Answer::json(401, R"({"error": {"message": "invalid x-api-key"}})"));
  d._test_ai("claude");
  ASSERT_EQ(f->boxes.size(), 3u);
  EXPECT_EQ(f->boxes[0].kind, "warning");
  EXPECT_EQ(f->boxes[0].title, "Claude (Anthropic)");
  EXPECT_EQ(f->boxes[0].text, "Chưa nhập khoá.");
  EXPECT_EQ(f->boxes[1].kind, "information");
  EXPECT_EQ(f->boxes[1].text, "Khoá hợp lệ ✓ (3 model khả dụng)");
  EXPECT_EQ(f->boxes[1].parent, &d);
  EXPECT_EQ(f->boxes[2].kind, "warning");
  EXPECT_TRUE(f->boxes[2].text.startsWith("Khoá API không hợp lệ hoặc không có quyền (401)."));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].header("x-api-key"), "sk-ant-1");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The test saves nothing.
  EXPECT_EQ(s, Settings::object());
}

TEST(GoogleSection, StatusTexts) {
  bool on = false;
  std::string email = "<b>an</b>@studio.vn";
  prefsdesk::Services g = prefskit::offline();
  g.connected = [&] { return on; };
  g.account_email = [&] { return email; };
  Settings s = Settings::object();
  SettingsDialog d(s, nullptr, {}, nullptr, {}, g);
  EXPECT_EQ(d.g_status->text(), "<span style='color:#9a978f'>Chưa kết nối</span>");
  EXPECT_EQ(d.g_btn->text(), "Kết nối Google…");
  EXPECT_EQ(d.g_btn->objectName(), "primary");
  on = true;
  d._google_refresh();
  EXPECT_EQ(d.g_status->text(), "<b style='color:#30a46c'>Đã kết nối</b> &lt;b&gt;an&lt;/b&gt;@studio.vn");
  EXPECT_EQ(d.g_btn->text(), "Ngắt kết nối");
  EXPECT_EQ(d.g_status->textFormat(), Qt::RichText);
}

TEST(GoogleSection, DriveHintAndDefaults) {
  prefsdesk::Services g = prefskit::offline();
  g.local_drive_folder = [] { return QStringLiteral("/home/a/Google Drive"); };
  Settings s = Settings{{"gcal_auto", false}, {"g_client_id", "cid"}};
  SettingsDialog d(s, nullptr, {}, nullptr, {}, g);
  EXPECT_FALSE(d.gcal_auto->isChecked());
  EXPECT_EQ(d.g_cid->text(), "cid");
  bool found = false;
  for (QLabel* l : d.findChildren<QLabel*>())
    if (l->text().startsWith("Đã thấy Google Drive cho máy tính tại: /home/a/Google Drive – khi xuất")) found = true;
  EXPECT_TRUE(found);
}

TEST(GoogleSection, ClientFileTable) {
  fixtures::TempDir dir;
  struct Case {
    const char* content;  // nullptr: the picker is cancelled
    QString id, secret;   // fields afterwards
    QString warning;      // start of the warning, "" for none
  };
  const std::vector<Case> cases = {
      {nullptr, "old", "oldsec", ""},
      {R"({"installed": {"client_id": "i1", "client_secret": "s1"}})", "i1", "s1", ""},
      {R"({"web": {"client_id": "w1", "client_secret": "s2"}})", "w1", "s2", ""},
      {R"({"installed": {"client_id": "i3"}})", "i3", "", ""},
      {R"({"installed": {"client_secret": "s4"}})", "old", "oldsec",
       "File không hợp lệ:\nFile không có client_id (cần loại OAuth client “Desktop app”)."},
      {"không phải json", "old", "oldsec", "File không hợp lệ:\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto f = std::make_shared<prefskit::Fakes>();
    Settings s = Settings::object();
    SettingsDialog d(s, nullptr, {}, nullptr, prefskit::prompts(f), prefskit::offline());
    d.g_cid->setText("old");
    d.g_secret->setText("oldsec");
    if (c.content) {
      const QString file = dir.file(QStringLiteral("c%1.json").arg(n++));
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(c.content);
      out.close();
      f->files.push_back(file);
    }
    d._import_client_json();
    EXPECT_EQ(d.g_cid->text(), c.id) << c.content;
    EXPECT_EQ(d.g_secret->text(), c.secret) << c.content;
    if (c.warning.isEmpty()) {
      EXPECT_TRUE(f->boxes.empty()) << c.content;
    } else {
      ASSERT_EQ(f->boxes.size(), 1u) << c.content;
      EXPECT_EQ(f->boxes[0].title, "Google");
      EXPECT_TRUE(f->boxes[0].text.startsWith(c.warning)) << f->boxes[0].text.toStdString();
    }
    EXPECT_EQ(s, Settings::object());
  }
}

TEST(GoogleSection, ConnectOutcomes) {
  struct Case {
    std::string outcome;  // "ok:<email>", "fail:<text>", "cancel"
    QString box_kind, box_text;
  };
  const std::vector<Case> cases = {
      {"ok:an@studio.vn", "information", "Đã kết nối an@studio.vn ✓"},
      {"ok:", "information", "Đã kết nối Google ✓"},
      {"cancel", "", ""},
      {"fail:Google từ chối: access_denied", "warning", "Google từ chối: access_denied"},
  };
  for (const auto& c : cases) {
    auto f = std::make_shared<prefskit::Fakes>();
    std::atomic<bool> on{false};
    std::string got_id, got_secret;
    prefsdesk::Services g = prefskit::offline();
    g.connected = [&] { return on.load(); };
    g.connect = [&, c](const std::string& id, const std::string& secret, const std::function<bool()>& cancelled) {
      got_id = id;
      got_secret = secret;
      if (c.outcome == "cancel") {
        while (!cancelled()) std::this_thread::yield();
        throw cloudlink::GoogleError("Đã huỷ đăng nhập.");
      }
      if (c.outcome.rfind("fail:", 0) == 0) throw cloudlink::GoogleError(c.outcome.substr(5));
      on = true;
      return c.outcome.substr(3);
    };
    Settings s = Settings::object();
    SettingsDialog d(s, nullptr, {}, nullptr, prefskit::prompts(f), g);
    d.show();
    d.g_cid->setText("  cid.apps ");
    d.g_secret->setText("");
    d._google_toggle();
    ASSERT_TRUE(d._g_worker);
    EXPECT_EQ(d._g_worker->parent(), &d);
    auto* busy = d.findChild<QProgressDialog*>();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->labelText(), "Đã mở trình duyệt – hãy đăng nhập Google và bấm Cho phép…");
    EXPECT_EQ(busy->windowModality(), Qt::WindowModal);
    if (c.outcome == "cancel") {
      QPushButton* huy = button(*busy, "Huỷ");
      ASSERT_TRUE(huy);
      huy->click();
    }
    ASSERT_TRUE(d._g_worker->wait(10000));
    EXPECT_EQ(got_id, "cid.apps");
    EXPECT_EQ(got_secret, "");
    QApplication::processEvents();
    for (QProgressDialog* p : d.findChildren<QProgressDialog*>()) EXPECT_FALSE(p->isVisible());
    if (c.box_kind.isEmpty()) {
      EXPECT_TRUE(f->boxes.empty()) << c.outcome;
    } else {
      ASSERT_EQ(f->boxes.size(), 1u) << c.outcome;
      EXPECT_EQ(f->boxes[0].kind, c.box_kind);
      EXPECT_EQ(f->boxes[0].title, "Google");
      EXPECT_EQ(f->boxes[0].text, c.box_text);
    }
    EXPECT_EQ(d.g_btn->text(), on ? "Ngắt kết nối" : "Kết nối Google…") << c.outcome;
    EXPECT_EQ(s, Settings::object());
  }
}

TEST(GoogleSection, EmptyClientIdAsksFirst) {
  auto f = std::make_shared<prefskit::Fakes>();
  int calls = 0;
  prefsdesk::Services g = prefskit::offline();
  g.connect = [&](const std::string&, const std::string&, const std::function<bool()>&) {
    ++calls;
    return std::string();
  };
  Settings s = Settings::object();
  SettingsDialog d(s, nullptr, {}, nullptr, prefskit::prompts(f), g);
  d.g_cid->setText("   ");
  d.g_secret->setText("secret");
  d._google_toggle();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(d._g_worker);
  EXPECT_EQ(d.findChild<QProgressDialog*>(), nullptr);
  ASSERT_EQ(f->boxes.size(), 1u);
  EXPECT_EQ(f->boxes[0].text, "Nhập Client ID / Client secret (hoặc nhập file client_secret.json) trước.");
}

TEST(GoogleSection, DisconnectAsksFirst) {
  auto f = std::make_shared<prefskit::Fakes>();
  bool on = true;
  int disconnects = 0;
  prefsdesk::Services g = prefskit::offline();
  g.connected = [&] { return on; };
  g.disconnect = [&] {
    ++disconnects;
    on = false;
  };
  Settings s = Settings{{"g_client_id", "cid"}};
  SettingsDialog d(s, nullptr, {}, nullptr, prefskit::prompts(f), g);
  f->yes = false;
  d.g_btn->click();
  EXPECT_EQ(disconnects, 0);
  EXPECT_EQ(d.g_btn->text(), "Ngắt kết nối");
  f->yes = true;
  d.g_btn->click();
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(d.g_btn->text(), "Kết nối Google…");
  ASSERT_EQ(f->boxes.size(), 2u);
  EXPECT_EQ(f->boxes[1].text, "Ngắt kết nối tài khoản Google khỏi Orvan Album?");
  EXPECT_EQ(d.g_cid->text(), "cid");
  EXPECT_EQ(s, (Settings{{"g_client_id", "cid"}}));
}

TEST(GoogleSection, ClosingMidSignInDeliversNothing) {
  auto f = std::make_shared<prefskit::Fakes>();
  std::atomic<bool> started{false};
  prefsdesk::Services g = prefskit::offline();
  g.connect = [&](const std::string&, const std::string&, const std::function<bool()>& cancelled) -> std::string {
    started = true;
    while (!cancelled()) std::this_thread::yield();
    throw cloudlink::GoogleError("Đã huỷ đăng nhập.");
  };
  Settings s = Settings::object();
  {
    auto* d = new SettingsDialog(s, nullptr, {}, nullptr, prefskit::prompts(f), g);
    d->g_cid->setText("cid");
    d->_google_toggle();
    while (!started) std::this_thread::yield();
    delete d;
  }
  QApplication::processEvents();
  EXPECT_TRUE(f->boxes.empty());
}
