/*
 * Packs photo paths into drag data and reads them back, preferring the private list to the file
 * URLs written beside it.
 */
#include "common/mime.h"

#include <QList>
#include <QUrl>

namespace ui::common {

// The caller owns the result until it hands it on, for instance to a QDrag.
QMimeData* photo_mime_data(const QStringList& paths) {
  auto* data = new QMimeData;
  data->setData(MIME_PHOTOS, paths.join(QLatin1Char('\n')).toUtf8());
  QList<QUrl> urls;
  urls.reserve(paths.size());
  for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
  data->setUrls(urls);
  return data;
}

QStringList mime_photo_paths(const QMimeData* data) {
  QStringList out;
  if (!data) return out;
  if (data->hasFormat(MIME_PHOTOS)) {
    const QString text = QString::fromUtf8(data->data(MIME_PHOTOS));
    for (const QString& line : text.split(QLatin1Char('\n')))
      if (!line.isEmpty()) out.append(line);
    // A private list that is present but empty gives no paths; the URLs are not tried then.
    return out;
  }
  for (const QUrl& url : data->urls()) {
    const QString p = url.toLocalFile();
    if (!p.isEmpty()) out.append(p);
  }
  return out;
}

bool mime_has_photos(const QMimeData* data) {
  return data && (data->hasFormat(MIME_PHOTOS) || data->hasUrls());
}

}  // namespace ui::common
