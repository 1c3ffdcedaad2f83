// The standee tab's pictures: preset thumbnails, presets applied, the live
// preview and the print file.
#include "common/guard.h"
#include "common/progress.h"
#include "common/worker.h"
#include "productbench/standeetab.h"
#include "support/usererror.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSize>

#include <any>
#include <new>

namespace productbench {

using jsonio::get_str;
using ui::common::guarded_status;

// Matching against this list is exact and case-sensitive, so a title typed as "our song" counts as
// the user's own and a preset leaves it alone.
const QStringList& StandeeTab::STOCK_TITLES() {
  static const QStringList titles = {QString(), QStringLiteral("OUR SONG"), QStringLiteral("CLASS OF 2026"),
                                     QStringLiteral("THE WEDDING OF"), QStringLiteral("WEDDING DAY")};
  return titles;
}

// Fills a fresh record from the preset and never touches the tab's own spec; being static, it can
// be handed to the gallery without a tab. Width 156 is twice the gallery's 78-pixel cell, whose
// height follows the 60x160 shape: 78 * 160 / 60 = 208.
QImage StandeeTab::_preset_thumb(const jsonio::Json& p) {
  standee::StandeeSpec s;
  s.template_ = get_str(p, "template");
  s.bg = get_str(p, "bg");
  s.accent = get_str(p, "accent");
  s.font = get_str(p, "font");
  s.title = get_str(p, "title");
  s.size = QStringLiteral("60x160 cm");
  return standee::render(s, 156);
}

void StandeeTab::use_preset(const jsonio::Json& p) {
  guarded_status(
      [&] {
        spec.bg = get_str(p, "bg", spec.bg);
        spec.accent = get_str(p, "accent", spec.accent);
        spec.font = get_str(p, "font", spec.font);
        // Blocked because a template change would start the preview timer, while render() below
        // already draws at once.
        tpl->blockSignals(true);
        // findData gives -1 for a template the box does not list; max turns that into 0, the first
        // template.
        tpl->setCurrentIndex(std::max(tpl->findData(get_str(p, "template")), 0));
        tpl->blockSignals(false);
        const QString t = get_str(p, "title");
        // Replaces the title only while it is still a stock one: "OUR SONG" gives way, a couple's
        // own wording stays. A preset without a title changes nothing.
        if (!t.isEmpty() && STOCK_TITLES().contains(title->text())) title->setText(t);
        _colors();
        render();
        emit status(QStringLiteral("Standee: dùng mẫu ") + get_str(p, "id") + QStringLiteral(" – ") +
                    get_str(p, "name"));
      },
      [this](const QString& text) { emit status(text); });
}

void StandeeTab::render() {
  guarded_status([this] {
    // The widgets do not write to spec themselves, so the form is copied in before drawing.
    _sync();
    QImage im;
    try {
      im = render_fn(spec, 520);
    } catch (...) {
      // A failed draw puts its message in the preview's place, and the next successful one
      // replaces it.
      preview->setText(QStringLiteral("Lỗi: ") + ui::common::current_error_text());
      return;
    }
    _show(preview, im);
  });
}

void StandeeTab::export_(const QString& fmt) {
  guarded_status(
      [&] {
        if (_export_w && _export_w->isRunning()) return;
        _sync();
        const QString path =
            prompts.save_as(this, QStringLiteral("Lưu standee"), QStringLiteral("standee.") + fmt,
                            fmt.toUpper() + QStringLiteral(" (*.") + fmt + QLatin1Char(')'), fmt, true);
        if (path.isEmpty()) return;
        // Saving over the chosen photo would destroy the source that later renders need, so the
        // two paths are compared by file_key before anything is written.
        if (!spec.photo.isEmpty() && file_key(path) == file_key(spec.photo)) {
          prompts.warning(this, QStringLiteral("Standee"),
                          QStringLiteral("“%1” là ảnh của standee, không ghi đè lên nó được. Hãy chọn tên khác.")
                              .arg(QDir::toNativeSeparators(path)));
          return;
        }
        start_export(fmt, path);
      },
      [this](const QString& text) { prompts.warning(this, QStringLiteral("Lỗi"), text); });
}

// A print-size page (60 x 160 cm at 300 dpi is about 134 MP) takes seconds to
// draw and encode, so it runs off the GUI thread behind a busy dialog.
void StandeeTab::start_export(const QString& fmt, const QString& path) {
  // The worker draws from copies of the record and the renderer, so edits made in the form
  // meanwhile cannot reach a running export.
  const standee::StandeeSpec s = spec;
  const auto draw = render_fn;
  auto* w = new ui::common::Worker(
      [s, draw, fmt, path](const ui::common::ProgressFn&, const ui::common::CancelledFn&) {
        try {
          // Without a width the page takes its print size: 60 x 160 cm at 100 dpi is about 2362 x
          // 6299 pixels.
          const QImage im = draw(s, std::nullopt);
          if (fmt == QLatin1String("pdf")) write_pdf(im, path, s.dpi);
          else write_jpeg(im, path, 95, s.dpi);
          // The size travels to the done handler inside a std::any, and the any_cast there must
          // name this same type, QSize.
          return im.size();
        } catch (const std::bad_alloc&) {
          throw UserError(QStringLiteral("Không đủ bộ nhớ để xuất standee ở %1 dpi. Hãy chọn DPI thấp hơn.")
                              .arg(s.dpi));
        }
      },
      this);
  // Minimum and maximum both 0 make the bar a busy indicator, as drawing reports no progress.
  auto* busy = new QProgressDialog(QStringLiteral("Đang xuất standee…"), QString(), 0, 0, this);
  busy->setWindowTitle(QStringLiteral("Standee"));
  busy->setCancelButton(nullptr);
  busy->setWindowModality(Qt::WindowModal);
  // An export that ends within 300 ms shows no dialog.
  busy->setMinimumDuration(300);
  busy_ = busy;
  connect(w, &ui::common::Worker::done, this, [this, path](const std::any& r) {
    ui::common::finish_progress(busy_);
    const QSize sz = std::any_cast<QSize>(r);
    emit status(QStringLiteral("Đã lưu standee %1 (%2×%3px)").arg(path).arg(sz.width()).arg(sz.height()));
  });
  connect(w, &ui::common::Worker::failed, this, [this](const QString& text) {
    ui::common::finish_progress(busy_);
    prompts.warning(this, QStringLiteral("Lỗi"), text);
  });
  if (_export_w) _export_w->deleteLater();  // ended: only one export runs at a time
  _export_w = w;
  w->start();
}

}  // namespace productbench
