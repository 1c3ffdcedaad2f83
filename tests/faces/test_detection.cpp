// The whole road with the real loader and the YuNet detector, on a toy
// network in the model's format: a pure green 48 x 48 square is one face.
#include "faces/faces.h"
#include "faces/seams.h"
#include "photokit/models.h"
#include "photokit/photos.h"
#include "testkit/fixtures.h"

#include <QFile>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <thread>

namespace {

class RealDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    faces::seams::restore_defaults();
    faces::seams::reset_cache(dir.file("faces.json"));
    models = photokit::use_models_dir(dir.file("res"));
  }
  void TearDown() override { faces::seams::reset_cache(dir.file("unused.json")); }

  static void SetUpTestSuite() {
    toy = new fixtures::TempDir;
    photokit::make_toy_yunet(toy->file("toy.onnx"));
  }
  static void TearDownTestSuite() {
    delete toy;
    toy = nullptr;
  }
  void install_model() { ASSERT_TRUE(QFile::copy(toy->file("toy.onnx"), models + "/" + culling::YUNET_MODEL)); }

  // An 800 x 640 black PNG with green squares (faces) at the given corners.
  QString picture(const QString& name, std::vector<cv::Point> corners, int side = 48) {
    cv::Mat m(640, 800, CV_8UC3, cv::Scalar::all(0));
    for (const cv::Point& c : corners) m(cv::Rect(c.x, c.y, side, side)).setTo(cv::Scalar(0, 255, 0));
    const QString path = dir.file(name);
    photokit::write_cv(path, m);
    return path;
  }

  static fixtures::TempDir* toy;
  fixtures::TempDir dir;
  QString models;
};
fixtures::TempDir* RealDetection::toy = nullptr;

}  // namespace

TEST_F(RealDetection, FindsFacesAndFramesThem) {
  install_model();
  const QString p = picture("one.png", {{320, 160}});
  const faces::FaceList got = faces::faces(p);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NEAR(got[0].x, 0.4, 1e-4);
  EXPECT_NEAR(got[0].y, 0.25, 1e-4);
  EXPECT_NEAR(got[0].w, 0.06, 1e-4);
  EXPECT_NEAR(got[0].h, 0.075, 1e-4);
  // A grey picture has none, and that answer is cached too.
  const QString empty = picture("none.png", {});
  EXPECT_TRUE(faces::faces(empty).empty());
  EXPECT_EQ(faces::seams::pending(), 2);
  // Wide photo, square cell: the window moves towards the face.
  const auto [ox, oy] = faces::smart_offset(p, 100, 100);
  EXPECT_LT(ox, 0.0);
  EXPECT_EQ(oy, 0.0);
}

TEST_F(RealDetection, AnswersWithoutTheModelAreNotKept) {
  const QString p = picture("one.png", {{320, 160}});
  EXPECT_TRUE(faces::faces(p).empty());
  EXPECT_EQ(faces::seams::pending(), 0);
  // Installing the model later takes effect on the same thread and on others.
  install_model();
  EXPECT_EQ(faces::faces(p).size(), 1u);
  const QString q = picture("two.png", {{96, 96}, {496, 320}});
  std::thread([&] { EXPECT_EQ(faces::faces(q).size(), 2u); }).join();
}

TEST_F(RealDetection, WarmUpOnAPoolFillsTheCacheForFraming) {
  install_model();
  QStringList list;
  for (int i = 0; i < 8; ++i) list << picture(QString("p%1.png").arg(i), {{16 * (i + 1), 160}});
  list << list[0] << QString() << dir.file("missing.jpg");
  EXPECT_EQ(faces::warm(list), 9);
  EXPECT_EQ(faces::seams::pending(), 0);
  const auto saved = fixtures::read_all(dir.file("faces.json"));
  for (int i = 0; i < 8; ++i) {
    const faces::FaceList got = faces::faces(list[i]);
    ASSERT_EQ(got.size(), 1u) << i;
    EXPECT_NEAR(got[0].x, 16.0 * (i + 1) / 800, 1e-4);
  }
  EXPECT_EQ(faces::seams::pending(), 0);  // all hits
  EXPECT_NE(saved.find("missing.jpg\": []"), std::string::npos);
}
