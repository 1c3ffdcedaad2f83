#include "blocks/blocks.h"
#include "blocks/sheet.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRawFont>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString VIETNAMESE_LETTERS = [] {
  const QString lower = QString::fromUtf8("àáảãạăằắẳẵặâầấẩẫậèéẻẽẹêềếểễệìíỉĩịòóỏõọôồốổỗộơờớởỡợùúủũụưừứửữựỳýỷỹỵđ");
  return lower + lower.toUpper();
}();

QByteArray digest(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Pixels of the image that are mostly opaque.
int inked(const QImage& img) {
  int n = 0;
  const QImage a = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < a.height(); y += 2)
    for (int x = 0; x < a.width(); x += 2) n += qAlpha(a.pixel(x, y)) > 200;
  return n;
}

}  // namespace

TEST(Blocks, StyleListsHaveDistinctFirstWords) {
  for (const QString kind : {"cd", "tg", "cl"}) {
    const QStringList& styles = blocks::styles_of(kind);
    ASSERT_GE(styles.size(), 4) << kind.toStdString();
    QStringList first;
    for (const QString& s : styles) first << s.section(' ', 0, 0);
    first.removeDuplicates();
    EXPECT_EQ(first.size(), styles.size()) << kind.toStdString();
  }
  EXPECT_TRUE(blocks::styles_of("xx").isEmpty());
}

TEST(Blocks, EveryFaceDrawsEveryVietnameseLetter) {
  using blocks::kit::Face;
  for (const Face f : {Face::Script, Face::Serif, Face::Italic, Face::Sans}) {
    const QRawFont raw = QRawFont::fromFont(blocks::kit::face(f, 40));
    ASSERT_TRUE(raw.isValid());
    for (const QChar c : VIETNAMESE_LETTERS)
      EXPECT_TRUE(raw.supportsCharacter(c)) << raw.familyName().toStdString() << " " << QString(c).toStdString();
  }
}

TEST(Blocks, SavePngDrawsEveryStyleOfEveryKind) {
  struct Case {
    QString kind, key, sub;
  };
  const Case cases[] = {
      {"cd", "Nguyễn Thị Mỹ Hạnh|Trần Đức Thắng|2025-10-18", ""},
      {"cd", "Mai Linh|Khánh Duy|", ""},  // no date
      {"cd", "||", ""},                   // placeholders
      {"tg", "2025-10-18", ""},
      {"cl", "Ảnh Cưới Hoàng Gia", ""},
      {"cl", "Ánh Dương Studio", "PHIM CƯỚI · ẢNH CƯỚI"},
      {"cl", "", ""},
  };
  for (const Case& c : cases) {
    for (const QString& style : blocks::styles_of(c.kind)) {
      const std::string what = (c.kind + " " + style + " " + c.key).toStdString();
      const QString path = blocks::save_png(c.kind, style, c.key, "#222222", "#c62828", c.sub);
      EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(blocks::BLOCK_DIR()).absolutePath()) << what;
      EXPECT_TRUE(QString(path).replace('\\', '/').contains("khoi")) << what;
      EXPECT_EQ(blocks::block_kind(path), c.kind) << what;
      const QImage img(path);
      ASSERT_FALSE(img.isNull()) << what;
      EXPECT_TRUE(img.hasAlphaChannel()) << what;
      EXPECT_GT(img.width(), 300) << what;
      EXPECT_GT(inked(img), 500) << what;
      EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << what;  // transparent ground
    }
  }
}

TEST(Blocks, AFileRecordsTheKindAndKeyItWasDrawnWith) {
  struct Case {
    QString kind, key, sub;
  };
  const Case cases[] = {
      {"cd", "Thu Hương|Đức Mạnh|2027-02-14", ""},
      {"cd", "Cô Dâu|Chú Rể|", ""},
      {"tg", "2027-02-15", ""},
      {"cl", "Ảnh Cưới Hoàng Gia", "PHIM CƯỚI"},
      {"cl", "Studio:  Ánh\n\nDương %41", ""},  // kept to the character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.toStdString());
    // Drawn by save_png itself, and by prepare on its threads.
    const QString style = blocks::styles_of(c.kind)[1];
    const QString direct = blocks::save_png(c.kind, blocks::styles_of(c.kind)[0], c.key, "#222222", "#c62828", c.sub);
    blocks::prepare({{c.kind, style, c.key, "#f5f5f5", "#e5484d", c.sub}}, QSize(165, 110));
    const QString prepared = blocks::save_png(c.kind, style, c.key, "#f5f5f5", "#e5484d", c.sub);
    for (const QString& path : {direct, prepared}) {
      const std::optional<blocks::Drawn> d = blocks::drawn_with(path);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->kind, c.kind);
      EXPECT_EQ(d->key, c.key);
    }
  }
  // Files that record nothing: an older block, another picture, no file.
  fixtures::TempDir dir;
  QImage plain(40, 20, QImage::Format_ARGB32);
  plain.fill(Qt::transparent);
  ASSERT_TRUE(plain.save(dir.file("cd-0123456789abcdef0123.png")));
  EXPECT_FALSE(blocks::drawn_with(dir.file("cd-0123456789abcdef0123.png")));
  fixtures::write_all(dir.file("broken.png"), "not a png");
  EXPECT_FALSE(blocks::drawn_with(dir.file("broken.png")));
  EXPECT_FALSE(blocks::drawn_with(dir.file("gone.png")));
  EXPECT_FALSE(blocks::drawn_with(dir.path()));
}

TEST(Blocks, SameArgumentsSamePathAndEarlierFilesStay) {
  const QString style = blocks::COUPLE_STYLES()[0];
  const QString a = blocks::save_png("cd", style, "Mai Linh|Khánh Duy|2025-12-20", "#222222", "#c62828");
  EXPECT_EQ(blocks::save_png("cd", style, "Mai Linh|Khánh Duy|2025-12-20", "#222222", "#C62828"), a);
  const QByteArray before = digest(a);
  const QDateTime when = QFileInfo(a).lastModified();
  const QString others[] = {
      blocks::save_png("cd", style, "Mai Linh|Khánh Duy|2025-12-21", "#222222", "#c62828"),
      blocks::save_png("cd", style, "Mai Linh|Khánh Duy|2025-12-20", "#5a4632", "#c62828"),
      blocks::save_png("cd", style, "Mai Linh|Khánh Duy|2025-12-20", "#222222", "#a8835b"),
      blocks::save_png("cd", blocks::COUPLE_STYLES()[1], "Mai Linh|Khánh Duy|2025-12-20", "#222222", "#c62828"),
      blocks::save_png("cd", style, "Mai Linh|Khánh Duy|2025-12-20", "#222222", "#c62828", "x"),
      blocks::save_png("cl", blocks::SIGN_STYLES()[0], "Mai Linh|Khánh Duy|2025-12-20", "#222222", "#c62828"),
  };
  QStringList seen{a};
  for (const QString& o : others) {
    EXPECT_FALSE(seen.contains(o)) << o.toStdString();
    seen << o;
  }
  EXPECT_EQ(digest(a), before);
  EXPECT_EQ(QFileInfo(a).lastModified(), when);
}

TEST(Blocks, AnExistingFileIsReusedNotRedrawn) {
  const QString path = blocks::save_png("tg", blocks::TIME_STYLES()[0], "2030-01-01", "#222222", "#c62828");
  fixtures::write_all(path, "kept");
  EXPECT_EQ(blocks::save_png("tg", blocks::TIME_STYLES()[0], "2030-01-01", "#222222", "#c62828"), path);
  EXPECT_EQ(fixtures::read_all(path), "kept");
  QFile::remove(path);
}

TEST(Blocks, TheUsersTextNeverBecomesPartOfThePath) {
  for (const QString key : {"../../x|/etc/passwd|", "a/b\\c|..|", "Cô Dâu|Chú Rể|"}) {
    const QString path = blocks::save_png("cd", blocks::COUPLE_STYLES()[2], key, "#222222", "#c62828");
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(blocks::BLOCK_DIR()).absolutePath());
    EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression("^cd-[0-9a-f]{20}\\.png$")));
  }
}

TEST(Blocks, FailuresRaiseAndWriteNothing) {
  const int before = static_cast<int>(QDir(blocks::BLOCK_DIR()).entryList(QDir::Files | QDir::Hidden).size());
  struct Case {
    QString kind, style, key, ink, acc;
  };
  const Case cases[] = {
      {"xx", "Cổ điển", "a|b|", "#222222", "#c62828"},
      {"cd", "Không có", "a|b|", "#222222", "#c62828"},
      {"cd", blocks::COUPLE_STYLES()[0], "a|b|", "đỏ", "#c62828"},
      {"tg", blocks::TIME_STYLES()[0], "", "#222222", "#c62828"},
      {"tg", blocks::TIME_STYLES()[0], "2025-02-30", "#222222", "#c62828"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(blocks::save_png(c.kind, c.style, c.key, c.ink, c.acc), UserError) << c.key.toStdString();
    EXPECT_THROW(blocks::render(c.kind, c.style, c.key, c.ink, c.acc), UserError) << c.key.toStdString();
  }
  EXPECT_EQ(QDir(blocks::BLOCK_DIR()).entryList(QDir::Files | QDir::Hidden).size(), before);
}

TEST(Blocks, BlocksAreToldByTheirFolderAndFileName) {
  const QString hex(20, 'a');
  const QString own = blocks::BLOCK_DIR() + "/cl-" + hex + ".png";
  struct Case {
    QString path;
    std::optional<QString> kind;
  };
  const Case cases[] = {
      {own, "cl"},
      {"/home/khoi/Pictures/IMG_0001.jpg", std::nullopt},
      {"/home/khoi/cd-" + hex + ".png", "cd"},  // a block folder brought along
      {"/home/khoi/Pictures/cd-" + hex + ".png", std::nullopt},
      {"/mnt/album/khoi/tg-" + hex + ".png", "tg"},
      {"C:\\Users\\An\\AppData\\OrvanAlbum\\khoi\\cl-" + hex + ".png", "cl"},
      {"/x/khoi/cl-" + QString(19, 'a') + ".png", std::nullopt},
      {"/x/khoi/cl-" + QString(20, 'A') + ".png", std::nullopt},
      {"/x/khoi/xx-" + hex + ".png", std::nullopt},
      {"/x/khoi2/cl-" + hex + ".png", std::nullopt},
      {"/x/khoi/cl-" + hex + ".jpg", std::nullopt},
      {"cl-" + hex + ".png", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(blocks::block_kind(c.path), c.kind) << c.path.toStdString();
  EXPECT_TRUE(blocks::is_sign_block(own));
  EXPECT_FALSE(blocks::is_sign_block("/home/khoi/cd-" + hex + ".png"));
}

TEST(Blocks, PrepareWritesTheFilesSavePngThenFinds) {
  const QSize box(165, 110);
  std::vector<blocks::Request> all;
  for (const QString& s : blocks::TIME_STYLES()) all.push_back({"tg", s, "2031-05-17", "#2f3e2c", "#7d8f5a", {}});
  all.push_back({"tg", "Không có", "2031-05-17", "#2f3e2c", "#7d8f5a", {}});  // refused, the rest go on
  all.push_back(all.front());                                                // asked twice
  blocks::prepare(all, box);
  for (const QString& s : blocks::TIME_STYLES()) {
    const QString path = blocks::BLOCK_DIR() + '/' +
                         QFileInfo(blocks::save_png("tg", s, "2031-05-17", "#2f3e2c", "#7d8f5a")).fileName();
    EXPECT_TRUE(QFileInfo(path).isFile());
    const QImage full(path), thumb = blocks::thumbnail(path, box);
    ASSERT_FALSE(thumb.isNull());
    EXPECT_TRUE(thumb.width() == box.width() || thumb.height() == box.height());
    EXPECT_LE(thumb.width(), box.width());
    EXPECT_LE(thumb.height(), box.height());
    EXPECT_NEAR(double(thumb.width()) / thumb.height(), double(full.width()) / full.height(), 0.05);
  }
  EXPECT_TRUE(blocks::thumbnail("/nowhere/khoi/cd-" + QString(20, '0') + ".png", box).isNull());
}
