#pragma once
// One library entry: a template, a text-art picture, a wedding-date or studio
// signature block, or a mockup scene at one print size.
#include "mockup/mockup.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace assetshelf {

struct LibEntry {
  QString kind;  // "tpl", "chu", "tg", "cl" or "mk"
  QString id;    // key in groups and trash
  QString name;  // caption, searched
  // templates
  int n = 0;
  double aspect = 1.0;
  QString genre;
  QString orient;
  QString fit;
  // pictures: the preview file ("tpl", "chu", "mk") and the placed file ("chu")
  QString thumb;
  QString path;
  // blocks ("tg", "cl")
  QString style;
  QString key;
  // scenes
  QString size;
  std::optional<mockup::Scene> scene;
};

bool operator==(const LibEntry& a, const LibEntry& b);

// Group name -> entry ids, in the order they were made.
using Groups = std::vector<std::pair<QString, QStringList>>;

// Which entries a category holds.
using Filter = std::function<bool(const LibEntry&)>;

}  // namespace assetshelf

Q_DECLARE_METATYPE(assetshelf::LibEntry)
Q_DECLARE_METATYPE(assetshelf::Filter)
