#pragma once
// Text recognition of a screenshot (a customer's chat listing photo numbers)
// through the tesseract program, Vietnamese and English.
#include <QString>

#include <utility>

namespace ocr {

// Reads the text in the image at `path`, blocking for at most `timeout`
// seconds of the recognition run (plus the time to prepare the image).
// Returns (text, error): on success the recognised lines, one per line,
// without blank lines and trimmed at both ends (possibly empty), and an empty
// error; on failure an empty text and a finished message for the user (the
// engine's own words, English, only in a last line "Chi tiết: …").
// Never throws. Images outside 1200..4000 pixels on their long side, or not
// 8-bit RGB/grey, are handed over as a scaled RGB copy in a private temporary
// folder that is gone before the call returns; the image itself is never
// changed.
std::pair<QString, QString> read_text(const QString& path, double timeout = 60.0);

}  // namespace ocr
