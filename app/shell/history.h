#pragma once
// Undo and redo of the open album: each step is the project's dictionary form
// taken just before a change, kept as compact JSON text.
#include "project/project.h"

#include <deque>
#include <optional>
#include <string>

namespace app {

class History {
 public:
  // Steps kept for undo; the oldest goes first when a new one comes.
  static constexpr int LIMIT = 100;

  // The state before a change; forgets every redo step.
  void push(std::string state);
  // Steps back: `current` goes to the redo side, the state to restore comes
  // back. Nothing when there is no step.
  std::optional<std::string> undo(std::string current);
  // The other way round.
  std::optional<std::string> redo(std::string current);
  void clear();

  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  int undo_steps() const { return static_cast<int>(undo_.size()); }
  int redo_steps() const { return static_cast<int>(redo_.size()); }

 private:
  std::deque<std::string> undo_, redo_;
};

// The project as one compact JSON text, and back (a project of the
// defaults for text that is not a project).
std::string snapshot(const project::Project& p);
project::Project from_snapshot(const std::string& state);

// Carries what an undo or redo must leave as it is into the restored project:
// edits of these take no snapshot (the photo tray's list, the print
// resolution, the couple's names and wedding date), and the file the album
// belongs to is not part of its dictionary form.
void carry_over(const project::Project& from, project::Project& to);

}  // namespace app
