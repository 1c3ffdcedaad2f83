/*
 * Places one picture into room scenes, for the preview and for saved JPEGs. Preview and saves get
 * their picture from art(), which caches the whole picture per width and cuts the chosen half
 * afterwards, and pass it to the replaceable compose function. Changes of scene, part or source
 * end in render(), which reports errors through the status signal, while both saves report them in
 * a dialog. List rows double as indexes into scenes, so the two must keep the same order.
 * save_all() copies what its job needs before the worker starts, so the tab's members may change
 * meanwhile.
 */
#include "productbench/mockuptab.h"

#include "common/guard.h"
#include "common/thumbs.h"
#include "common/widgets.h"
#include "common/worker.h"
#include "pixelgate/pixelgate.h"
#include "project/project.h"
#include "render/render.h"
#include "support/jsonio.h"
#include "support/safefs.h"
#include "support/usererror.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <any>

namespace productbench {

using ui::common::guarded_status;

// Id and size both go into the name because select_scene() also tells scenes apart by the two
// together; with the id alone, two sizes of one scene would write to the same file. A size written
// “60/90” would come out as 60_90.
QString mockup_file_name(const mockup::Scene& scene) {
  return safe_file_name(QStringLiteral("mockup_") + scene.id + QLatin1Char('_') + scene.size +
                        QStringLiteral(".jpg"));
}

MockupTab::MockupTab(GetProject get_project, GetSpread get_current_spread, QWidget* parent)
    : MockupTab(std::move(get_project), std::move(get_current_spread), Prompts(), parent) {}

// scenes has to be filled before build() runs, since build() makes one list row for each scene.
MockupTab::MockupTab(GetProject get_project_, GetSpread get_current_spread_, Prompts prompts_, QWidget* parent)
    : QWidget(parent),
      get_project(std::move(get_project_)),
      get_current_spread(std::move(get_current_spread_)),
      prompts(std::move(prompts_)),
      scenes(mockup::list_scenes()) {
  build();
}

void MockupTab::build() {
  QSplitter* split = tab_splitter(this);

  QWidget* left = nullptr;
  QVBoxLayout* lv = plain_pane(left);
  lv->addWidget(ui::common::title_label(QStringLiteral("Cảnh mockup")));
  scene_list = new QListWidget;
  scene_list->setViewMode(QListView::IconMode);
  scene_list->setIconSize(QSize(120, 120));
  scene_list->setGridSize(QSize(134, 150));
  scene_list->setResizeMode(QListView::Adjust);
  scene_list->setMovement(QListView::Static);
  scene_list->setWordWrap(true);
  lv->addWidget(scene_list, 1);

  ui::common::ThumbLoader* thumbs = ui::common::ThumbLoader::get();
  for (int i = 0; i < int(scenes.size()); ++i) {
    const mockup::Scene& s = scenes[i];
    QString text = s.label();
    // Just the first separator becomes a line break: “A · B · C” shows as “A” above “B · C”. The 3
    // below is the length of the separator with its two spaces.
    const int dot = text.indexOf(QStringLiteral(" · "));
    if (dot >= 0) text.replace(dot, 3, QStringLiteral("\n"));
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, i);
    // A null pixmap leaves the row without an icon for now; _thumb() sets it when the loader
    // signals ready for this path.
    const QPixmap pm = thumbs->request(s.image);
    if (!pm.isNull()) item->setIcon(QIcon(pm));
    scene_list->addItem(item);
    // Several scenes may use the same photograph, so a path maps to a list of items. The list
    // widget owns the items; clearing it would leave these pointers dangling.
    _scene_items[s.image].append(item);
  }
  connect(thumbs, &ui::common::ThumbLoader::ready, this, &MockupTab::_thumb);
  // This also fires when code changes the row, which select_scene() relies on to get its preview.
  connect(scene_list, &QListWidget::currentRowChanged, this, [this] { render(); });

  QWidget* middle = nullptr;
  QVBoxLayout* mv = plain_pane(middle);
  preview = _preview_label();
  mv->addWidget(preview, 1);

  QWidget* right = nullptr;
  QVBoxLayout* rv = plain_pane(right);
  auto* content = new QGroupBox(QStringLiteral("Nội dung đặt vào tranh"));
  auto* form = new QFormLayout(content);
  source = new QComboBox;
  source->addItems({QStringLiteral("Tờ album đang mở"), QStringLiteral("Ảnh từ máy…")});
  // activated comes from the user's choice alone, even when the entry is already current. So
  // picking “Ảnh từ máy…” again reopens the file dialog, and the setCurrentIndex(0) in
  // _source_changed() does not call the slot a second time.
  connect(source, &QComboBox::activated, this, &MockupTab::_source_changed);
  form->addRow(QStringLiteral("Nguồn"), source);
  part = new QComboBox;
  part->addItems({QStringLiteral("Cả tờ"), QStringLiteral("Trang trái"), QStringLiteral("Trang phải")});
  connect(part, &QComboBox::currentIndexChanged, this, [this] { render(); });
  form->addRow(QStringLiteral("Phần tờ"), part);
  auto* refresh = new QPushButton(QStringLiteral("Làm mới xem trước"));
  connect(refresh, &QPushButton::clicked, this, [this] { render(); });
  form->addRow(refresh);
  rv->addWidget(content);

  auto* out = new QGroupBox(QStringLiteral("Xuất"));
  auto* ov = new QVBoxLayout(out);
  save_one_btn = new QPushButton(QStringLiteral("Lưu mockup này…"));
  save_one_btn->setObjectName(QStringLiteral("primary"));
  connect(save_one_btn, &QPushButton::clicked, this, [this] { save_one(); });
  ov->addWidget(save_one_btn);
  save_all_btn = new QPushButton(QStringLiteral("Xuất tất cả cảnh vào thư mục…"));
  connect(save_all_btn, &QPushButton::clicked, this, [this] { save_all(); });
  ov->addWidget(save_all_btn);
  bar = new ui::common::ProgressRow;
  ov->addWidget(bar);
  rv->addWidget(out);
  rv->addWidget(ui::common::hint(
      QStringLiteral("Ánh sáng, bóng và tông trắng của từng cảnh được áp lên ảnh để mockup trông như tranh treo "
                     "thật. Tờ ngang đặt vào tranh dọc sẽ được cắt giữa; chọn “Trang trái/phải” để lấy một trang.")));
  rv->addStretch(1);

  split->addWidget(left);
  split->addWidget(middle);
  split->addWidget(right);
  split->setSizes({320, 900, 300});
}

// Paths without an entry are ignored, because the loader is fetched through get() and is not
// created by this tab.
void MockupTab::_thumb(const QString& path, const QPixmap& pm) {
  guarded_status([&] {
    const auto it = _scene_items.constFind(path);
    if (it == _scene_items.constEnd()) return;
    for (QListWidgetItem* item : *it) item->setIcon(QIcon(pm));
  });
}

// Takes the first of the chosen files. Cancelling goes back to the album spread, even if a file
// was in use before, and leaves art_file as it was.
void MockupTab::_source_changed(int i) {
  guarded_status(
      [&] {
        if (i == 1) {
          const QStringList files = pick_images(prompts, this, QStringLiteral("Ảnh đặt vào mockup"));
          if (!files.isEmpty()) art_file = files.first();
          else source->setCurrentIndex(0);
        }
      },
      [this](const QString& text) { emit status(text); });
  // Called outside the guard because render() has its own, and needed after a cancel too:
  // switching the box back by code does not emit activated.
  render();
}

// Builds a key of what the picture would be made from, reuses the cached picture if the key is
// equal, and otherwise loads or renders it. Without a chosen file the album spread is used, even
// if the source box stands on the file entry.
std::optional<QImage> MockupTab::art(int width) {
  ArtKey key;
  key.width = width;
  const project::Spread* spread = nullptr;
  if (source->currentIndex() == 1 && art_file) {
    const QFileInfo info(*art_file);
    key.from_file = true;
    // Size and time are part of the key so that a file edited under the same path is loaded again.
    key.made_of = (info.absoluteFilePath() + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
                   QString::number(info.lastModified().toMSecsSinceEpoch()))
                      .toStdString();
  } else {
    const project::Project& prj = get_project();
    spread = get_current_spread ? get_current_spread() : nullptr;
    if (!spread) return std::nullopt;
    // The spread's full content is the key, not its address, so an edit in place is noticed. The
    // proportions are added because they belong to the project and can change while the spread
    // stays the same.
    key.made_of = jsonio::dump_line(spread->to_dict());
    key.aspect = prj.aspect();
  }
  QImage im;
  // Looks for the width alone, then compares the whole key. A stale entry is thus found and
  // overwritten below, which keeps one picture per width: with 1600 for previews and 2400 for
  // saves, two at most.
  const auto kept = std::find_if(_art.begin(), _art.end(), [&](const auto& a) { return a.first.width == width; });
  if (kept != _art.end() && kept->first == key) {
    im = kept->second;
  } else {
    // spread is null for a file, so it may be dereferenced only in the second branch. If either
    // call throws, the cache still holds its old picture with the matching old key.
    im = key.from_file ? pixelgate::load(*art_file, width) : render::render_spread(get_project(), *spread, width);
    if (kept != _art.end()) *kept = {key, im};
    else _art.emplace_back(key, im);
  }
  // The halves are cut after caching, so switching the part needs no new rendering. An odd width
  // gives the extra column to the right half: 2401 splits into 1200 and 1201.
  const int W = im.width(), H = im.height(), w = W / 2;
  if (part->currentIndex() == 1) im = im.copy(0, 0, w, H);
  else if (part->currentIndex() == 2) im = im.copy(w, 0, W - w, H);
  return im;
}

void MockupTab::render() {
  guarded_status([this] { render_now(); },
                 [this](const QString& text) { emit status(QStringLiteral("Mockup: ") + text); });
}

void MockupTab::render_now() {
  const int r = scene_list->currentRow();
  // The row is -1 while nothing is selected; the preview then stays as it is.
  if (r < 0 || r >= int(scenes.size())) return;
  // A width other than the 2400 of the saves, so previews and saves do not push each other out of
  // the cache.
  const std::optional<QImage> picture = art(1600);
  if (!picture) {
    preview->setText(
        QStringLiteral("Chưa có tờ album. Hãy thiết kế một tờ hoặc chọn “Ảnh từ máy”."));
    return;
  }
  QImage made = compose(scenes[r], *picture, 1400);
  _last = made;
  _show(preview, made);
}

void MockupTab::select_scene(const mockup::Scene& scene) {
  guarded_status([&] {
    for (int i = 0; i < int(scenes.size()); ++i) {
      if (scenes[i].id != scene.id || scenes[i].size != scene.size) continue;
      // Setting the row that is already current emits no signal, so the preview has to be asked
      // for directly. A scene that is not in the list changes nothing.
      if (scene_list->currentRow() == i) render();
      else scene_list->setCurrentRow(i);  // renders through currentRowChanged
      return;
    }
  });
}

QSet<QString> MockupTab::inputs() const {
  QSet<QString> out;
  // The chosen file counts even while the album spread is the source, since the user can switch
  // back to it.
  if (art_file) out.insert(file_key(*art_file));
  for (const mockup::Scene& s : scenes) {
    out.insert(file_key(s.image));
    if (s.light) out.insert(file_key(*s.light));
  }
  return out;
}

void MockupTab::save_one() {
  const auto fail = [this](const QString& text) { prompts.warning(this, QStringLiteral("Lỗi"), text); };
  guarded_status(
      [this] {
        const int r = scene_list->currentRow();
        if (r < 0 || r >= int(scenes.size())) return;
        // Fetched before the dialog, so nobody is asked for a name when there is nothing to save.
        const std::optional<QImage> picture = art(2400);
        if (!picture) return;
        const QString path = prompts.save_as(this, QStringLiteral("Lưu mockup"), mockup_file_name(scenes[r]),
                                             QStringLiteral("JPG (*.jpg)"), QStringLiteral("jpg"), true);
        if (path.isEmpty()) return;
        // Checked after the dialog because any path can be typed there. Comparing keys instead of
        // text also catches an input reached through a link or another spelling.
        if (inputs().contains(file_key(path))) {
          prompts.warning(this, QStringLiteral("Mockup"),
                          QStringLiteral("“%1” là ảnh dùng để dựng mockup, không ghi đè lên nó được. Hãy chọn tên "
                                         "khác.")
                              .arg(QDir::toNativeSeparators(path)));
          return;
        }
        write_jpeg(compose(scenes[r], *picture, std::nullopt), path, 93);
        emit status(QStringLiteral("Đã lưu ") + path);
      },
      fail);
}

void MockupTab::save_all() {
  const auto fail = [this](const QString& text) { prompts.warning(this, QStringLiteral("Lỗi"), text); };
  guarded_status(
      [this] {
        // One job at a time; a second call while the worker runs does nothing.
        if (_w && _w->isRunning()) return;
        const std::optional<QImage> picture = art(2400);
        if (!picture) return;
        const QString folder = prompts.pick_folder(this, QStringLiteral("Thư mục lưu mockup"), QString());
        if (folder.isEmpty()) return;
        // The job runs off the GUI thread, so it gets copies of the scenes, inputs, picture and
        // compositor, and does not reach into the tab.
        const std::vector<mockup::Scene> jobs = scenes;
        const QSet<QString> taken = inputs();
        const QImage pic = *picture;
        const Compose make = compose;
        auto* w = new ui::common::Worker(
            [jobs, taken, pic, make, folder](const ui::common::ProgressFn& progress,
                                             const ui::common::CancelledFn& cancelled) {
              int n = 0;
              for (int i = 0; i < int(jobs.size()); ++i) {
                // Cancelling takes effect between scenes: the one in hand is finished and files
                // already written stay.
                if (cancelled()) break;
                const QImage out = make(jobs[i], pic, 2400);
                // Earlier mockups of the same name are replaced, inputs never.
                const QString base = file_in(folder, mockup_file_name(jobs[i]));
                QString path = base;
                // Each number is applied to base, not to the last attempt, so suffixes do not pile
                // up. The search ends at the first name that is neither an input nor a folder.
                for (int k = 1; taken.contains(file_key(path)) || QFileInfo(path).isDir(); ++k)
                  path = safefs::numbered(base, k);
                write_jpeg(out, path, 92);
                ++n;
                progress(i + 1, int(jobs.size()));
              }
              // The done handler casts the result to int, so the type here and the cast there must
              // change together.
              return n;
            },
            this);
        connect(w, &ui::common::Worker::progress, this, [this](int a, int b) {
          bar->setMaximum(b);
          bar->setValue(a);
        });
        // A cancelled job also arrives here, with a count that may be below the number of scenes.
        connect(w, &ui::common::Worker::done, this, [this, w, folder](const std::any& r) {
          save_all_btn->setEnabled(true);
          QString text = QStringLiteral("Đã xuất %1 mockup vào\n%2").arg(std::any_cast<int>(r)).arg(folder);
          if (w->_cancel()) text += QStringLiteral("\n(đã huỷ giữa chừng)");
          prompts.information(this, QStringLiteral("Mockup"), text);
        });
        connect(w, &ui::common::Worker::failed, this, [this](const QString& text) {
          save_all_btn->setEnabled(true);
          prompts.warning(this, QStringLiteral("Lỗi"), text);
        });
        if (_w) _w->deleteLater();  // ended: the button stays off while one runs
        _w = w;
        bar->attach(w);
        // Switched off just before the start, so an error while setting up leaves the button
        // usable. The done and failed handlers switch it on again.
        save_all_btn->setEnabled(false);
        w->start();
      },
      fail);
}

}  // namespace productbench
