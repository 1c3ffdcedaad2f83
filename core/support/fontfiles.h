#pragma once
// The font files the application draws with. A file is registered with Qt's
// font database once per version (path, size, modification time) and then
// named by its families; every renderer asks here instead of registering
// files itself. All functions are safe to call from any thread once the
// QGuiApplication exists.
#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

namespace fontfiles {

// Families the file's faces are registered under, the first face's family
// first; empty when the file is missing or does not load as a font.
QStringList families(const QString& path);

// The first face of the file (of a collection, its first font) at
// `pixel_size` (at least 1): its family and style name, without falling back
// to other fonts for missing characters. Nothing when the file is unusable.
std::optional<QFont> first_face(const QString& path, int pixel_size);

// The file's families followed by the default font's families, which supply
// the characters the file lacks (Vietnamese marks); only the default's (or
// Qt's general font's) when the file is unusable.
QStringList with_defaults(const QString& path);

// A font for drawing text with the file's first face at `pixel_size`: its
// families then the defaults (with_defaults), the face's own weight and
// slant, hinting off, kerning on. Nothing when the file is unusable or
// pixel_size is below 1.
std::optional<QFont> drawing_font(const QString& path, int pixel_size);

// Whether the file opens as a font (its first face, read directly).
bool loads(const QString& path);

}  // namespace fontfiles
