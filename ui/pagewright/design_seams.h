#pragma once
// What the design tab asks of the outside: its dialogs, the template store
// and the slow photo work of its jobs. The defaults are the real dialogs, the
// store, the face cache and the image loader; tests replace members.
#include "common/prompts.h"
#include "project/project.h"
#include "templates/store.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pagewright {

// The application's dialog seam; the tab's information box closes with "Đóng".
struct Prompts : ui::common::Prompts {
  Prompts();
};

// The template store as the tab uses it.
struct TemplateCatalog {
  // Number of templates of the index (the template page's title).
  std::function<int()> count;
  // Group key -> label, in display order (the group list).
  std::function<std::vector<std::pair<QString, QString>>()> genres;
  std::function<std::vector<templates::Entry>(double aspect, const QString& genre, std::optional<int> n,
                                              double tol)>
      candidates;
  std::function<QString(const QString& id)> thumb_path;
  std::function<void(project::Project& prj, project::Spread& spread, const QString& id, const QString& region,
                     const QStringList& photos)>
      apply;
  std::function<QString(const project::Project& prj, const project::Spread& spread, const QString& name,
                        const QByteArray& jpeg)>
      save_user_template;
  // Called on a worker thread.
  std::function<std::vector<project::Spread>(const project::Project& prj, const QStringList& photos,
                                             const QString& genre, int per_spread, long long seed)>
      plan_album;

  TemplateCatalog();
};

// The photo work of the tab's jobs, called on worker threads.
struct PhotoWork {
  // Fills the face cache for the paths; progress(done, total), stops when cancelled.
  std::function<void(const QStringList& paths, const std::function<void(int, int)>& progress,
                     const std::function<bool()>& cancelled)>
      warm;
  // Width / height of the photo as shown; 1.5 when it cannot be read.
  std::function<double(const QString& path)> aspect;
  // Why the photo cannot be placed: its file is gone, or it does not load
  // (loaded here, into the preview cache, when it never was); nothing when
  // it loads. Any thread.
  std::function<std::optional<QString>(const QString& path)> fault;

  PhotoWork();
};

}  // namespace pagewright

Q_DECLARE_METATYPE(templates::Entry)
