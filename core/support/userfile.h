#pragma once
// Opening files the user names (photos, fonts, models, archives, JSON):
// only regular files are read, links followed. A device (/dev/zero), a FIFO,
// a socket or a folder is refused before anything reads it, so no reader
// blocks on it or takes memory without end; the open itself never blocks.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace userfile {

enum class Failure {
  None,
  Missing,     // no such file (or a dangling link)
  NotRegular,  // a folder, device, FIFO or socket
  Denied,      // no permission to read it
  Unopenable,  // another error of the open
  TooLarge,    // more bytes than the reader takes
  Unreadable,  // a read error
};

// Whether `path` names a regular file, links followed.
bool is_regular(const QString& path);

// Opens `path` read-only into `file` when it names a regular file; on
// failure `file` stays closed and `why` (when given) says why.
bool open(QFile& file, const QString& path, Failure* why = nullptr);

// The whole content of a regular file of at most `max_bytes` bytes.
std::optional<QByteArray> read(const QString& path, qint64 max_bytes, Failure* why = nullptr);

// The reason as a Vietnamese phrase for inside a sentence ("không phải tệp
// thông thường"); empty for None.
QString phrase(Failure why);

}  // namespace userfile
