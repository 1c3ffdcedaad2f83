#pragma once
// What every collaborator of the design tab works with: the shell's project
// (asked anew at every use), its snapshot call, the canvas, the tab's common
// refreshes and its reports.
#include "project/project.h"

#include <QString>

#include <functional>
#include <optional>

namespace pagewright {

class SpreadCanvas;

struct DesignContext {
  std::function<project::Project&()> prj;
  std::function<void()> push_history;
  SpreadCanvas* canvas = nullptr;
  // Refills every view from the project at a spread (nothing: the open one).
  std::function<void(std::optional<int>)> load_project;
  // The refresh after an edit of the open spread.
  std::function<void()> changed;
  std::function<void()> project_changed;
  std::function<void(const QString&)> status;
  // An information box titled `title`.
  std::function<void(const QString& title, const QString& text)> inform;
};

}  // namespace pagewright
