#include "render/render.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

using namespace render;
using project::Cell;
using project::Project;
using project::Spread;
using project::TextItem;

namespace {

QString solid(const QString& path, QColor c) {
  QImage img(120, 80, QImage::Format_RGB888);
  img.fill(c);
  EXPECT_TRUE(img.save(path));
  return path;
}

// 10 × 5 cm, two spreads: red on the left page of the first, blue on the right of the second.
Project album(const fixtures::TempDir& dir) {
  Project p(10, 5);
  p.name = "Hà & Minh";
  Spread a({Cell(0, 0, 0.5, 1, solid(dir.file("red.png"), Qt::red))});
  Spread b({Cell(0.5, 0, 0.5, 1, solid(dir.file("blue.png"), Qt::blue))});
  for (Spread* s : {&a, &b}) {
    s->margin = s->gap = 0;
    s->bg = "#ffffff";
  }
  TextItem t("Ngày cưới", 0.75, 0.5);
  t.size = 0.1;
  a.texts.push_back(t);
  p.spreads = {a, b};
  return p;
}

double dpi_of(const QImage& img) { return img.dotsPerMeterX() * 0.0254; }

}  // namespace

TEST(AlbumExport, ImageFormatsAtTheRequestedDpi) {
  struct Case {
    const char* fmt;
    const char* ext;
    int dpi;
    bool split;
  } cases[] = {{"jpg", "jpg", 100, false}, {"png", "png", 150, false}, {"tif", "tif", 100, false},
               {"jpg", "jpg", 100, true}, {"tif", "tif", 72, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fmt) + (c.split ? " split" : ""));
    fixtures::TempDir dir;
    Project p = album(dir);
    const QString out = dir.file("xuat/album");  // missing, two levels
    std::vector<std::pair<int, int>> calls;
    QStringList files = export_(p, out, c.fmt, c.dpi, c.split, std::nullopt, 95,
                                [&](int a, int b) { calls.emplace_back(a, b); });
    const int W = int(std::nearbyint(10 / 2.54 * c.dpi)), H = int(std::nearbyint(5 / 2.54 * c.dpi));
    // Split pages are equal, each a page's own print width (10 cm at 72 dpi
    // is an odd 283 px: the pages are 142 px each).
    const int page = int(std::nearbyint(5 / 2.54 * c.dpi));
    ASSERT_EQ(files.size(), c.split ? 4 : 2);
    EXPECT_EQ(calls.back(), std::make_pair(2, 2));
    EXPECT_EQ(QFileInfo(files[0]).fileName(),
              QString("Hà & Minh_01%1.%2").arg(c.split ? "_trai" : "").arg(c.ext));
    for (int k = 0; k < files.size(); ++k) {
      QImageReader r(files[k]);
      QImage img = r.read();
      ASSERT_FALSE(img.isNull()) << files[k].toStdString() << " " << r.errorString().toStdString();
      EXPECT_EQ(img.width(), c.split ? page : W);
      EXPECT_EQ(img.height(), H);
      EXPECT_NEAR(dpi_of(img), c.dpi, 0.5);
    }
    // Content: red on the left page of spread 1, blue on the right of spread 2.
    QImage first(files[0]), last(files.back());
    EXPECT_GT(first.pixelColor(first.width() / 4, H / 2).red(), 230);
    EXPECT_GT(last.pixelColor(last.width() * 3 / 4 - (c.split ? last.width() / 4 : 0), H / 2).blue(), 230);
  }
}

TEST(AlbumExport, PdfPagesHaveTheAlbumSize) {
  for (bool split : {false, true}) {
    fixtures::TempDir dir;
    Project p = album(dir);
    QStringList files = export_(p, dir.file("pdf"), "pdf", 120, split, std::nullopt, 90);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), "Hà & Minh.pdf");
    const std::string pdf = fixtures::read_all(files[0]);
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    const QString text = QString::fromLatin1(pdf.data(), qsizetype(pdf.size()));
    EXPECT_EQ(text.count(QRegularExpression("/Type\\s*/Page[^s]")), split ? 4 : 2);
    // Page size in points and the image's pixels at 120 dpi.
    const double pw = (split ? 5 : 10) / 2.54 * 72, ph = 5 / 2.54 * 72;
    QRegularExpression media("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]");
    auto m = media.match(text);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_NEAR(m.captured(1).toDouble(), pw, 0.5);
    EXPECT_NEAR(m.captured(2).toDouble(), ph, 0.5);
    const int W = int(std::nearbyint(10 / 2.54 * 120)), H = int(std::nearbyint(5 / 2.54 * 120));
    const int iw = split ? W / 2 : W;
    EXPECT_TRUE(text.contains(QRegularExpression(QString("/Width\\s+%1\\b").arg(iw)))) << iw;
    EXPECT_TRUE(text.contains(QRegularExpression(QString("/Height\\s+%1\\b").arg(H)))) << H;
  }
}

TEST(AlbumExport, OnlyCancelQualityAndSourcePhotos) {
  fixtures::TempDir dir;
  Project p = album(dir);
  // One spread only.
  std::vector<std::pair<int, int>> calls;
  QStringList one = export_(p, dir.file("one"), "png", 72, false, std::vector<int>{1}, 95,
                            [&](int a, int b) { calls.emplace_back(a, b); });
  ASSERT_EQ(one.size(), 1);
  EXPECT_TRUE(one[0].endsWith("_02.png"));
  EXPECT_EQ(calls.back(), std::make_pair(1, 1));
  // A PDF of one spread does not replace the whole album's PDF beside it.
  const QStringList whole = export_(p, dir.file("one"), "pdf", 72, false, std::nullopt, 95);
  const QStringList page = export_(p, dir.file("one"), "pdf", 72, false, std::vector<int>{1}, 95);
  ASSERT_EQ(page.size(), 1);
  EXPECT_EQ(QFileInfo(page[0]).fileName(), "Hà & Minh_02.pdf");
  const std::string pdf = fixtures::read_all(whole[0]);
  const QString kept = QString::fromLatin1(pdf.data(), qsizetype(pdf.size()));
  EXPECT_EQ(kept.count(QRegularExpression("/Type\\s*/Page[^s]")), 2);

  // Cancelled after the first spread: returns normally with what was written.
  int done = 0;
  QStringList part = export_(p, dir.file("cancel"), "jpg", 72, false, std::nullopt, 95,
                             [&](int a, int) { done = a; }, [&] { return done >= 1; });
  EXPECT_EQ(part.size(), 1);
  EXPECT_EQ(QDir(dir.file("cancel")).entryList(QDir::Files).size(), 1);
  QStringList none = export_(p, dir.file("cancel_pdf"), "pdf", 72, false, std::nullopt, 95, {}, [] { return true; });
  EXPECT_TRUE(none.isEmpty());
  EXPECT_TRUE(QDir(dir.file("cancel_pdf")).entryList(QDir::Files).isEmpty());

  // The quality reaches the encoder.
  QStringList lo = export_(p, dir.file("q60"), "jpg", 200, false, std::nullopt, 60);
  QStringList hi = export_(p, dir.file("q100"), "jpg", 200, false, std::nullopt, 100);
  EXPECT_GT(QFileInfo(hi[0]).size(), QFileInfo(lo[0]).size());

  // A source photo with the export's own name is never replaced.
  QDir().mkpath(dir.file("same"));
  const QString photo = solid(dir.file("same/Hà & Minh_01.png"), Qt::green);
  const std::string before = fixtures::read_all(photo);
  p.spreads[0].cells[0].photo = photo;
  QStringList files = export_(p, dir.file("same"), "png", 72, false, std::nullopt, 95);
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(QFileInfo(files[0]).fileName(), "Hà & Minh_01_1.png");
  EXPECT_EQ(fixtures::read_all(photo), before);
  // Exporting again replaces the earlier export, not the photo.
  QStringList again = export_(p, dir.file("same"), "png", 72, false, std::nullopt, 95);
  EXPECT_EQ(again, files);
  EXPECT_EQ(fixtures::read_all(photo), before);
}

TEST(AlbumExport, AFolderThatRefusesTheFileSaysTheRealReason) {
  fixtures::TempDir dir;
  Project p = album(dir);
  const QString out = dir.file("khoá");
  ASSERT_TRUE(QDir().mkpath(out));
  fixtures::ReadOnlyFolder lock(out);
  if (!lock.ok()) GTEST_SKIP() << "no read-only folder here";
  for (const char* fmt : {"jpg", "pdf"}) {
    SCOPED_TRACE(fmt);
    try {
      export_(p, out, fmt, 72, false, std::nullopt, 95);
      ADD_FAILURE() << "written";
    } catch (const UserError& e) {
      EXPECT_TRUE(e.text().startsWith(QStringLiteral("Không ghi được tệp “") + out)) << e.what();
      EXPECT_TRUE(e.text().endsWith(QStringLiteral("”: không có quyền ghi hoặc đọc ở đó."))) << e.what();
      EXPECT_FALSE(e.text().contains(QStringLiteral("có thể"))) << "no guess: " << e.what();
    }
  }
}

TEST(AlbumExport, FailuresAreFinishedMessages) {
  fixtures::TempDir dir;
  Project p = album(dir);
  fixtures::write_all(dir.file("blocker"), "x");
  for (auto [out, fmt] : {std::pair{dir.file("blocker/out"), "jpg"}, {dir.file("blocker"), "pdf"}, {dir.file("ok"), "gif"}}) {
    try {
      export_(p, out, fmt, 100, false, std::nullopt, 95);
      ADD_FAILURE() << fmt;
    } catch (const UserError& e) {
      EXPECT_TRUE(e.text().endsWith('.')) << e.what();
      EXPECT_FALSE(e.text().isEmpty());
    }
  }
  // A print size too large to hold in memory is an error, not an empty success.
  Project huge = album(dir);
  huge.width_cm = 500;
  huge.height_cm = 250;
  EXPECT_THROW(export_(huge, dir.file("huge"), "png", 600, false, std::nullopt, 95), UserError);
  // A banner longer than a JPEG (or Qt's PDF pages) can hold says so, not that the disk is full.
  Project banner = album(dir);
  banner.width_cm = 300;
  banner.height_cm = 1;
  for (const char* fmt : {"jpg", "pdf"}) {
    try {
      export_(banner, dir.file("banner"), fmt, 600, false, std::nullopt, 95);
      ADD_FAILURE() << fmt;
    } catch (const UserError& e) {
      EXPECT_TRUE(e.text().startsWith(QStringLiteral("Trang 70866 × 236 điểm ảnh ở 600 dpi quá khổ cho định dạng ")))
          << e.what();
      EXPECT_FALSE(e.text().contains(QStringLiteral("Ổ đĩa"))) << e.what();
    }
    EXPECT_TRUE(QDir(dir.file("banner")).isEmpty()) << fmt;
  }
  // Split into pages, each half fits.
  EXPECT_EQ(export_(banner, dir.file("banner"), "jpg", 600, true, std::vector<int>{0}, 95).size(), 2);
  // An album without spreads writes nothing.
  EXPECT_TRUE(export_(Project(10, 5), dir.file("empty"), "jpg", 100, false, std::nullopt, 95).isEmpty());
}
