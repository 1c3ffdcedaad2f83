// Scene folders as the library lists them: order, sizes, labels, refused names.
#include "mockup/mockup.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

TEST(Scenes, ListsFoldersSizesAndLabels) {
  fixtures::TempDir res;
  const QByteArray old = qgetenv("ORVAN_RES");
  qputenv("ORVAN_RES", res.path().toUtf8());
  EXPECT_TRUE(mockup::list_scenes().empty());  // no scene folder
  auto photo = [&](const QString& rel) {
    QDir().mkpath(QFileInfo(res.file(rel)).absolutePath());
    QImage(8, 8, QImage::Format_RGB32).save(res.file(rel), "JPG");
  };
  const std::string quad = "\"long_khung\": [[0,0],[1,0],[1,1],[0,1]]";
  photo("mockup/canh_b/40x60.jpg");
  photo("mockup/canh_b/A.jpg");
  photo("mockup/Canh_a/p.jpg");
  photo("secret.jpg");
  fixtures::write_all(res.file("mockup/canh_b/profile.json"),
                      "{\"kho\": {\"90x60\": {\"anh\": \"a.jpg\", " + quad + ", \"kho_cm\": [90, 60]}, \"40x60\": {" +
                          quad + "}, \"50x50\": {\"anh\": \"../../secret.jpg\", " + quad + "}, \"70x70\": {\"anh\": \"A.jpg\"}}}");
  fixtures::write_all(res.file("mockup/Canh_a/profile.json"), "{\"kho\": {\"canh_2\": {\"anh\": \"p.jpg\", " + quad + "}}}");
  QDir().mkpath(res.file("mockup/canh_c"));
  fixtures::write_all(res.file("mockup/canh_c/profile.json"), "{\"kho\": ");
  fixtures::write_all(res.file("mockup/canh_x"), "not a folder");
  const std::vector<mockup::Scene> s = mockup::list_scenes();
  QStringList labels;
  for (const mockup::Scene& x : s) labels << x.label();
  EXPECT_EQ(labels, (QStringList{"Canh_a · canh_2 cm (dọc)", "Cảnh b · 90x60 cm (ngang)", "Cảnh b · 40x60 cm (dọc)"}))
      << labels.join(" | ").toStdString();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].id, "Canh_a");
  EXPECT_EQ(s[1].image, res.file("mockup/canh_b/A.jpg"));  // matched ignoring case
  EXPECT_NEAR(s[1].ratio_hw, 60.0 / 90.0, 1e-12);
  EXPECT_EQ(s[2].image, res.file("mockup/canh_b/40x60.jpg"));
  qputenv("ORVAN_RES", old);
}
