#pragma once
// Folders of the application, photo listing, the font catalogue and the
// atomic text writer.
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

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
// Model files (models), mockup scenes (mockup) and text-art images
// (text_png): RES's folder when it exists, else RES_DL's. Fonts the user
// added: USER_DIR/fonts.
QString MODELS();
QString MOCKUP();
QString TEXT_PNG();
QString USER_FONTS();

// Where resources of one kind ("models", "mockup", "text_png") are looked
// for, in order: the shipped folder RES/<kind>, then the download folder
// RES_DL/<kind> (listed once when RES is RES_DL). Folders that do not exist
// are listed too.
QStringList resource_dirs(const QString& kind);
// The model file `name`: in the shipped models folder, else in RES_DL's.
// When neither holds it, the path in RES_DL's models folder, where an
// install puts it.
QString model_file(const QString& name);
// The entries of a resource kind in every folder of resource_dirs, as full
// paths, each folder's entries by name; an entry whose name an earlier
// folder already holds (in any letter case) is left out. `suffix` (such as
// ".png", matched without regard to case) keeps only files ending so; empty
// keeps every entry but those starting with a dot.
QStringList resource_entries(const QString& kind, const QString& suffix = {});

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
// folder is created when missing. Failure throws std::ios_base::failure whose
// text is a finished sentence naming the file, its folder and the reason
// ("Không ghi được “a.json” vào thư mục “/x”: ổ đĩa đã đầy."); no temporary
// file is left behind.
// The new file keeps the permission bits of the one it replaces (0666 less
// the umask when there is none); a `mode` of 0 or more is given to the
// temporary file before anything is written and stays, also over a file with
// wider bits.
// Permission bits for a file that takes the place of `replaced`: those of the
// regular file there, else 0666 less the process's umask. The umask is read,
// never set (setting it back races with threads creating files).
unsigned replacing_mode(const QString& replaced);
void atomic_write_text(const QString& path, const std::string& utf8, int mode = -1);
void atomic_write_text(const QString& path, const QString& text, int mode = -1);
// The same for binary content.
void atomic_write_bytes(const QString& path, const QByteArray& data, int mode = -1);
// Removes what earlier writes of `path` left when they were cut off (a kill,
// a power cut): its own hidden temporary files ".<name>.tmp" followed by
// the six letters or digits of mkstemp, once they are older than ten
// minutes, regular files of this user only. Nothing else is touched. The
// writers call it before each write; a folder is listed once per process.
void remove_stale_temporaries(const QString& path);

// Absolute path of the program `name` in the absolute entries of PATH
// (relative entries are skipped), looked up on every call; empty when there
// is none.
QString find_program(const QString& name);

// ---- font catalogue ----
// Every font file (".ttf", ".otf", ".ttc", ".otc") in USER_FONTS and in the
// system's font folders ($ORVAN_FONT_DIRS, a ':'-separated list, else the
// folders Qt reports: ~/.fonts, ~/.local/share/fonts, /usr/local/share/fonts,
// /usr/share/fonts, and Debian's TeX Gyre folder), sub-folders included.
// Facts that need the file opened (group, Vietnamese coverage) are kept per
// path, size and modification time in USER_DIR/font_index.json, so only new
// or changed files are opened. The catalogue is read again only when one of
// its folders changed. Every function here is safe to call from any thread
// once the QGuiApplication exists; none throws.

// Suffixes of the font files listed (lower case, with the dot).
const QStringList& FONT_EXT();

// Group of the fonts the user added.
inline constexpr const char* USER_FONT_GROUP = "Phông của tôi";

struct FontRecord {
  QString path;   // the font file; identifies the font everywhere
  QString name;   // file name without suffix ("DejaVuSans-Bold")
  QString group;  // one of font_groups()
  // Draws every Vietnamese letter with its marks; false also for a file
  // that does not open as a font.
  std::optional<bool> vn;
};

// The catalogue in display order: USER_FONT_GROUP first, then by group in
// font_groups() order, by name (natural order) within a group. A file that
// does not open is listed in the group "Khác" with vn false.
std::vector<FontRecord> font_catalog();

// Names of the groups that hold at least one font, in display order.
QStringList font_groups();

// Font name -> font file, in catalogue order; a name listed twice keeps its
// first file (the user's own copy before the system's). Then the names of the
// Windows fonts the designs ask for ("georgia", "timesbd", "segoeui",
// "segoesc", "UTM Scriptina KT"…) that no catalogue font carries (letter case
// ignored), each with an installed face of the same kind that draws every
// Vietnamese letter; a name with no such face is left out. These names are
// not catalogue records: font_catalog() lists the faces under their own names.
std::vector<std::pair<QString, QString>> list_fonts();

// The installed font file for `font`: a catalogue path itself, else the
// catalogue font named like it (exactly, else ignoring letter case), where a
// path (also a Windows one, "C:\Windows\Fonts\georgia.ttf") is taken
// by its file name without the font suffix. Nothing when none matches; the
// Windows names that list_fonts() answers are not matched here.
std::optional<QString> find_font(const QString& font);

// The first of `names` that is installed: a catalogue font (find_font), else
// one of Debian's TeX Gyre fonts by file name without ".otf" (also when
// $ORVAN_FONT_DIRS leaves their folder out). Nothing when none is.
std::optional<QString> first_installed_font(const QStringList& names);

// A fallback font file, bold or regular, that draws every Vietnamese letter:
// Noto Sans, else DejaVu Sans, else the other weight of those, else the
// first catalogue font with full Vietnamese coverage, else any font that
// opens. Empty when the catalogue has no usable font.
QString default_font(bool bold);

// Copies each chosen font file into USER_FONTS under its own file name (the
// folder part of the chosen path never counts), "_1", "_2"… added when the
// name is taken; an existing file is never replaced. Files without a font
// suffix, already inside USER_FONTS, or that do not open as a font are not
// kept. Returns the number of fonts added.
int add_user_fonts(const QStringList& files);

}  // namespace paths
