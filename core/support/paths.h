#pragma once
// Folders of the application, photo listing and the atomic text writer.
#include <QString>
#include <QStringList>
#include <string>

namespace paths {

// Per-user data folder: $ORVAN_USER_DIR, else $XDG_DATA_HOME/OrvanAlbum
// (~/.local/share/OrvanAlbum). Created when first asked for.
QString USER_DIR();

// Resources shipped with the program: $ORVAN_RES, else "resources" beside the
// executable (build tree), else ../share/orvan-album/resources (installed),
// else the download folder RES_DL.
QString RES();
// Folder into which resources are downloaded: USER_DIR/resources.
QString RES_DL();
// Model files (RES/models), mockup scenes (RES/mockup), text-art images
// (RES/text_png) and fonts the user added (USER_DIR/fonts).
QString MODELS();
QString MOCKUP();
QString TEXT_PNG();
QString USER_FONTS();

// Lower-case suffixes with their dot.
const QStringList& RAW_EXT();
// Every photo suffix the application opens: ordinary formats plus RAW_EXT.
const QStringList& IMAGE_EXT();

// Lower-cased suffix of the last path component, from its last dot ("" if none).
QString suffix_of(const QString& path);
bool is_image_file(const QString& path);

// Photo files directly inside `folder` (sub-folders are not entered, names
// starting with a dot are skipped), matched by suffix without regard to case,
// sorted naturally by file name ("2.jpg" before "10.jpg"). Full paths.
QStringList list_images(const QString& folder);

// Natural order of two file names: digit runs compare by value, the rest
// without regard to case; ties fall back to plain code-point order.
bool natural_less(const QString& a, const QString& b);

// Replaces the file's content with `utf8` in one step: the text goes to a
// temporary file in the same folder, is flushed to disk and renamed over the
// target. Readers see the old or the new content, never a part. The parent
// folder is created when missing. Failure throws std::ios_base::failure with
// a message naming the file; no temporary file is left behind.
// The new file keeps the permission bits of the one it replaces (0666 less
// the umask when there is none); a `mode` of 0 or more is given to the
// temporary file before anything is written and stays, also over a file with
// wider bits.
void atomic_write_text(const QString& path, const std::string& utf8, int mode = -1);
void atomic_write_text(const QString& path, const QString& text, int mode = -1);
// The same for binary content.
void atomic_write_bytes(const QString& path, const QByteArray& data, int mode = -1);

}  // namespace paths
