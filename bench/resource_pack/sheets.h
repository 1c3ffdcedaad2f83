#pragma once
// Contact sheets of the installed pack: every scene with an album spread
// composed into it, and every text-art picture with the name it is listed by.
#include <QString>

namespace pack {

void scene_sheet(const QString& path);
void text_sheet(const QString& path);

}  // namespace pack
