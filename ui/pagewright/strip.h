#pragma once
// The spread strip's items and icons. Icons are rendered on a background
// thread from a copy of the spreads and remembered by the spread's content,
// so a structural edit of a long album renders only the spreads it changed
// (or none, after an undo); an item shows a blank card of the album's shape
// until its icon arrives.
#include "pagewright/caches.h"
#include "project/project.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <set>
#include <unordered_map>
#include <vector>

class QListWidget;

namespace ui::common {
class Worker;
}

namespace pagewright {

class SpreadStrip : public QObject {
  Q_OBJECT
 public:
  static constexpr int ICON_W = 300;
  static constexpr std::size_t CACHE_LIMIT = 400;
  // Renders one spread of a copied project; runs on a background thread.
  using Render = std::function<QImage(const project::Project& prj, const project::Spread& spread)>;

  SpreadStrip(QListWidget* list, std::function<project::Project&()> prj, QObject* parent = nullptr);
  ~SpreadStrip() override;

  // Default: the renderer's spread image ICON_W pixels wide, texts drawn.
  Render render;

  // Every item anew ("Tờ 1" …), the current row at `current`; the list's
  // signals are blocked meanwhile.
  void rebuild(int current);
  // The icon of item i anew, or a rebuild (at i) when the items are out of
  // step with the album.
  void refresh(int i);
  // Makes row i current without the list's signals.
  void set_row(int i);

  // Icons asked for and not yet set.
  int pending() const;
  // Spreads rendered so far (each miss of the cache is one).
  int rendered() const { return rendered_; }
  // Content key of a spread's icon.
  static std::string key(const project::Project& prj, const project::Spread& s);

 signals:
  // Every icon asked for so far is set.
  void icons_ready();

 private:
  struct Results;
  // Sets cached icons at once and renders the others in the background.
  void request(const std::vector<int>& rows);
  void drain();
  void ended(ui::common::Worker* worker, const std::vector<std::string>& keys, bool ok);
  QPixmap placeholder(const project::Project& prj);

  QListWidget* list_;
  std::function<project::Project&()> prj_;
  ClearingMap<std::string, QPixmap> cache_{CACHE_LIMIT};
  // Icon key -> rows waiting for it.
  std::unordered_map<std::string, std::vector<int>> waiting_;
  // Keys handed to a running job and not yet delivered.
  std::set<std::string> inflight_;
  std::shared_ptr<Results> results_;
  QPixmap placeholder_;
  double placeholder_aspect_ = 0;
  int rendered_ = 0;
};

}  // namespace pagewright
