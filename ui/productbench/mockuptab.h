#pragma once
// The mockup tab: the open spread, or a picture from disk, placed into the
// installed room scenes; a preview of one scene, one mockup saved, or one
// mockup of every scene saved into a folder on a worker.
#include "mockup/mockup.h"
#include "productbench/productbench.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace project {
struct Project;
struct Spread;
}  // namespace project

namespace ui::common {
class ProgressRow;
class Worker;
}  // namespace ui::common

namespace productbench {

class MockupTab : public QWidget {
  Q_OBJECT
 public:
  using GetProject = std::function<project::Project&()>;
  using GetSpread = std::function<project::Spread*()>;
  using Compose = std::function<QImage(const mockup::Scene&, const QImage&, std::optional<int>)>;

  MockupTab(GetProject get_project, GetSpread get_current_spread, QWidget* parent = nullptr);
  MockupTab(GetProject get_project, GetSpread get_current_spread, Prompts prompts, QWidget* parent = nullptr);

  // The picture to place, `width` wide for a spread; none without one.
  std::optional<QImage> art(int width = 2400);

  GetProject get_project;
  GetSpread get_current_spread;
  Prompts prompts;
  // The compositor; tests replace it. Called on the GUI thread and by the save-all job.
  Compose compose = [](const mockup::Scene& s, const QImage& a, std::optional<int> o) {
    return mockup::compose(s, a, o);
  };
  std::vector<mockup::Scene> scenes;
  std::optional<QString> art_file;
  std::optional<QImage> _last;
  QHash<QString, QList<QListWidgetItem*>> _scene_items;

  QListWidget* scene_list = nullptr;
  QLabel* preview = nullptr;
  QComboBox* source = nullptr;
  QComboBox* part = nullptr;
  QPushButton* save_one_btn = nullptr;
  QPushButton* save_all_btn = nullptr;
  ui::common::ProgressRow* bar = nullptr;
  QPointer<ui::common::Worker> _w;

  // The whole picture (before a half is taken) of the latest art() calls, one
  // per width, with what it was made from: the spread's dictionary form and
  // the album's proportions, or the chosen file as it was on disk. While
  // these are unchanged a preview after a click places the same picture
  // without rendering the spread again.
  struct ArtKey {
    int width = 0;
    bool from_file = false;
    std::string made_of;  // the spread's dictionary text, or the file's path, size and time
    double aspect = 0;
    bool operator==(const ArtKey&) const = default;
  };
  std::vector<std::pair<ArtKey, QImage>> _art;

 signals:
  void status(const QString& text);

 public slots:
  void _thumb(const QString& path, const QPixmap& pm);
  void _source_changed(int i);
  void render();
  void select_scene(const mockup::Scene& scene);
  void save_one();
  void save_all();

 private:
  void build();
  void render_now();
  // Files a save must not replace: the picture from disk and every scene's
  // photograph and light map.
  QSet<QString> inputs() const;
};

// "mockup_" + id + "_" + size + ".jpg" as one safe file-name component.
QString mockup_file_name(const mockup::Scene& scene);

}  // namespace productbench
