#pragma once
// The pictures of the layout suggestions, apart from the tab for tests.
#include "layouts/layouts.h"

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pagewright::suggest {

// Aspects assumed for the frames of a spread without photos: 0.667 at every
// third frame from the first, 1.5 elsewhere.
std::vector<double> placeholder_aspects(int n);

// The 140 px wide picture of L on an album of that aspect: each frame shows
// the centred cover crop of its photo's thumbnail (`thumb`, a null pixmap when
// none is ready) or a grey fill; a dashed spine line on a double page.
QPixmap picture(const layouts::Layout& L, double album_aspect, const QStringList& photos,
                const std::function<QPixmap(const QString&)>& thumb);

}  // namespace pagewright::suggest
