// The font catalogue of the path service: finding, naming, grouping and
// checking font files, and storing the fonts the user adds.
#include "support/fontfiles.h"
#include "support/jsonio.h"
#include "support/paths.h"
#include "support/safefs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <ios>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace paths {
namespace {

// Display order of the groups; the user's own fonts come first.
const QStringList& GROUP_ORDER() {
  // The position in this list is the sort key in read_folders. A group left out would get index -1
  // and sort before the user's fonts, font_groups would not report it, and read_index would reject
  // its entries.
  static const QStringList g = {USER_FONT_GROUP, "Không chân", "Có chân", "Viết tay", "Trang trí",
                                "Đơn cách", "Ký hiệu", "Khác"};
  return g;
}
const QString SANS = "Không chân", SERIF = "Có chân", SCRIPT = "Viết tay", DECOR = "Trang trí",
              MONO = "Đơn cách", SYMBOL = "Ký hiệu", OTHER = "Khác";

// read_index ignores a file with another number, so groups worked out under older rules are not
// reused and the fonts are opened again.
constexpr int INDEX_VERSION = 3;  // raised whenever the grouping rules change

// Debian's TeX Gyre faces lie outside the usual font folders.
const QString& TEXGYRE_DIR() {
  static const QString d = QStringLiteral("/usr/share/texmf/fonts/opentype/public/tex-gyre");
  return d;
}

// Windows fonts the designs ask for by name, answered by Linux faces of the
// same kind: the first of `faces` (file names without suffix) that is in the
// catalogue and draws every Vietnamese letter.
struct Alias {
  QStringList names;
  // The order is the preference: a later face is used only if the earlier ones are absent or lack
  // Vietnamese letters.
  QStringList faces;
};

const std::vector<Alias>& ALIASES() {
  static const std::vector<Alias> a = {
      {{"georgia"}, {"CharisSIL-Regular", "NotoSerif-Regular", "texgyreschola-regular"}},
      {{"georgiab"}, {"CharisSIL-Bold", "NotoSerif-Bold", "texgyreschola-bold"}},
      {{"times", "UTM Times", "VTIMESN"}, {"LiberationSerif-Regular", "texgyretermes-regular"}},
      {{"timesbd", "UTMTimesBold"}, {"LiberationSerif-Bold", "texgyretermes-bold"}},
      {{"arial"}, {"LiberationSans-Regular", "texgyreheros-regular"}},
      {{"arialbd"}, {"LiberationSans-Bold", "texgyreheros-bold"}},
      {{"segoeui", "Segoe UI"}, {"OpenSans-Regular", "NotoSans-Regular"}},
      {{"segoeuib"}, {"OpenSans-Bold", "NotoSans-Bold"}},
      {{"segoeuil"}, {"OpenSans-Light", "OpenSans-Regular", "NotoSans-Regular"}},
      {{"segoesc", "UTM Scriptina KT", "SVN-Aaron Script", "UTM Silk Script", "BucklaneScript"},
       {"texgyrechorus-mediumitalic"}},
  };
  return a;
}

// Every Vietnamese letter with a mark, lower and upper case (precomposed).
const QString& VIETNAMESE() {
  static const QString s = [] {
    // The letters must stay precomposed and fit one QChar, because probe asks the font about one
    // QChar at a time.
    const QString lower = QString::fromUtf8(
        "àáảãạăằắẳẵặâầấẩẫậèéẻẽẹêềếểễệìíỉĩịòóỏõọôồốổỗộơờớởỡợùúủũụưừứửữựỳýỷỹỵđ");
    return lower + lower.toUpper();
  }();
  return s;
}

// Tells whether a file changed since it was last opened. The default size of -1 matches no real
// file, so an entry without a size is always probed again.
struct Stamp {
  qint64 size = -1, mtime = 0;
  bool operator==(const Stamp&) const = default;
};

// What opening a file tells: its group (system fonts) and coverage.
struct Facts {
  Stamp stamp;
  QString group;
  bool vn = false;
  // False when Qt could not open the file; such a font stays in the catalogue but is passed over
  // by aliases and default_font.
  bool ok = false;
};

// Reading past the end gives 0. The cast matters where char is signed, since a byte of 0xFF would
// otherwise become -1.
quint8 byte_at(const QByteArray& t, qsizetype i) { return i < t.size() ? static_cast<quint8>(t[i]) : 0; }

// Group from the OS/2 family class and PANOSE, the 'post' fixed-pitch flag,
// then words of the family name.
QString group_of(const QRawFont& raw) {
  // A missing table comes back empty and its fields then count as 0. The tests below run from the
  // most specific kind to the vaguest hint and the first match wins, so a fixed-pitch symbol font
  // is a symbol font, and reordering them changes groups.
  const QByteArray os2 = raw.fontTable("OS/2");
  const QByteArray post = raw.fontTable("post");
  const QString fam = raw.familyName();
  // A word of the name starting with one of `words` ("Scriptina" is a
  // script, "Inscriptional" is not).
  auto named = [&](std::initializer_list<const char*> words) {
    for (const char* w : words) {
      const QRegularExpression re(QString("\\b") + QLatin1String(w), QRegularExpression::CaseInsensitiveOption);
      if (fam.contains(re)) return true;
    }
    return false;
  };
  // The flag is a 32-bit number at offset 12; any nonzero byte means fixed pitch, so the byte
  // order need not be handled.
  const bool fixed = post.size() >= 16 && (byte_at(post, 12) | byte_at(post, 13) | byte_at(post, 14) | byte_at(post, 15));
  // The class is the high byte of a two-byte field, the low byte being the subclass. PANOSE fills
  // the ten bytes 32 to 41, hence the size test of 41 below.
  const int cls = os2.size() > 31 ? byte_at(os2, 30) : 0;
  const int pan_family = os2.size() > 41 ? byte_at(os2, 32) : 0;
  const int pan_serif = os2.size() > 41 ? byte_at(os2, 33) : 0;
  const int pan_prop = os2.size() > 41 ? byte_at(os2, 35) : 0;
  if (named({"Symbol", "Emoji", "Math", "Music", "Dingbat", "Wingding", "Icon"}) || cls == 12 || pan_family == 5) return SYMBOL;
  if (fixed || named({"Mono", "Code", "Console"}) || (pan_family == 2 && pan_prop == 9)) return MONO;
  if (cls == 10 || pan_family == 3 || named({"Script", "Hand", "Brush", "Calligraph"})) return SCRIPT;
  if (cls == 9 || pan_family == 4) return DECOR;
  // A class stated in the file outranks the words of the name tested further down, so class 8
  // gives this group even for a family called "Serif".
  if (cls == 8) return SANS;
  if ((cls >= 1 && cls <= 5) || cls == 7) return SERIF;
  // Families whose files tell no class: the TeX Gyre faces and Charis SIL,
  // which answer Windows font names.
  static const QHash<QString, QString> known = {
      {"TeX Gyre Chorus", SCRIPT}, {"TeX Gyre Termes", SERIF},   {"TeX Gyre Pagella", SERIF},
      {"TeX Gyre Schola", SERIF},  {"TeX Gyre Bonum", SERIF},    {"Charis SIL", SERIF},
      {"TeX Gyre Heros", SANS},    {"TeX Gyre Heros Cn", SANS},  {"TeX Gyre Adventor", SANS}};
  if (auto k = known.constFind(fam); k != known.constEnd()) return *k;
  // Sans is tested before Serif so that a family named "Sans Serif" lands here.
  if (named({"Sans", "Grotesk", "Gothic"})) return SANS;
  if (named({"Serif", "Roman", "Times"})) return SERIF;
  // Last resort when neither class nor name helped. PANOSE serif values 0 and 1 fit neither range
  // and fall through to OTHER.
  if (pan_family == 2 && pan_serif >= 11 && pan_serif <= 15) return SANS;
  if (pan_family == 2 && pan_serif >= 2 && pan_serif <= 10) return SERIF;
  return OTHER;
}

Facts probe(const QString& path, const Stamp& stamp) {
  Facts f;
  f.stamp = stamp;
  f.group = OTHER;
  const QRawFont raw(path, 12);
  // The failure is returned with its stamp, so it is remembered like any result and a broken file
  // is not reopened until its size or time changes.
  if (!raw.isValid()) return f;
  f.ok = true;
  f.group = group_of(raw);
  // One missing letter is enough to make this false.
  f.vn = std::all_of(VIETNAMESE().begin(), VIETNAMESE().end(),
                     [&](QChar c) { return raw.supportsCharacter(c); });
  return f;
}

// Pairs the record handed to callers with the flag that stays inside this file.
struct Item {
  FontRecord rec;
  bool ok = false;
};

// One reading of the folders: the fonts and what tells that it is still current.
struct Catalog {
  QStringList roots;
  // Missing roots are kept too, so that still_current notices when one appears.
  std::vector<std::pair<QString, qint64>> dirs;  // every folder read, with its mtime (-1: missing)
  std::vector<Item> items;
  std::vector<std::pair<QString, QString>> aliases;  // Windows name -> the face answering it
};

// Nanoseconds, so that a change right after a reading is still seen.
qint64 dir_mtime(const QString& dir) {
  struct stat st;
  // A path that is missing or no directory gives -1, which equals the value recorded for it
  // earlier as long as that does not change.
  if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  return static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

QStringList system_roots() {
  QStringList roots;
  // When set and not empty, the variable replaces the standard folders entirely; its entries are
  // separated by colons.
  if (const char* env = std::getenv("ORVAN_FONT_DIRS"); env && *env) {
    roots = QString::fromUtf8(env).split(':', Qt::SkipEmptyParts);
  } else {
    roots = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
    for (const QString& d :
         {QStringLiteral("/usr/local/share/fonts"), QStringLiteral("/usr/share/fonts"), TEXGYRE_DIR()})
      if (!roots.contains(d)) roots << d;
  }
  // Cleaning makes "/a/fonts/" and "/a/fonts" equal, which the duplicate tests here and in
  // all_roots depend on.
  for (QString& r : roots) r = QDir::cleanPath(r);
  roots.removeDuplicates();
  return roots;
}

// First user fonts, then the system's; the user folder is never read twice.
QStringList all_roots() {
  // The user's folder must stay first: read_folders takes the first root as the user's, and the
  // first path to a file is the one kept.
  QStringList roots = {QDir::cleanPath(USER_FONTS())};
  for (const QString& r : system_roots())
    if (!roots.contains(r)) roots << r;
  return roots;
}

bool still_current(const Catalog& c) {
  // Comparing the roots catches a changed environment variable or user folder. After that each
  // folder costs one stat call and no font is opened.
  if (c.roots != all_roots()) return false;
  return std::all_of(c.dirs.begin(), c.dirs.end(), [](const auto& d) { return dir_mtime(d.first) == d.second; });
}

// ---- shared state ----

std::mutex state_mutex;                  // guards `current` and `facts`
// Readers hold their own pointer to an unchanging catalogue, so replacing this one never disturbs
// a lookup under way.
std::shared_ptr<const Catalog> current;  // null until the first reading
QHash<QString, Facts> facts;             // path -> facts, also for files seen earlier
// Also read and set under state_mutex; makes read_index run once per process.
bool index_read = false;
// Taken before state_mutex, never while holding it. Keeping that order prevents a deadlock.
std::mutex fill_mutex;                   // one reading of the folders at a time (held while opening files)

QString index_file() { return USER_DIR() + "/font_index.json"; }

void read_index() {
  // The file is read and parsed before state_mutex is taken, so threads asking for the current
  // catalogue do not wait on the disk.
  const jsonio::Json j = jsonio::read_object(index_file());
  if (jsonio::get_int(j, "version", 0) != INDEX_VERSION) return;
  auto it = j.find("fonts");
  if (it == j.end() || !it->is_object()) return;
  std::lock_guard<std::mutex> lock(state_mutex);
  for (auto f = it->begin(); f != it->end(); ++f) {
    const jsonio::Json& v = f.value();
    if (!v.is_object()) continue;
    Facts x;
    x.stamp = {jsonio::get_int(v, "size", -1), jsonio::get_int(v, "mtime", 0)};
    x.group = jsonio::get_str(v, "group", OTHER);
    x.vn = jsonio::get_bool(v, "vn");
    x.ok = jsonio::get_bool(v, "ok");
    // An entry with an unknown group is dropped, and its font is simply probed again.
    if (!GROUP_ORDER().contains(x.group)) continue;
    facts.insert(QString::fromStdString(f.key()), x);
  }
}

void write_index(const std::vector<std::pair<QString, Facts>>& seen) {
  jsonio::ObjectBuilder fonts;
  // Only the files met in this reading are written, so fonts that were deleted leave the index
  // although `facts` still holds them.
  for (const auto& [path, f] : seen)
    fonts.set(path.toStdString(), jsonio::Json{{"size", f.stamp.size}, {"mtime", f.stamp.mtime},
                                               {"group", f.group.toStdString()}, {"vn", f.vn}, {"ok", f.ok}});
  jsonio::Json j = jsonio::Json::object();
  j["version"] = INDEX_VERSION;
  j["fonts"] = fonts.take();
  try {
    jsonio::write_line(index_file(), j);
  } catch (const std::ios_base::failure&) {
    // Only a cache: the files are opened again next time.
  }
}

// The Windows names no catalogue font carries (letter case ignored), each
// with the file of its first usable face.
std::vector<std::pair<QString, QString>> answer_aliases(const std::vector<Item>& items) {
  QSet<QString> carried;
  for (const Item& i : items) carried.insert(i.rec.name.toLower());
  auto face = [&](const QStringList& faces) -> QString {
    // Faces form the outer loop, so the preference order of the alias decides and not the order of
    // the catalogue.
    for (const QString& want : faces)
      for (const Item& i : items)
        if (i.ok && i.rec.vn == true && i.rec.name.compare(want, Qt::CaseInsensitive) == 0) return i.rec.path;
    return {};
  };
  std::vector<std::pair<QString, QString>> out;
  for (const Alias& a : ALIASES()) {
    const QString file = face(a.faces);
    if (file.isEmpty()) continue;
    // A real font keeps its name. If "times" is installed, just "UTM Times" and "VTIMESN" get the
    // substitute face; if none of the three is, all of them share it.
    for (const QString& n : a.names)
      if (!carried.contains(n.toLower())) out.emplace_back(n, file);
  }
  return out;
}

std::shared_ptr<const Catalog> read_folders() {
  bool first = false;
  {
    // Testing and setting the flag under one lock lets a single caller see first as true.
    std::lock_guard<std::mutex> lock(state_mutex);
    first = !index_read;
    index_read = true;
  }
  if (first) read_index();
  auto c = std::make_shared<Catalog>();
  c->roots = all_roots();
  const QString user_root = c->roots.first();
  QSet<QString> seen_files;
  std::vector<std::pair<QString, Facts>> seen;
  bool probed = false;
  for (const QString& root : c->roots) {
    const bool user = root == user_root;
    QStringList dirs = {root};
    if (QFileInfo(root).isDir()) {
      QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
      while (it.hasNext()) dirs << it.next();
    }
    for (const QString& dir : dirs) {
      // The time is taken before the files are listed. A file added during the listing then leaves
      // an older time on record, and the next still_current asks for a new reading; the other
      // order could miss it.
      c->dirs.emplace_back(dir, dir_mtime(dir));
      // Subfolders of the user's folder that lie under a system root are skipped, having been read
      // already. The user's folder itself does not match the prefix with "/", but its files are
      // caught by seen_files below.
      if (!user && QDir::cleanPath(dir).startsWith(user_root + "/")) continue;
      const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
      for (const QFileInfo& fi : files) {
        if (fi.fileName().startsWith('.') || !FONT_EXT().contains(suffix_of(fi.fileName()))) continue;
        // Resolving links makes two paths to one file count once, with the first path found kept.
        // A broken link gives an empty string and is skipped.
        const QString canon = fi.canonicalFilePath();
        if (canon.isEmpty() || seen_files.contains(canon)) continue;
        seen_files.insert(canon);
        const QString path = fi.absoluteFilePath();
        const Stamp stamp{fi.size(), fi.lastModified().toMSecsSinceEpoch()};
        Facts f;
        bool known = false;
        {
          // The lock covers just the lookup. Opening a font is slow, so probe runs without it and
          // other threads can still fetch the current catalogue.
          std::lock_guard<std::mutex> lock(state_mutex);
          auto k = facts.constFind(path);
          if (k != facts.constEnd() && k->stamp == stamp) {
            f = *k;
            known = true;
          }
        }
        if (!known) {
          f = probe(path, stamp);
          probed = true;
          std::lock_guard<std::mutex> lock(state_mutex);
          facts.insert(path, f);
        }
        seen.emplace_back(path, f);
        Item item;
        item.ok = f.ok;
        item.rec.path = path;
        // Only the last suffix is removed: "OpenSans-Regular.ttf" is listed as "OpenSans-Regular",
        // and "A.b.ttf" as "A.b".
        item.rec.name = fi.completeBaseName();
        // The group read from the file stays in `facts`; being a user font overrides it only in
        // this record.
        item.rec.group = user ? QString(USER_FONT_GROUP) : f.group;
        item.rec.vn = f.ok && f.vn;
        c->items.push_back(std::move(item));
      }
    }
  }
  // This order also settles lookups: of several fonts with one name, the first here wins, so a
  // user font beats a system font. The path breaks remaining ties and keeps the result the same
  // from run to run.
  std::stable_sort(c->items.begin(), c->items.end(), [](const Item& a, const Item& b) {
    const qsizetype ga = GROUP_ORDER().indexOf(a.rec.group), gb = GROUP_ORDER().indexOf(b.rec.group);
    if (ga != gb) return ga < gb;
    if (a.rec.name != b.rec.name) return natural_less(a.rec.name, b.rec.name);
    return a.rec.path < b.rec.path;
  });
  // If no file had to be opened, the index is left alone, even when fonts have disappeared.
  if (probed) write_index(seen);
  // Runs after the sort, so that among files with the same name the alias takes the one other
  // lookups would find.
  c->aliases = answer_aliases(c->items);
  return c;
}

std::shared_ptr<const Catalog> catalog() {
  std::shared_ptr<const Catalog> c;
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    c = current;
  }
  // The check runs outside state_mutex because it touches the disk; the pointer held in c keeps
  // the catalogue alive meanwhile.
  if (c && still_current(*c)) return c;
  std::lock_guard<std::mutex> fill(fill_mutex);
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    c = current;
  }
  if (c && still_current(*c)) return c;  // another thread read the folders meanwhile
  c = read_folders();
  // fill_mutex is still held here, so a thread waiting for it finds the new catalogue at its
  // second check instead of reading the folders again.
  std::lock_guard<std::mutex> lock(state_mutex);
  current = c;
  return c;
}

void forget_catalog() {
  std::lock_guard<std::mutex> lock(state_mutex);
  // `facts` is kept, so the next reading opens just new or changed files. Callers still holding
  // the old catalogue are unaffected.
  current.reset();
}

}  // namespace

const QStringList& FONT_EXT() {
  static const QStringList ext = {".ttf", ".otf", ".ttc", ".otc"};
  return ext;
}

std::vector<FontRecord> font_catalog() {
  const auto c = catalog();
  std::vector<FontRecord> out;
  out.reserve(c->items.size());
  // Fonts that could not be opened are included, with vn false.
  for (const Item& i : c->items) out.push_back(i.rec);
  return out;
}

QStringList font_groups() {
  const auto c = catalog();
  QStringList out;
  for (const QString& g : GROUP_ORDER())
    if (std::any_of(c->items.begin(), c->items.end(), [&](const Item& i) { return i.rec.group == g; })) out << g;
  return out;
}

std::vector<std::pair<QString, QString>> list_fonts() {
  const auto c = catalog();
  std::vector<std::pair<QString, QString>> out;
  QSet<QString> names;
  for (const Item& i : c->items) {
    // The first font of a name in catalogue order is listed and later ones are left out. This test
    // is case-sensitive, so names differing in case both appear.
    if (names.contains(i.rec.name)) continue;
    names.insert(i.rec.name);
    out.emplace_back(i.rec.name, i.rec.path);
  }
  // Substitutes come last and use names that no catalogue font carries, so they cannot hide a real
  // font.
  out.insert(out.end(), c->aliases.begin(), c->aliases.end());
  return out;
}

std::optional<QString> find_font(const QString& font) {
  const QString t = font.trimmed();
  if (t.isEmpty()) return std::nullopt;
  const auto c = catalog();
  // A full path is tried first, then the exact name, then the name without regard to case. Aliases
  // are not consulted, so "georgia" is found here only if a font of that name is installed.
  for (const Item& i : c->items)
    if (i.rec.path == t) return i.rec.path;
  // Either kind of slash ends the folder part; without one, lastIndexOf gives -1 and the whole
  // text is kept. A stored "/old/Lora.ttf" is thus still found as "Lora" after the file has moved.
  QString name = t.mid(std::max(t.lastIndexOf('/'), t.lastIndexOf('\\')) + 1);
  if (FONT_EXT().contains(suffix_of(name))) name = safefs::stem_of(name);
  if (name.isEmpty()) return std::nullopt;
  for (const Item& i : c->items)
    if (i.rec.name == name) return i.rec.path;
  for (const Item& i : c->items)
    if (i.rec.name.compare(name, Qt::CaseInsensitive) == 0) return i.rec.path;
  return std::nullopt;
}

std::optional<QString> first_installed_font(const QStringList& names) {
  for (const QString& n : names) {
    if (auto found = find_font(n)) return found;
    // Looks on the disk directly, so these faces are found even when ORVAN_FONT_DIRS leaves their
    // folder out. Names with "/" are refused to keep the lookup inside that folder.
    const QString gyre = TEXGYRE_DIR() + '/' + n.trimmed() + ".otf";
    if (!n.trimmed().isEmpty() && !n.contains('/') && QFileInfo(gyre).isFile()) return gyre;
  }
  return std::nullopt;
}

QString default_font(bool bold) {
  const auto c = catalog();
  const QStringList regular = {"NotoSans-Regular.ttf", "DejaVuSans.ttf"};
  const QStringList heavy = {"NotoSans-Bold.ttf", "DejaVuSans-Bold.ttf"};
  // A bold request accepts the regular files of this list before any other font. Failing all four,
  // the first font with Vietnamese letters is taken, then the first that opens, then an empty
  // string.
  QStringList wanted = bold ? heavy + regular : regular + heavy;
  for (const QString& w : wanted)
    for (const Item& i : c->items)
      if (i.ok && i.rec.vn == true && QFileInfo(i.rec.path).fileName().compare(w, Qt::CaseInsensitive) == 0)
        return i.rec.path;
  for (const Item& i : c->items)
    if (i.ok && i.rec.vn == true) return i.rec.path;
  for (const Item& i : c->items)
    if (i.ok) return i.rec.path;
  return {};
}

int add_user_fonts(const QStringList& files) {
  const QString dir = QDir::cleanPath(USER_FONTS());
  QDir().mkpath(dir);
  // Must follow mkpath, since the canonical path of a folder that does not exist is empty and the
  // comparison below would not recognise the user's folder.
  const QString dir_canon = QFileInfo(dir).canonicalFilePath();
  int added = 0;
  for (const QString& src : files) {
    const QFileInfo fi(src);
    const QString base = fi.fileName();
    if (!fi.isFile() || base.isEmpty() || base.startsWith('.') || !FONT_EXT().contains(suffix_of(base))) continue;
    if (fi.canonicalPath() == dir_canon) continue;  // already one of the user's fonts
    QString copy;
    try {
      // The path returned is used from here on, not the one requested, so that the check and the
      // removal concern the file really written.
      copy = safefs::copy_free(src, dir + "/" + base);
    } catch (const safefs::Error&) {
      continue;
    }
    if (!fontfiles::loads(copy)) {
      QFile::remove(copy);  // made by us just now
      continue;
    }
    ++added;
  }
  // Dropping the catalogue makes the next call read the folders anew without relying on folder
  // times. Files that were skipped show only as a lower count.
  forget_catalog();
  return added;
}

}  // namespace paths
