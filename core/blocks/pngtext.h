#pragma once
// The few PNG text chunks a block file records, read without decoding the
// image: the chunks before the image data are walked, only texts under the
// asked keywords are read (tEXt, zTXt, iTXt, compressed or not), every other
// chunk is skipped unread. The walk, the bytes read and each inflated text
// are bounded, so any file costs at most a few MB read and milliseconds.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

namespace blocks::pngtext {

struct Limits {
  int chunks = 1024;                  // chunks walked before the image data
  std::int64_t read = 2LL << 20;      // bytes read from the file in all
  std::int64_t stored = 64LL << 10;   // stored bytes of one text chunk read
  std::int64_t text = 8LL << 10;      // bytes of one text after inflating
};

// keyword -> text, as Qt's PNG reader gives it: tEXt and zTXt as Latin-1,
// iTXt as UTF-8, white space simplified; a later chunk of a keyword wins.
// A chunk whose CRC is wrong, whose text does not inflate or inflates past
// Limits::text is left out. Empty for a file that is not a PNG, is cut off or
// damaged before its image data, or passes a limit. Regular files only.
QHash<QByteArray, QString> read(const QString& path, const QList<QByteArray>& keywords, const Limits& limits = {});

}  // namespace blocks::pngtext
