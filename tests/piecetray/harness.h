/*
 * Builds a blocks panel over a project held beside it and records what the panel inserts, toggles,
 * reports as changed and says. A test sets the project, studio name or fill result, drives the
 * panel and reads the records.
 */
#pragma once
// A blocks panel over a project of its own, with recording callables.
#include "piecetray/piecetray.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct Harness {
  project::Project prj;
  std::optional<QString> studio;
  int changed = 0;
  int named = 0;
  piecetray::Filled names_result;
  std::vector<std::pair<QString, double>> inserted;
  std::vector<bool> toggled;
  std::vector<QString> messages;
  // Declared last and so destroyed first, as its callables capture the harness.
  std::unique_ptr<piecetray::BlocksPanel> panel;

  // with_names / with_toggle: give apply_names / toggle_logo.
  explicit Harness(bool with_names = true, bool with_toggle = true) {
    // Left empty when switched off, which the panel sees as a missing callable.
    std::function<piecetray::Filled()> names;
    std::function<void(bool)> toggle;
    if (with_names) names = [this] { ++named; return names_result; };
    if (with_toggle) toggle = [this](bool on) { toggled.push_back(on); };
    panel = std::make_unique<piecetray::BlocksPanel>(
        [this]() -> project::Project& { return prj; }, [this] { return studio; },
        [this](const QString& path, double w) { inserted.emplace_back(path, w); }, [this] { ++changed; }, names,
        toggle);
    panel->inform = [this](QWidget*, const QString& text) { messages.push_back(text); };
  }
};
