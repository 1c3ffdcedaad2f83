#pragma once
// Text art: Vietnamese wedding phrases and monograms lettered in the block
// faces, written as transparent PNG files named "chu_<phrase>.png".
#include <QString>
#include <QStringList>

namespace pack {

// Writes every text-art file into `dir`; returns the file names. Throws when
// a face lacks a letter of its phrase.
QStringList write_text_art(const QString& dir);

}  // namespace pack
