// The slide tab's render: the record from the widgets, the job and its end.
#include "common/guard.h"
#include "common/photos.h"
#include "common/widgets.h"
#include "common/worker.h"
#include "productbench/slidetab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <any>

namespace productbench {

using ui::common::guarded_status;

namespace {

// The line under the button after a failed render: the renderer left no
// video, and says why (a failed write says both already).
QString failure_line(const QString& why) {
  // Trimmed first so that the last character tested below is not a space or line break. “ Hết bộ
  // nhớ ” gives “Không xuất được video. Hết bộ nhớ.”, while a reason ending in “!” gets no extra
  // full stop.
  const QString said = why.trimmed();
  if (said.startsWith(QStringLiteral("Không ghi được video"))) return said;
  QString line = QStringLiteral("Không xuất được video.");
  // Has to come before said.back(), which needs at least one character.
  if (said.isEmpty()) return line;
  line += QLatin1Char(' ') + said;
  if (!QStringLiteral(".!?…").contains(said.back())) line += QLatin1Char('.');
  return line;
}

}  // namespace

// Copies the widgets' state into a plain value, so the job does not depend on later edits. It
// reads widgets and so belongs on the GUI thread.
slideshow::SlideSpec SlideTab::spec() const {
  slideshow::SlideSpec s;
  s.photos = list->all_paths();
  // Goes by position: the order of the entries added in build() decides the size here, and the fit
  // mode below. Reordering them there changes the video.
  const bool full = res->currentIndex() == 0;
  s.width = full ? 1080 : 720;
  s.height = full ? 1920 : 1280;
  s.per_photo = per->value();
  // The ids stored by fill() are used, not the translated labels.
  s.transition = trans->currentData().toString();
  s.ken_burns = kb->isChecked();
  s.fit = fit->currentIndex() == 0 ? QStringLiteral("blur") : QStringLiteral("cover");
  s.title = title->text();
  s.subtitle = sub->text();
  s.music = music;
  s.end_text = end->text();
  s.look = look->currentData().toString();
  s.title_style = tstyle->currentData().toString();
  s.title_color = tcolor;
  return s;
}

// Asks everything first, then takes the settings and starts one worker. Each early return leaves
// the button and the previous job as they were.
void SlideTab::render() {
  guarded_status(
      [this] {
        if (_w && _w->isRunning()) return;
        const QStringList photos = list->all_paths();
        if (photos.isEmpty()) {
          prompts.information(this, QStringLiteral("Slide"), QStringLiteral("Thêm ảnh trước."));
          return;
        }
        // The last argument turns off the dialog's own overwrite question, so the user is not
        // asked once for the typed name and again for the final one.
        const QString chosen = prompts.save_as(this, QStringLiteral("Lưu video"), QStringLiteral("slide_orvan.mp4"),
                                               QStringLiteral("MP4 (*.mp4)"), QStringLiteral("mp4"), false);
        if (chosen.isEmpty()) return;
        // The renderer writes this name; the question is about it, not about the typed one.
        const QString out = slideshow::_mp4_path(chosen);
        if (QFileInfo::exists(out) &&
            !prompts.question(this, QStringLiteral("Slide"),
                              QStringLiteral("Tệp “%1” đã có. Ghi đè?").arg(QFileInfo(out).fileName())))
          return;
        // Taken after the dialogs and before the worker starts; the job works from this copy.
        const slideshow::SlideSpec s = spec();
        // From here on each way out must switch the button on again: _done(), the failed handler
        // and the error handler at the end of this method do so.
        render_btn->setEnabled(false);
        // Copied so that the job holds its own function and does not read the tab from another
        // thread.
        const Render draw = render_fn;
        auto* w = new ui::common::Worker(
            [s, out, draw](const ui::common::ProgressFn& progress, const ui::common::CancelledFn& cancelled) {
              return draw(s, out, progress, cancelled);
            },
            this);
        connect(w, &ui::common::Worker::progress, this, [this](int a, int b) {
          bar->setMaximum(b);
          bar->setValue(a);
        });
        // The cast needs exactly the result type that draw returns; any other type held in the
        // std::any makes it throw.
        connect(w, &ui::common::Worker::done, this, [this](const std::any& r) {
          _done(std::any_cast<slideshow::RenderResult>(r));
        });
        connect(w, &ui::common::Worker::failed, this, [this](const QString& text) {
          render_btn->setEnabled(true);
          info->setText(failure_line(text));
          prompts.warning(this, QStringLiteral("Lỗi"), text);
        });
        if (_w) _w->deleteLater();  // ended: the button is off while one runs
        _w = w;
        // Connections and progress row are set up before start(), so that no early signal is
        // missed.
        bar->attach(w);
        w->start();
        info->setText(QStringLiteral("Đang dựng %1 ảnh…").arg(photos.size()));
      },
      [this](const QString& text) {
        render_btn->setEnabled(true);
        prompts.warning(this, QStringLiteral("Lỗi"), text);
      });
}

void SlideTab::_done(const slideshow::RenderResult& result) {
  guarded_status(
      [&] {
        // Comes before the outcome is looked at, so a cancelled job frees the button too.
        render_btn->setEnabled(true);
        // A cancelled render still has a path, that of the unfinished video. It is reported, but
        // opening it is not offered.
        if (result.cancelled) {
          info->setText(QStringLiteral("Đã huỷ giữa chừng, video dở dang: ") + result.path);
          emit status(QStringLiteral("Đã huỷ giữa chừng, video dở dang: ") + result.path);
          return;
        }
        info->setText(QStringLiteral("Đã xuất: ") + result.path);
        emit status(QStringLiteral("Đã xuất video ") + result.path);
        // The order matters: the file is opened only after a yes, and the message appears only if
        // opening failed.
        if (prompts.question(this, QStringLiteral("Slide"), QStringLiteral("Xuất xong. Mở video?")) &&
            !prompts.open_local(result.path))
          emit status(QStringLiteral("Không mở được video ") + result.path +
                      QStringLiteral(" bằng chương trình mặc định của máy."));
      },
      [this](const QString& text) { emit status(text); });
}

}  // namespace productbench
