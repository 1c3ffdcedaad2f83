#pragma once
// The built-in room scenes: each folder canh_NN with its photographs, light
// maps and profile.json.
#include <QString>

namespace pack {

// Writes every scene folder under `mockup_dir`; returns how many sizes.
int write_scenes(const QString& mockup_dir);

}  // namespace pack
