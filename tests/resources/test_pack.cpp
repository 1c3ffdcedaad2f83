// The built-in pack under resources/: scenes, text art and demo photos, as
// the application's services find them.
#include "mockup/mockup.h"
#include "pixelgate/pixelgate.h"
#include "support/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

// Points ORVAN_RES at the pack for the length of one test, replacing a value already set, and
// removes it afterwards so that later tests in the process do not inherit it. Pack paths must
// therefore be asked for inside a test body, after SetUp has run.
class Pack : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ORVAN_RES", PACK_DIR, 1); }
  void TearDown() override { unsetenv("ORVAN_RES"); }
};

// One expected entry of the scene list. A scene offered in two sizes takes two rows with the same
// id. The ratio is height over width, so "90x60" gives 60 / 90; rows below 1 are "ngang", and
// square or taller ones are "doc".
struct SceneRow {
  const char* id;
  const char* size;
  double ratio_hw;
  const char* orientation;
};

// The order counts, because the test compares row i with scene i. A scene added to the pack needs
// its row at the position where list_scenes returns it.
const SceneRow SCENES[] = {
    {"canh_01", "90x60", 60.0 / 90, "ngang"},  {"canh_01", "60x40", 40.0 / 60, "ngang"},
    {"canh_01", "60x30", 0.5, "ngang"},        {"canh_02", "60x90", 1.5, "doc"},
    {"canh_02", "40x60", 1.5, "doc"},          {"canh_03", "120x60", 0.5, "ngang"},
    {"canh_03", "90x45", 0.5, "ngang"},        {"canh_04", "50x50", 1.0, "doc"},
    {"canh_04", "60x60", 1.0, "doc"},          {"canh_05", "60x30", 0.5, "ngang"},
    {"canh_05", "50x25", 0.5, "ngang"},        {"canh_06", "40x60", 1.5, "doc"},
    {"canh_06", "60x40", 40.0 / 60, "ngang"},  {"canh_07", "60x90", 1.5, "doc"},
    {"canh_07", "50x70", 1.4, "doc"},          {"canh_08", "75x50", 50.0 / 75, "ngang"},
    {"canh_08", "40x60", 1.5, "doc"},          {"canh_09", "40x30", 0.75, "ngang"},
};

// The art is twice as wide as high and is used for each scene, so compose also receives a picture
// whose shape differs from the opening, such as one with a ratio of 1.5.
QImage drawn_spread() {
  QImage art(1200, 600, QImage::Format_RGB888);
  art.fill(QColor("#f6f1e7"));
  QPainter p(&art);
  p.fillRect(QRect(0, 0, 600, 600), QColor(40, 90, 140));
  p.fillRect(QRect(660, 60, 480, 300), QColor(200, 120, 90));
  return art;
}

TEST_F(Pack, EveryShippedSceneIsListedWithItsSizeAndComposes) {
  EXPECT_EQ(paths::MOCKUP(), QString(PACK_DIR) + "/mockup");
  const std::vector<mockup::Scene> scenes = mockup::list_scenes();
  // Fatal on a mismatch, because the loop indexes SCENES with positions from the scene list.
  ASSERT_EQ(scenes.size(), std::size(SCENES));
  std::set<QString> ids;
  const QImage art = drawn_spread();
  for (size_t i = 0; i < scenes.size(); ++i) {
    const mockup::Scene& s = scenes[i];
    SCOPED_TRACE(s.label().toStdString());
    EXPECT_EQ(s.id, SCENES[i].id);
    EXPECT_EQ(s.size, SCENES[i].size);
    EXPECT_NEAR(s.ratio_hw, SCENES[i].ratio_hw, 1e-9);
    EXPECT_EQ(s.orientation, SCENES[i].orientation);
    ids.insert(s.id);
    // A real photograph about 3000 pixels on its long side, the opening inside it.
    const QImage photo(s.image);
    ASSERT_FALSE(photo.isNull());
    EXPECT_GE(std::max(photo.width(), photo.height()), 2800);
    EXPECT_LE(std::max(photo.width(), photo.height()), 3200);
    // The corners 0 and 2 are read further down, so the count must hold before going on.
    ASSERT_EQ(s.quad.size(), 4u);
    for (const QPointF& q : s.quad) EXPECT_TRUE(QRectF(photo.rect()).contains(q));
    // A 16-bit light map whose factors stay near daylight on paper.
    ASSERT_TRUE(s.light.has_value());
    // IMREAD_UNCHANGED keeps the stored depth; the default flag would reduce the map to 8 bits and
    // the depth check would fail.
    const cv::Mat lm = cv::imread(s.light->toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(lm.empty());
    EXPECT_EQ(lm.depth(), CV_16U);
    EXPECT_EQ(lm.channels(), 3);
    // The full 16-bit value stands for a factor of 1.5, so a stored 43690 is 1.0. The limits 0.6
    // and 1.3 correspond to stored means of about 26214 and 56797. The first channel alone is
    // averaged.
    const double mean = cv::mean(lm)[0] * 1.5 / 65535.0;
    EXPECT_GT(mean, 0.6);
    EXPECT_LT(mean, 1.3);
    const auto factors = mockup::_light_map(s, 64, 48);
    ASSERT_TRUE(factors.has_value());
    // Composed: the scene's size, the picture in the opening's middle.
    const QImage out = mockup::compose(s, art);
    EXPECT_EQ(out.size(), photo.size());
    // The midpoint of a diagonal, which lies inside the opening as long as the corners are listed
    // in order around it.
    const QPointF mid = (s.quad[0] + s.quad[2]) / 2;
    EXPECT_NE(out.pixelColor(mid.toPoint()), photo.convertToFormat(QImage::Format_RGB888).pixelColor(mid.toPoint()));
  }
  // Ids repeat across sizes, so the set counts distinct scenes, nine in the table above.
  EXPECT_GE(ids.size(), 8u);
}

TEST_F(Pack, TextArtIsListedWithReadableNames) {
  const QDir dir(paths::TEXT_PNG());
  ASSERT_EQ(dir.path(), QString(PACK_DIR) + "/text_png");
  QStringList files = dir.entryList({"*.png", "*.PNG"}, QDir::Files);
  // Sorting compares lower-case code units, not the alphabet of a language, and the expected list
  // follows that: "Chữ" comes before "Cảm" because h has a smaller code than ả. A name that is the
  // start of another also comes first, since the dot of its suffix sorts before an underscore.
  std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  QStringList names;
  // A file named chu_Song_hỷ.png becomes "Song hỷ": the suffix goes, then the prefix, then
  // underscores turn into spaces.
  for (const QString& f : files) names << QFileInfo(f).completeBaseName().remove("chu_").replace('_', ' ');
  const QStringList expected = {
      "Bách niên giai lão", "Chúng mình cưới rồi", "Chữ lồng H N", "Chữ lồng M L", "Cảm ơn vì đã đến",
      "Forever & always", "Gia đình nhỏ", "Hạnh phúc", "Just married", "Kỷ niệm ngày cưới",
      "Lễ thành hôn", "Lễ tân hôn", "Lễ vu quy", "Mãi bên nhau", "Ngày chung đôi",
      "Our wedding day", "Save the date", "Save the date chữ in", "Song hỷ", "Thank you",
      "Tiệc cưới", "Trăm năm hạnh phúc", "Tình yêu", "Welcome to our wedding", "Yêu thương trọn đời"};
  EXPECT_EQ(names, expected);
  EXPECT_GE(files.size(), 20);
  for (const QString& f : files) {
    SCOPED_TRACE(f.toStdString());
    EXPECT_TRUE(f.startsWith("chu_"));
    // File names are stored composed (NFC), as typed.
    EXPECT_EQ(f, f.normalized(QString::NormalizationForm_C));
    const QImage img(dir.filePath(f));
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(img.hasAlphaChannel());
    // Two opposite corners and the middle of the top edge must be fully transparent, so art saved
    // on an opaque background fails even though its format has an alpha channel.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(img.width() - 1, img.height() - 1)), 0);
    EXPECT_EQ(qAlpha(img.pixel(img.width() / 2, 0)), 0);
    EXPECT_GE(img.width(), 600);
  }
}

TEST_F(Pack, DemoPhotosAreWhatThePresetPreviewsPick) {
  // The preset previews take the fifth entry with a dot, in path order.
  const QDir dir(paths::RES() + "/demo_photos");
  QStringList paths_;
  for (const QString& f : dir.entryList({"*.*"}, QDir::Files)) paths_ << dir.filePath(f);
  std::sort(paths_.begin(), paths_.end());
  ASSERT_GE(paths_.size(), 6);
  // Index 4 is the fifth path. Adding or renaming a photo that sorts earlier changes which one is
  // picked, and the new pick has to be upright as well.
  const QString picked = paths_.size() >= 5 ? paths_[4] : paths_.back();
  const QImage shown = pixelgate::load(picked, 256);
  ASSERT_FALSE(shown.isNull());
  EXPECT_GT(shown.height(), shown.width());  // the slideshow thumbnails are upright
  int upright = 0, wide = 0;
  for (const QString& p : paths_) {
    SCOPED_TRACE(p.toStdString());
    const QImage img = pixelgate::load(p);
    ASSERT_FALSE(img.isNull());
    EXPECT_GE(std::min(img.width(), img.height()), 1200);
    (img.height() > img.width() ? upright : wide)++;
    // A photo, not a flat card: its tones spread widely.
    const QImage g = img.scaled(64, 64).convertToFormat(QImage::Format_Grayscale8);
    int lo = 255, hi = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) lo = std::min<int>(lo, g.pixelColor(x, y).red()), hi = std::max<int>(hi, g.pixelColor(x, y).red());
    EXPECT_GT(hi - lo, 60);
  }
  EXPECT_GE(upright, 2);
  EXPECT_GE(wide, 2);
}

TEST_F(Pack, PackStaysWithinItsSizeBudget) {
  qint64 total = 0;
  for (const char* sub : {"mockup", "text_png", "demo_photos"}) {
    QDirIterator it(QString(PACK_DIR) + "/" + sub, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      // fileInfo() describes the entry that next() has just stepped to, so the step comes first.
      it.next();
      total += it.fileInfo().size();
    }
  }
  // The lower limit of 1 MiB catches missing or empty folders, which would add nothing to the
  // total and pass the 40 MiB limit unnoticed.
  EXPECT_GT(total, 1 << 20);
  EXPECT_LT(total, 40LL << 20);
}

}  // namespace
