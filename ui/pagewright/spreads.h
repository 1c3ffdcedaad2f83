#pragma once
// Adding, copying, deleting and moving spreads: structural edits of the
// album. Each that acts takes one snapshot, changes the project's spreads in
// place, reloads the tab at the spread to show and reports the change; one
// that has nothing to do returns before the snapshot.
#include "pagewright/design_context.h"
#include "project/project.h"

namespace pagewright::spreads {

// A spread of n empty frames (the layout's seed is the album's spread
// count) with the open spread's gap, margin, feather, radius and
// background colour, or the defaults without an open spread. Not added.
project::Spread new_spread(const DesignContext& ctx, int n = 4);
// A new spread of n frames after the open one (first of an empty album).
void add(const DesignContext& ctx, int n);
// A copy of the open spread, made through the dictionary form, after it.
void duplicate(const DesignContext& ctx);
// Removes the open spread; the one before it (or the new first) opens.
void remove(const DesignContext& ctx);
// Swaps the open spread with its neighbour d places away.
void move(const DesignContext& ctx, int d);

}  // namespace pagewright::spreads
