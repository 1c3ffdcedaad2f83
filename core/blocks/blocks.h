#pragma once
// Ready-made blocks drawn as PNG files: couple names (kind "cd"), the wedding
// date ("tg") and the studio signature ("cl"), lettered in an ink colour with
// ornaments in an accent colour. GUI thread (or one thread at a time).
//
// Files live in one permanent folder, BLOCK_DIR, named by a hash of
// everything that shapes the image; a name that exists is reused, so a path
// handed out once always shows the same image and saved albums keep their
// blocks across restarts. The user's text never becomes part of a path.
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace blocks {

// Style names of each kind, in display order; first words differ within a list.
const QStringList& COUPLE_STYLES();
const QStringList& TIME_STYLES();
const QStringList& SIGN_STYLES();
// The list of `kind` ("cd", "tg", "cl"); empty for another kind.
const QStringList& styles_of(const QString& kind);

// USER_DIR/khoi, created when first asked for.
QString BLOCK_DIR();

// The block image. key: "cd" "bride|groom|yyyy-MM-dd or empty", "tg"
// "yyyy-MM-dd", "cl" the studio name line; ink and acc "#rrggbb"; sub the
// line under the studio name of a "cl" block (empty = the style's own line).
// Throws UserError for an unknown kind or style, a malformed colour or an
// unreadable date of a "tg" block.
QImage render(const QString& kind, const QString& style, const QString& key, const QString& ink,
              const QString& acc, const QString& sub = {});

// The block's PNG in BLOCK_DIR, rendered and written atomically unless a file
// of that name exists. Throws UserError as render does, and when the file
// cannot be written.
QString save_png(const QString& kind, const QString& style, const QString& key, const QString& ink,
                 const QString& acc, const QString& sub = {});

// One save_png call's arguments.
struct Request {
  QString kind, style, key, ink, acc, sub;
};
// Renders and writes the missing files of several requests on
// threads at once (up to six), so that save_png of each request then finds its file. A
// request that fails here is left alone: its save_png raises the error.
// A valid `thumb` box also readies thumbnail(file, thumb) of each request.
void prepare(const std::vector<Request>& requests, const QSize& thumb = {});

// The image of `path` scaled to fit within `box`, proportions kept, smooth
// scaling; a null image when the file does not load. Thumbnails of block
// files are kept in memory (a block file never changes), up to 512.
QImage thumbnail(const QString& path, const QSize& box);

// What a block file records of its drawing (PNG text chunks written by
// save_png): its kind and the key it was drawn with, as given. Nothing for a
// file without them (a block drawn before they were recorded, any other
// image) or one that cannot be read. Only the file's text chunks are read,
// within a bound, so any file costs little (fit for the GUI thread).
struct Drawn {
  QString kind, key;
};
std::optional<Drawn> drawn_with(const QString& path);

// The kind of a block file: one inside BLOCK_DIR, or one named like a block
// ("cd-", "tg-" or "cl-" and 20 hexadecimal digits, ".png") inside a folder
// named "khoi" (an album brought from another machine). Backslashes count as
// slashes. Nothing for any other path, whatever words its folders hold.
std::optional<QString> block_kind(const QString& path);
inline bool is_block(const QString& path) { return block_kind(path).has_value(); }
// A placed studio signature.
inline bool is_sign_block(const QString& path) { return block_kind(path) == QStringLiteral("cl"); }

}  // namespace blocks
