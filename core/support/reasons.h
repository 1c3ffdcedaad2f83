#pragma once
// What the user reads when something fails: finished Vietnamese sentences
// and phrases, never a library's English message or a raw system text. The
// reason behind a system error (errno) is safefs::reason_text; this module
// holds the rest, for every boundary that turns an exception into a text.
#include <QString>

#include <exception>

class QImageReader;

namespace reasons {

// A failure inside the program that the user cannot act on.
QString internal();

// The sentence an exception carries for the user. Errors of ours carry a
// finished Vietnamese sentence, which is returned as it stands (a file
// error without the library's English ": iostream error" tail). Memory
// running out has a sentence of its own. A text in English only (an OpenCV,
// LibRaw or standard library message, an internal invariant) is never
// shown: `fallback` stands for it, or internal() when it is empty.
QString text_of(const std::exception& e, const QString& fallback = {});

// A text from elsewhere as text_of would show it: as it stands when it is
// ours (Vietnamese), else `fallback` (internal() when empty).
QString shown(const QString& text, const QString& fallback = {});

// The library's own words behind an exception, for a box's details only:
// a UserError's detail, or the English text that text_of left out; empty
// otherwise.
QString detail_of(const std::exception& e);

// Why Qt's image reader gave no image, as a lower-case phrase for inside a
// sentence ("không phải tệp ảnh"), from its error kind.
QString image_reader(const QImageReader& reader);

}  // namespace reasons
