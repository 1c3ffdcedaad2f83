// Applying the current entry: templates and pictures go to the design tab,
// scenes to the mockup tab; the defaults of the seams the tab applies through.
#include "assetshelf/librarytab.h"

#include "common/guard.h"
#include "pagewright/designtab.h"
#include "piecetray/piecetray.h"
#include "support/usererror.h"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include <stdexcept>

namespace assetshelf {

namespace {

// A template so that the requires test depends on Design: a tab without apply_template_entry still
// compiles and the call throws at run time. In a plain function the absent member would be a
// compile error.
template <class Design>
void apply_on(Design& d, const templates::Entry& e, bool new_spread) {
  if constexpr (requires { d.apply_template_entry(e, new_spread); })
    d.apply_template_entry(e, new_spread);
  else
    throw UserError("Thẻ Thiết kế album chưa nhận mẫu từ thư viện.");
}

QString colour_of(piecetray::ColorBtn* b, const char* fallback) {
  return b ? b->col : QString::fromLatin1(fallback);
}

}  // namespace

// Fills only the seams that are still empty, so any set earlier stay. design must be set before
// this runs, since its value is captured here. The QPointer turns null when the tab is destroyed:
// applying then throws a message for the user, while the colours fall back to fixed values.
void LibraryTab::take_design_defaults() {
  QPointer<pagewright::DesignTab> d(design);
  if (!services.apply_template_entry)
    services.apply_template_entry = [d](const templates::Entry& e, bool new_spread) {
      if (!d) throw UserError("Không có thẻ Thiết kế album.");
      apply_on(*d, e, new_spread);
    };
  if (!services.add_block_png)
    services.add_block_png = [d](const QString& path, double width) {
      if (!d) throw UserError("Không có thẻ Thiết kế album.");
      // Read before the call and returned so that apply_entry knows whether to report success. The
      // call is made even with no spread open, which lets the tab tell the user.
      const bool open = d->canvas && d->canvas->spread();
      d->add_block_png(path, width);
      return open;
    };
  if (!services.ink)
    services.ink = [d] { return colour_of(d && d->blocks ? d->blocks->ink : nullptr, "#222222"); };
  if (!services.acc)
    services.acc = [d] { return colour_of(d && d->blocks ? d->blocks->acc : nullptr, "#c62828"); };
  if (!services.tabs)
    // The main window's tab widget: the one in this window that holds the tab.
    services.tabs = [this]() -> QTabWidget* {
      // Searched at each call, because the window above this tab can change once it is placed.
      // indexOf gives -1 for a tab widget that does not hold this page directly; with no match the
      // callers get null and skip the switch.
      for (QTabWidget* t : window()->findChildren<QTabWidget*>())
        if (t->indexOf(this) >= 0) return t;
      return nullptr;
    };
}

// Exceptions must not pass through Qt's signal delivery, so what fn throws ends here as a warning
// box.
void LibraryTab::guard(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    services.prompts.warning(this, QStringLiteral("Thư viện"), ui::common::current_error_text());
  }
}

void LibraryTab::_apply(bool new_spread) {
  // A copy of the entry, so it stays valid if applying changes the list. With nothing selected the
  // call does nothing.
  const std::optional<LibEntry> cur = _cur();
  if (!cur) return;
  guard([&] { apply_entry(*cur, new_spread); });
}

// Errors are thrown to the caller; _apply catches them with guard. Status and the switch to the
// design tab come after the service calls, so a failed apply announces nothing and stays on the
// library. new_spread matters only for templates.
void LibraryTab::apply_entry(const LibEntry& e, bool new_spread) {
  QTabWidget* tabs = services.tabs ? services.tabs() : nullptr;
  if (e.kind == QStringLiteral("tpl")) {
    // Filled by position, so the order must follow the fields of templates::Entry.
    const templates::Entry copy{e.id, e.name, e.n, e.aspect, e.genre, e.fit};
    services.apply_template_entry(copy, new_spread);
    emit status(QStringLiteral("Đã áp mẫu #") + e.name + (new_spread ? QStringLiteral(" vào tờ mới") : QString()));
  } else if (e.kind == QStringLiteral("mk")) {
    QWidget* m = services.mockup ? services.mockup() : nullptr;
    if (!m) return;
    if (tabs) tabs->setCurrentWidget(m);
    if (e.scene && services.select_scene) services.select_scene(m, *e.scene);
    // Returns early because the last line of this method would switch to the design tab.
    return;
  } else {
    QString path;
    if (e.kind == QStringLiteral("tg") || e.kind == QStringLiteral("cl")) {
      // Blocks have no file of their own: the picture is made at this moment with the ink and
      // accent colours now chosen.
      path = services.save_png(e.kind, e.style, e.key, services.ink(), services.acc());
    } else {
      path = e.path;
      // A picture without a placed file is added from its preview.
      if (path.isEmpty()) path = _thumb_of(e).value_or(QString());
    }
    // Refused (no spread open): the design tab said why; nothing to report.
    if (!services.add_block_png(path, 0.3)) return;
    emit status(QStringLiteral("Đã thêm “") + e.name + QStringLiteral("” vào tờ đang mở"));
  }
  if (tabs && design) tabs->setCurrentWidget(design);
}

// Call once, after the widgets exist: a second call would connect each action twice, and one click
// would then apply an entry twice.
void LibraryTab::connect_actions() {
  connect(grid, &QListWidget::currentItemChanged, this, [this] { _show_detail(); });
  connect(grid, &QListWidget::itemDoubleClicked, this, [this] { _apply(false); });
  connect(b_apply, &QPushButton::clicked, this, [this] { _apply(false); });
  connect(b_new, &QPushButton::clicked, this, [this] { _apply(true); });
  connect(b_fav, &QPushButton::clicked, this, [this] { _toggle_fav(); });
  connect(b_add_group, &QPushButton::clicked, this, [this] { _add_to_group(); });
  connect(b_rm_group, &QPushButton::clicked, this, [this] { _remove_from_group(); });
  connect(b_hide, &QPushButton::clicked, this, [this] { _to_trash(); });
  connect(b_trash, &QPushButton::clicked, this, [this] { _open_trash(); });
  // Qt emits this signal only while the grid's context menu policy is CustomContextMenu.
  connect(grid, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) { _menu(pos); });
}

}  // namespace assetshelf
