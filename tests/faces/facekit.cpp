/*
 * Lets a test decide what the face code sees: the loader, detector and size lookup are replaced by
 * functions that answer from the photos map. The loader notes the path in a thread-local, and the
 * detector, which is handed only pixels, reads it back to find its photo. Both must therefore run
 * on the same thread, the loader first. Worker threads share the map and the list of detector
 * calls under mu.
 */
#include "facekit.h"

#include <QFile>

#include <stdexcept>
#include <sys/time.h>

namespace facekit {
namespace {
thread_local QString current;  // photo whose image this thread loaded last
}

void FaceTest::SetUp() {
  faces::seams::reset_cache(cache_path());
  faces::seams::set_loader([this](const QString& path, int max_side) {
    EXPECT_EQ(max_side, faces::DETECT_SIDE);
    std::lock_guard<std::mutex> g(mu);
    auto it = photos.find(path);
    if (it == photos.end() || it->second.unreadable) throw std::runtime_error("unreadable");
    current = path;
    QImage im(it->second.w, it->second.h, QImage::Format_RGB888);
    im.fill(Qt::gray);
    return im;
  });
  faces::seams::set_detector([this](const cv::Mat& bgr) -> std::optional<std::vector<culling::FaceRow>> {
    if (no_detector) return std::nullopt;
    // Called before mu is taken, so a hook that blocks does not stop other threads in the loader.
    if (on_detect) on_detect(current);
    std::lock_guard<std::mutex> g(mu);
    detected.push_back(current);
    const Photo& p = photos.at(current);
    EXPECT_EQ(bgr.cols, p.w);
    EXPECT_EQ(bgr.rows, p.h);
    if (p.detector_fails) throw std::runtime_error("detector error");
    std::vector<culling::FaceRow> rows;
    for (const Row& r : p.rows) rows.push_back({r[0], r[1], r[2], r[3], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.9f});
    return rows;
  });
  faces::seams::set_size_of([this](const QString& path) {
    std::lock_guard<std::mutex> g(mu);
    auto it = photos.find(path);
    if (it == photos.end()) return std::pair<int, int>{3, 2};
    if (it->second.size.first > 0) return it->second.size;
    return std::pair<int, int>{it->second.w, it->second.h};
  });
}

void FaceTest::TearDown() {
  // The installed lambdas hold this, so they must go before the fixture is destroyed.
  faces::seams::restore_defaults();
  faces::seams::reset_cache(dir.file("unused.json"));
}

QString FaceTest::photo(const QString& name, const Photo& p) {
  const QString path = dir.file(name);
  fixtures::write_all(path, "photo");
  std::lock_guard<std::mutex> g(mu);
  photos[path] = p;
  return path;
}

void FaceTest::set_mtime(const QString& path, long long seconds) {
  timeval tv[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), tv), 0);
}

}  // namespace facekit
