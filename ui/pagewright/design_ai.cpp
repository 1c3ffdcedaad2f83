// AI-written lines: one request on a worker, its answer on top of the quote
// list as an "[AI]" entry. Nothing is written into the project.
#include "common/worker.h"
#include "pagewright/design_export.h"
#include "pagewright/designtab.h"

#include <QListWidget>
#include <QListWidgetItem>
#include <QPushButton>
#include <QLineEdit>

namespace pagewright {

namespace {
// Asks an AI service for a text and puts the answer on top of the quote list. ai_write checks for
// a key, builds the request with _ai_prompt and starts a Worker. Its button stays disabled until
// the done or failed handler restores it, so a second click cannot start a request in between.
const QString AI_IDLE = QStringLiteral("✦ AI viết lời");
}

QString DesignTab::_ai_prompt() const {
  QString prompt = ai_prompt->text().trimmed();
  if (prompt.isEmpty()) prompt = QStringLiteral("Viết một đoạn văn 3-4 câu thật cảm xúc cho album cưới");
  const project::Project& p = prj();
  // One known name is enough to add this sentence; the other is then shown as "…".
  if (!p.bride.isEmpty() || !p.groom.isEmpty()) {
    const QString none = QStringLiteral("…");
    prompt += QStringLiteral(". Cô dâu tên ") + (p.bride.isEmpty() ? none : p.bride) +
              QStringLiteral(", chú rể tên ") + (p.groom.isEmpty() ? none : p.groom);
  }
  return prompt;
}

void DesignTab::ai_write() {
  const jsonio::Json settings = outside.settings();
  if (!outside.has_ai_key(settings)) {
    prompts.information(this, QStringLiteral("AI viết lời"),
                        QStringLiteral("Chưa có khoá API AI.\nVào ⚙ Cài đặt → API / Kết nối để nhập khoá "
                                       "Claude, ChatGPT hoặc Gemini."));
    return;
  }
  const QString prompt = _ai_prompt();
  ai_btn->setEnabled(false);
  ai_btn->setText(QStringLiteral("AI đang viết…"));
  // The previous worker is kept until the next request and deleted through the event loop, not in
  // the middle of this call.
  if (_ai_worker) _ai_worker->deleteLater();
  // The worker's function holds copies of the service, settings and prompt, so it does not reach
  // into the tab from another thread.
  auto generate = outside.generate;
  auto* w = new ui::common::Worker(
      [generate, settings, prompt](const ui::common::ProgressFn&, const ui::common::CancelledFn&) {
        return generate(settings, prompt);
      },
      this);
  connect(w, &ui::common::Worker::done, this, [this](const std::any& r) {
    ai_btn->setEnabled(true);
    ai_btn->setText(AI_IDLE);
    // A result without a value or with empty text leaves the list as it was.
    const QString txt = r.has_value() ? std::any_cast<QString>(r) : QString();
    if (txt.isEmpty()) return;
    auto* item = new QListWidgetItem(QStringLiteral("[AI]  ") + txt);
    // The role carries the text without the "[AI]" label shown in the list.
    item->setData(Qt::UserRole, txt);
    q_list->insertItem(0, item);
    q_list->setCurrentItem(item);
    emit status(QStringLiteral("AI đã viết xong – bấm đúp để chèn."));
  });
  connect(w, &ui::common::Worker::failed, this, [this](const QString& text) {
    ai_btn->setEnabled(true);
    ai_btn->setText(AI_IDLE);
    prompts.warning(this, QStringLiteral("AI viết lời"), text);
  });
  _ai_worker = w;
  w->start();
}

}  // namespace pagewright
