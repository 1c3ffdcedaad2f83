#pragma once
// Shared fixture of the face tests: a private cache file, photo files whose
// pixels and face rows the test chooses, and a counting detector.
#include "faces/faces.h"
#include "faces/seams.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QString>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace facekit {

// A face row in pixels of the detection image: x, y, width, height.
using Row = std::array<float, 4>;

struct Photo {
  int w = 800;              // detection image size
  int h = 600;
  std::vector<Row> rows;
  bool unreadable = false;
  bool detector_fails = false;
  std::pair<int, int> size{0, 0};  // size_of answer; {0, 0} means (w, h)
};

class FaceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the file `name` in the scratch folder and registers its photo.
  QString photo(const QString& name, const Photo& p);
  // Sets the file's modification time (whole seconds since the epoch).
  static void set_mtime(const QString& path, long long seconds);
  QString cache_path() const { return dir.file("faces.json"); }

  fixtures::TempDir dir;
  std::mutex mu;
  std::map<QString, Photo> photos;     // guarded by mu
  std::vector<QString> detected;       // detector calls in order, guarded by mu
  std::atomic<bool> no_detector{false};
  std::function<void(const QString&)> on_detect;  // runs inside the detector
};

}  // namespace facekit
