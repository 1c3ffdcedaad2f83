/*
 * Turns a kind, style and key into a PNG named by a hash of its inputs, and reads back what such a
 * file records. save_png and prepare both get the name from file_for and call write only when no
 * file of that name exists; write renders, adds the text chunks, encodes in memory and then stores
 * the bytes. prepare runs write on pool threads, so the thumbnail cache sits behind a mutex.
 * thumbnail looks there first and loads the file otherwise.
 */
#include "blocks/blocks.h"

#include "blocks/artwork.h"
#include "blocks/pngtext.h"
#include "render/render.h"
#include "support/paths.h"
#include "support/usererror.h"
#include "support/userfile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QHash>
#include <QThreadPool>

#include <algorithm>

#include <ios>
#include <mutex>

namespace blocks {

namespace {

// Raised whenever the drawings change, so new looks get new file names and
// placed blocks keep theirs. ("2": the files record their kind and key.)
constexpr const char* ARTWORK_VERSION = "2";
// Used both to cut the hash in file_for and to match names in block_kind; with another value,
// block files already placed in albums are no longer recognised.
constexpr int HASH_DIGITS = 20;

const QString DIR_NAME = QStringLiteral("khoi");

// PNG text chunks of a block file: what it was drawn with. The key is
// percent-encoded UTF-8, as Qt's reader parses chunk texts by spaces,
// colons and blank lines.
const QString KIND_CHUNK = QStringLiteral("OrvanBlockKind");
const QString KEY_CHUNK = QStringLiteral("OrvanBlockKey");

// The position in the list chooses the drawing, so reordering a style list changes what a name
// draws. An unknown kind shows up here as an empty list.
int style_index(const QString& kind, const QString& style) {
  const QStringList& list = styles_of(kind);
  if (list.isEmpty()) throw UserError(QStringLiteral("Không có loại khối “%1”.").arg(kind));
  const qsizetype i = list.indexOf(style);
  if (i < 0) throw UserError(QStringLiteral("Không có kiểu khối “%1”.").arg(style));
  return static_cast<int>(i);
}

QDate iso_date(const QString& text) { return QDate::fromString(text.trimmed(), Qt::ISODate); }

// Equal colours get one spelling, two lower-case digits per channel, so they hash alike; 10
// becomes "0a".
QString hex_of(const render::Rgb& c) {
  return QStringLiteral("#%1%2%3")
      .arg(c.r, 2, 16, QChar('0'))
      .arg(c.g, 2, 16, QChar('0'))
      .arg(c.b, 2, 16, QChar('0'));
}

}  // namespace

const QStringList& COUPLE_STYLES() {
  static const QStringList s = {"Cổ điển", "Một dòng", "Lễ thành hôn", "Chữ lồng", "Mãi bên nhau"};
  return s;
}

const QStringList& TIME_STYLES() {
  static const QStringList s = {"Lịch trang", "Ngày chung đôi", "Trang trọng", "Tối giản", "Save the date"};
  return s;
}

const QStringList& SIGN_STYLES() {
  static const QStringList s = {"Chữ ký", "Khung đôi", "Huy hiệu", "Dòng kẻ"};
  return s;
}

const QStringList& styles_of(const QString& kind) {
  static const QStringList none;
  if (kind == QLatin1String("cd")) return COUPLE_STYLES();
  if (kind == QLatin1String("tg")) return TIME_STYLES();
  if (kind == QLatin1String("cl")) return SIGN_STYLES();
  return none;
}

QString BLOCK_DIR() {
  const QString dir = paths::USER_DIR() + '/' + DIR_NAME;
  QDir().mkpath(dir);
  return dir;
}

QImage render(const QString& kind, const QString& style, const QString& key, const QString& ink,
              const QString& acc, const QString& sub) {
  const int index = style_index(kind, style);
  const art::Colours colours{render::hex_rgb(ink).color(), render::hex_rgb(acc).color()};
  if (kind == QLatin1String("cd")) {
    // value() gives an empty string for a part the key lacks: "An|Bình" draws without a date, and
    // an empty key draws both placeholder names.
    const QStringList f = key.split('|');
    const QString bride = f.value(0).trimmed(), groom = f.value(1).trimmed();
    const QDate d = iso_date(f.value(2));
    return art::couple(index, bride.isEmpty() ? QStringLiteral("Cô Dâu") : bride,
                       groom.isEmpty() ? QStringLiteral("Chú Rể") : groom,
                       d.isValid() ? std::optional<QDate>(d) : std::nullopt, colours);
  }
  if (kind == QLatin1String("tg")) {
    const QDate d = iso_date(key);
    if (!d.isValid()) throw UserError(QStringLiteral("Ngày “%1” không đọc được (cần dạng năm-tháng-ngày).").arg(key));
    return art::date(index, d, colours);
  }
  const QString name = key.trimmed();
  return art::sign(index, name.isEmpty() ? QStringLiteral("TÊN STUDIO") : name, sub.trimmed(), colours);
}

namespace {

// The block's file name; throws UserError for arguments render refuses early.
QString file_for(const QString& kind, const QString& style, const QString& key, const QString& ink,
                 const QString& acc, const QString& sub) {
  style_index(kind, style);
  const QString ink_hex = hex_of(render::hex_rgb(ink)), acc_hex = hex_of(render::hex_rgb(acc));
  if (kind == QLatin1String("tg") && !iso_date(key).isValid())
    throw UserError(QStringLiteral("Ngày “%1” không đọc được (cần dạng năm-tháng-ngày).").arg(key));

  QCryptographicHash h(QCryptographicHash::Sha256);
  // The separator after each part keeps their borders in the hash: without it "ab", "c" and "a",
  // "bc" would give one name. The key goes in untrimmed, because the file also records it as
  // given.
  for (const QString& part : {QString::fromLatin1(ARTWORK_VERSION), kind, style, key, ink_hex, acc_hex, sub}) {
    h.addData(part.toUtf8());
    h.addData(QByteArrayView("\x1f", 1));
  }
  // The three texts go into one arg call, which fills the places in a single pass, so a percent
  // sign in the folder's path is not taken for a place marker.
  const QString file = QStringLiteral("%1/%2-%3.png")
                           .arg(BLOCK_DIR(), kind, QString::fromLatin1(h.result().toHex().left(HASH_DIGITS)));
  return file;
}

// Thumbnails of block files, by file and box.
struct Thumbs {
  std::mutex lock;
  QHash<QString, QImage> images;
};
Thumbs& thumbs() {
  static Thumbs t;
  return t;
}
constexpr qsizetype THUMBS_MAX = 512;

QString thumb_key(const QString& path, const QSize& box) {
  return QStringLiteral("%1x%2:").arg(box.width()).arg(box.height()) + path;
}

QImage scaled_to(const QImage& img, const QSize& box) {
  return img.isNull() ? QImage() : img.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Empties the whole cache once it holds THUMBS_MAX entries; a dropped thumbnail is loaded again
// from its file. Takes the lock itself, so callers must not hold it.
void keep_thumb(const QString& path, const QSize& box, const QImage& thumb) {
  Thumbs& t = thumbs();
  const std::lock_guard<std::mutex> hold(t.lock);
  if (t.images.size() >= THUMBS_MAX) t.images.clear();
  t.images.insert(thumb_key(path, box), thumb);
}

void write(const QString& file, const QString& kind, const QString& style, const QString& key, const QString& ink,
           const QString& acc, const QString& sub, const QSize& thumb = {}) {
  QImage img = render(kind, style, key, ink, acc, sub);
  img.setText(KIND_CHUNK, kind);
  // Plain ASCII after this: "An|Bình" is stored as "An%7CB%C3%ACnh", and drawn_with turns it back.
  img.setText(KEY_CHUNK, QString::fromLatin1(key.toUtf8().toPercentEncoding()));
  // Encoding into memory first means a failed encode leaves no file behind, which save_png would
  // later take for a finished block.
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!img.save(&buffer, "PNG", 60)) throw UserError(QStringLiteral("Không tạo được ảnh khối “%1”.").arg(style));
  try {
    paths::atomic_write_bytes(file, data);
  } catch (const std::ios_base::failure& e) {
    throw UserError(QString::fromUtf8(e.what()));
  }
  // After the write, so a block that could not be stored leaves no thumbnail. The default QSize is
  // invalid, which skips this for save_png.
  if (thumb.isValid()) keep_thumb(file, thumb, scaled_to(img, thumb));
}

}  // namespace

QString save_png(const QString& kind, const QString& style, const QString& key, const QString& ink,
                 const QString& acc, const QString& sub) {
  const QString file = file_for(kind, style, key, ink, acc, sub);
  if (!QFileInfo(file).isFile()) write(file, kind, style, key, ink, acc, sub);
  return file;
}

void prepare(const std::vector<Request>& requests, const QSize& thumb) {
  std::vector<std::pair<QString, const Request*>> todo;
  for (const Request& r : requests) {
    try {
      const QString file = file_for(r.kind, r.style, r.key, r.ink, r.acc, r.sub);
      // Two equal requests share a name; the second is dropped so that two of these threads never
      // write one file.
      if (!QFileInfo(file).isFile() &&
          std::none_of(todo.begin(), todo.end(), [&](const auto& t) { return t.first == file; }))
        todo.emplace_back(file, &r);
    } catch (const std::exception&) {
      // save_png reports it.
    }
  }
  if (todo.empty()) return;
  QThreadPool pool;
  pool.setMaxThreadCount(std::min<int>(6, static_cast<int>(todo.size())));
  for (const auto& [file, r] : todo) {
    // Copies the name and a pointer into requests; the pointer stays good because waitForDone
    // below holds this function until every task ends.
    pool.start([file = file, r = r, thumb] {
      try {
        write(file, r->kind, r->style, r->key, r->ink, r->acc, r->sub, thumb);
      } catch (...) {
        // save_png tries again and reports it.
      }
    });
  }
  pool.waitForDone();
}

QImage thumbnail(const QString& path, const QSize& box) {
  if (is_block(path)) {
    Thumbs& t = thumbs();
    const std::lock_guard<std::mutex> hold(t.lock);
    const auto it = t.images.constFind(thumb_key(path, box));
    if (it != t.images.constEnd()) return *it;
  }
  const QImage img = userfile::is_regular(path) ? scaled_to(QImage(path), box) : QImage();
  // Null images are not kept, so a file that fails now is tried again next time.
  if (is_block(path) && !img.isNull()) keep_thumb(path, box, img);
  return img;
}

std::optional<Drawn> drawn_with(const QString& path) {
  const QByteArray kind_chunk = KIND_CHUNK.toLatin1(), key_chunk = KEY_CHUNK.toLatin1();
  const QHash<QByteArray, QString> texts = pngtext::read(path, {kind_chunk, key_chunk});
  const QString kind = texts.value(kind_chunk);
  if (styles_of(kind).isEmpty()) return std::nullopt;
  const auto key = texts.constFind(key_chunk);
  if (key == texts.constEnd()) return std::nullopt;
  return Drawn{kind, QString::fromUtf8(QByteArray::fromPercentEncoding(key->toLatin1()))};
}

// Judges the text of the path alone and never touches the disk, so a deleted block file still has
// a kind.
std::optional<QString> block_kind(const QString& path) {
  static const QRegularExpression form(QStringLiteral("^(cd|tg|cl)-[0-9a-f]{%1}\\.png$").arg(HASH_DIGITS));
  const QString p = QString(path).replace('\\', '/');
  const qsizetype slash = p.lastIndexOf('/');
  if (slash < 0) return std::nullopt;
  const QRegularExpressionMatch m = form.match(p.mid(slash + 1));
  if (!m.hasMatch()) return std::nullopt;
  const QString folder = p.left(slash);
  // Without a second slash lastIndexOf gives -1 and the whole folder text is compared, so a
  // relative "khoi/" path counts too.
  if (folder.mid(folder.lastIndexOf('/') + 1) != DIR_NAME) return std::nullopt;
  return m.captured(1);
}

}  // namespace blocks
