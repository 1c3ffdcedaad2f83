#pragma once
// Photo drags between the application's widgets: the private MIME type
// MIME_PHOTOS holds the UTF-8 paths joined by line feeds.
#include <QMimeData>
#include <QString>
#include <QStringList>

namespace ui::common {

inline const QString MIME_PHOTOS = QStringLiteral("application/x-orvan-photos");

// Drag data for photos: MIME_PHOTOS plus file URLs for other applications.
QMimeData* photo_mime_data(const QStringList& paths);

// Paths carried by drag data: the MIME_PHOTOS list when present (non-empty
// lines, as they are), else the local files of the URL list in order.
QStringList mime_photo_paths(const QMimeData* data);

// True when the data can carry photos (MIME_PHOTOS or URLs).
bool mime_has_photos(const QMimeData* data);

}  // namespace ui::common
