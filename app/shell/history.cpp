/*
 * Keeps undo and redo as two stacks of project texts whose newest entry is at the back. A step
 * moves one text off one stack while the caller's current state goes onto the other. A restored
 * project still needs carry_over before it replaces the live one.
 */
#include "shell/history.h"

#include <utility>

namespace app {

void History::push(std::string state) {
  undo_.push_back(std::move(state));
  while (undo_.size() > static_cast<size_t>(LIMIT)) undo_.pop_front();
  redo_.clear();
}

std::optional<std::string> History::undo(std::string current) {
  if (undo_.empty()) return std::nullopt;
  std::string state = std::move(undo_.back());
  undo_.pop_back();
  redo_.push_back(std::move(current));
  return state;
}

std::optional<std::string> History::redo(std::string current) {
  if (redo_.empty()) return std::nullopt;
  std::string state = std::move(redo_.back());
  redo_.pop_back();
  undo_.push_back(std::move(current));
  return state;
}

void History::clear() {
  undo_.clear();
  redo_.clear();
}

std::string snapshot(const project::Project& p) {
  // Invalid UTF-8 becomes the replacement character instead of making dump throw.
  return p.to_dict().dump(-1, ' ', false, jsonio::Json::error_handler_t::replace);
}

project::Project from_snapshot(const std::string& state) {
  auto j = jsonio::parse(state);
  return j ? project::Project::from_dict(*j) : project::Project();
}

void carry_over(const project::Project& from, project::Project& to) {
  to.photos = from.photos;
  to.dpi = from.dpi;
  to.bride = from.bride;
  to.groom = from.groom;
  to.wedding_date = from.wedding_date;
  to.path = from.path;
}

}  // namespace app
