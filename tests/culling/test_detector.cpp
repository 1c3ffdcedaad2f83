// The YuNet decoding runs against a toy network with the real model's inputs
// and outputs (make_toy_yunet.py): pure-colour squares of 3 x 3 cells are
// faces at the stride their colour belongs to.
#include "culling/detector.h"
#include "photokit/models.h"
#include "testkit/fixtures.h"

#include <QFile>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using culling::FaceRow;

namespace {

class Detector : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixtures::TempDir;
    photokit::make_toy_yunet(dir_->file("toy.onnx"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // A resources folder whose models folder holds the toy model (or the
  // given bytes in its place, or nothing).
  static QString models_with(const QString& name, const std::optional<std::string>& bytes = std::nullopt) {
    const QString models = photokit::use_models_dir(dir_->file(name));
    const QString target = models + "/" + culling::YUNET_MODEL;
    QFile::remove(target);
    if (bytes) {
      fixtures::write_all(target, *bytes);
    } else if (name != "empty") {
      QFile::copy(dir_->file("toy.onnx"), target);
    }
    return target;
  }
  // Runs `fn` on a fresh thread, which starts without a detector.
  template <typename Fn>
  static void on_new_thread(Fn fn) {
    std::thread t(fn);
    t.join();
  }
  static fixtures::TempDir* dir_;
};
fixtures::TempDir* Detector::dir_ = nullptr;

cv::Mat black(int w, int h) { return cv::Mat(h, w, CV_8UC3, cv::Scalar::all(0)); }

void square(cv::Mat& m, int x, int y, int side, cv::Scalar bgr) { m(cv::Rect(x, y, side, side)).setTo(bgr); }

// Expected row for a square of side 3s at (x, y).
FaceRow expected(float x, float y, float s) {
  return {x,           y,           3 * s,       3 * s,       x + 1.0f * s, y + 1.1f * s, x + 2.0f * s, y + 1.1f * s,
          x + 1.5f * s, y + 1.5f * s, x + 1.1f * s, y + 1.9f * s, x + 1.9f * s, y + 1.9f * s, 0.9f};
}

std::vector<FaceRow> by_x(std::vector<FaceRow> rows) {
  std::sort(rows.begin(), rows.end(), [](const FaceRow& a, const FaceRow& b) { return a[0] < b[0]; });
  return rows;
}

}  // namespace

TEST_F(Detector, DecodesEveryStrideOfAPaddedImage) {
  models_with("good");
  on_new_thread([] {
    // 300 x 150 is padded to 320 x 160.
    cv::Mat im = black(300, 150);
    square(im, 16, 120, 24, {0, 0, 255});  // red: stride 8
    square(im, 64, 16, 48, {0, 255, 0});   // green: stride 16
    square(im, 192, 32, 96, {255, 0, 0});  // blue: stride 32
    culling::FaceDetector* det = culling::_face_detector(im.cols, im.rows);
    ASSERT_NE(det, nullptr);
    const std::vector<FaceRow> rows = by_x(det->detect(im));
    const FaceRow want[3] = {expected(16, 120, 8), expected(64, 16, 16), expected(192, 32, 32)};
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      for (size_t k = 0; k < 15; ++k) EXPECT_NEAR(rows[i][k], want[i][k], 1e-3) << "face " << i << " item " << k;
    EXPECT_EQ(culling::detect_faces(im).size(), 3u);
  });
}

TEST_F(Detector, ScoreIsTheRootOfClassTimesObjectness) {
  models_with("good");
  on_new_thread([] {
    // Green level v gives cls v/255 and score sqrt(cls * 0.81).
    const struct {
      int level;
      bool found;
    } cases[] = {{255, true}, {200, true}, {178, true}, {170, false}, {0, false}};
    for (const auto& c : cases) {
      cv::Mat im = black(128, 96);
      square(im, 32, 16, 48, {0, double(c.level), 0});
      const auto rows = culling::detect_faces(im);
      ASSERT_EQ(rows.size(), c.found ? 1u : 0u) << c.level;
      if (c.found) {
        EXPECT_NEAR(rows[0][14], std::sqrt(c.level / 255.0 * 0.81), 1e-4);
      }
    }
  });
}

TEST_F(Detector, OverlapsAreSuppressedAndAtMostFiftyKept) {
  models_with("good");
  on_new_thread([] {
    // A 64 x 48 green block has two centre cells; their boxes overlap by
    // IoU 0.5, so one face remains.
    cv::Mat im = black(160, 96);
    im(cv::Rect(32, 16, 64, 48)).setTo(cv::Scalar(0, 255, 0));
    EXPECT_EQ(culling::detect_faces(im).size(), 1u);
    // 60 separate red squares: all faces, but only the 50 best candidates
    // enter suppression.
    cv::Mat many = black(400, 240);
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 10; ++c) square(many, 8 + c * 40, 8 + r * 40, 24, {0, 0, 255});
    EXPECT_EQ(culling::detect_faces(many).size(), 50u);
  });
}

TEST_F(Detector, OneDetectorPerThreadResizedOnEveryCall) {
  models_with("good");
  culling::FaceDetector* seen[2] = {nullptr, nullptr};
  for (int t = 0; t < 2; ++t)
    on_new_thread([&, t] {
      culling::FaceDetector* a = culling::_face_detector(1280, 853);
      culling::FaceDetector* b = culling::_face_detector(800, 533);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a, b);
      EXPECT_EQ(b->inputSize(), cv::Size(800, 533));
      EXPECT_THROW(b->detect(black(1280, 853)), std::invalid_argument);
      EXPECT_TRUE(b->detect(black(800, 533)).empty());
      seen[t] = a;
    });
  // Threads run one after the other, so addresses may repeat; what matters
  // is that each thread built one.
  EXPECT_NE(seen[0], nullptr);
  EXPECT_NE(seen[1], nullptr);
}

TEST_F(Detector, MissingModelGivesNothingAndTouchesNoSlot) {
  models_with("empty");
  on_new_thread([] {
    EXPECT_FALSE(culling::face_model_available());
    EXPECT_EQ(culling::_face_detector(640, 480), nullptr);
    EXPECT_TRUE(culling::detect_faces(black(64, 64)).empty());
    // The model appears later: this thread has not tried yet, so it uses it.
    models_with("good");
    EXPECT_NE(culling::_face_detector(640, 480), nullptr);
    // The model disappears: the detector held is not handed out.
    models_with("empty");
    EXPECT_EQ(culling::_face_detector(640, 480), nullptr);
  });
}

TEST_F(Detector, FailedCreationIsFinalForTheThread) {
  for (const std::string& bytes : {std::string("not a network"), std::string()}) {
    const QString model = models_with("bad", bytes);
    on_new_thread([&] {
      EXPECT_TRUE(culling::face_model_available());
      EXPECT_EQ(culling::_face_detector(320, 240), nullptr);
      // Repaired file: this thread does not try again, a new one does.
      QFile::remove(model);
      QFile::copy(dir_->file("toy.onnx"), model);
      EXPECT_EQ(culling::_face_detector(320, 240), nullptr);
      on_new_thread([] { EXPECT_NE(culling::_face_detector(320, 240), nullptr); });
    });
  }
}
