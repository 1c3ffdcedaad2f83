#pragma once
// The store's pieces shared by its source files.
#include "templates/format.h"
#include "templates/store.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace templates::detail {

// Every readable template, in index order.
std::shared_ptr<const std::vector<Template>> catalog();
std::optional<Template> find(const QString& id);

// Folders: built-in templates, the user's own, rendered previews.
QString builtin_dir();
QString user_dir();
QString preview_dir();

// The preview of a template, rendered when missing or older than its file.
QString preview_for(const Template& t);

// Puts `t` on `s` in `region` as `apply` describes. `aspects` holds the
// aspect of each photo (same order); `frame_faces` sets face-aware offsets.
void put(project::Project& prj, project::Spread& s, const Template& t, const QString& region,
         const QStringList& photos, const std::vector<double>& aspects, bool frame_faces);

}  // namespace templates::detail
