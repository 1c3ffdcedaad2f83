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

// The sentence an exception carries for the user. Errors of ours (the
// types of usererror.h and those derived from them) carry a finished
// Vietnamese sentence, which is returned as it stands. Memory running out has
// a sentence of its own. Any other exception (a standard, OpenCV, LibRaw or
// file system error, an internal invariant) is never shown, even when its
// text holds Vietnamese words such as a path: `fallback` stands for it, or
// internal() when it is empty, and its text is only detail_of's.
QString text_of(const std::exception& e, const QString& fallback = {});

// A text from a child process or a library (its error output, a message it
// returned) as a single text for the user: never that text on its own, even
// when it names a Vietnamese path. `ours` (internal() when empty) stands for
// it, followed, when the outside text is not blank, by a line of its own
// "Chi tiết: " and that text trimmed.
QString shown(const QString& outside, const QString& ours);

// The outside words behind an exception, for a box's details only: a
// UserError's detail, or the whole text of an exception that is not ours;
// empty for running out of memory.
QString detail_of(const std::exception& e);

// Why Qt's image reader gave no image, as a lower-case phrase for inside a
// sentence ("không phải tệp ảnh"), from its error kind.
QString image_reader(const QImageReader& reader);

}  // namespace reasons
