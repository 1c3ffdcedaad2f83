// Culling throughput: decode-only versus full analysis over folders of
// synthetic 24-megapixel JPEGs, with the culling tab's thread count.
//   cull_throughput [counts=8,120] [--rounds N=2] [--keep DIR] [--res DIR]
//                   [--cv-threads N]
// counts: the folder sizes, run one after the other (the first photos are
// shared); --keep writes (and reuses) the photos in DIR instead of a
// temporary folder; --res points the resource folder (and so the models
// folder) at DIR; --cv-threads sets OpenCV's own thread count
// (cv::setNumThreads) for its parallel loops (the embedding networks' own
// layers spread on TBB's threads instead). Each figure is the best of N alternating rounds, the ratio is
// analysis against the bare decode of the same files on the same threads,
// and peak memory is the process's peak resident size over that folder's
// rounds (the first folder's includes loading the models). With an
// embedding model present it also times embed(): one photo alone (its
// latency), then the pool's threads at once, with the CPU time that costs per
// photo. The load average is printed at the start and the end.
#include "benchkit/memory.h"
#include "culling/analysis.h"
#include "culling/detector.h"
#include "culling/embeddings.h"
#include "pixelgate/pixelgate.h"
#include "support/parallel.h"
#include "support/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A camera-like frame: a drawn scene scaled up to full size, then sensor-like
// noise, so the JPEG carries real high-frequency detail.
cv::Mat frame(int seed, int w, int h) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::uniform_int_distribution<int> c(0, 255);
  const int sw = w / 4, sh = h / 4;
  cv::Mat small(sh, sw, CV_8UC3);
  const cv::Scalar a(c(rng), c(rng), c(rng)), b(c(rng), c(rng), c(rng));
  for (int r = 0; r < sh; ++r) small.row(r).setTo(a * (1 - double(r) / sh) + b * (double(r) / sh));
  std::uniform_int_distribution<int> x(0, sw - 1), y(0, sh - 1);
  for (int i = 0; i < 120; ++i) {
    const cv::Scalar col(c(rng), c(rng), c(rng));
    if (i % 3 == 0)
      cv::circle(small, {x(rng), y(rng)}, 10 + c(rng) / 2, col, -1, cv::LINE_AA);
    else if (i % 3 == 1)
      cv::rectangle(small, cv::Rect(x(rng), y(rng), 20 + c(rng), 10 + c(rng) / 2), col, -1);
    else
      cv::line(small, {x(rng), y(rng)}, {x(rng), y(rng)}, col, 1 + c(rng) % 4, cv::LINE_AA);
  }
  // Faces: a skin-tone oval with dark eyes on some frames.
  if (seed % 3 == 0)
    for (int f = 0; f < 2; ++f) {
      const cv::Point ctr(sw / 3 + f * sw / 3, sh / 2);
      cv::ellipse(small, ctr, {sw / 14, sh / 8}, 0, 0, 360, {150, 180, 230}, -1, cv::LINE_AA);
      cv::circle(small, ctr + cv::Point(-sw / 40, -sh / 30), sw / 120, {40, 30, 30}, -1, cv::LINE_AA);
      cv::circle(small, ctr + cv::Point(sw / 40, -sh / 30), sw / 120, {40, 30, 30}, -1, cv::LINE_AA);
    }
  cv::Mat big;
  cv::resize(small, big, {w, h}, 0, 0, cv::INTER_CUBIC);
  cv::Mat noise(big.size(), CV_16SC3);
  cv::RNG(static_cast<std::uint64_t>(seed) * 7919 + 1).fill(noise, cv::RNG::NORMAL, 0, 6);
  cv::Mat out;
  big.convertTo(out, CV_16SC3);
  out += noise;
  out.convertTo(out, CV_8UC3);
  return out;
}

int pool_size() {
  const unsigned n = std::thread::hardware_concurrency();
  const int procs = n ? static_cast<int>(n) : 4;
  return std::max(2, std::min(8, procs - 1));
}

// CPU time of the whole process so far, in seconds.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void print_load(const char* when) {
  QFile f("/proc/loadavg");
  if (f.open(QIODevice::ReadOnly)) std::printf("load average %s: %s", when, f.readAll().constData());
}

// Runs fn(i) for i in [0, n) on `threads` workers; returns the seconds taken.
double run_pool(int n, int threads, const std::function<void(int)>& fn) {
  const auto t0 = Clock::now();
  parallel::map(n, {threads, parallel::Order::Completion}, fn, [](int) {});
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// embed() alone on analysis images: one photo at a time on one thread (the
// latency of one embedding), then the pool's threads at once.
void embedding_figures(const std::vector<QString>& files, int threads) {
  const int n = std::min<int>(int(files.size()), 4 * threads);
  std::vector<QImage> images(static_cast<std::size_t>(n));
  run_pool(n, threads, [&](int i) {
    images[std::size_t(i)] = pixelgate::load(files[std::size_t(i)], culling::ANALYZE_SIDE);
  });
  culling::Embedder& e = culling::_embedder();
  (void)e.embed(images[0]);
  const int single = std::min(n, 8);
  std::vector<double> ms;
  for (int i = 0; i < single; ++i) {
    const auto t0 = Clock::now();
    (void)e.embed(images[std::size_t(i)]);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // Once untimed, so that every thread has its network before the timed pass.
  run_pool(n, threads, [&](int i) { (void)e.embed(images[std::size_t(i)]); });
  const double cpu0 = cpu_seconds();
  const double tp = run_pool(n, threads, [&](int i) { (void)e.embed(images[std::size_t(i)]); });
  const double cpu = cpu_seconds() - cpu0;
  std::printf("embedding networks: %d (one per thread that embedded at once), OpenCV threads %d\n", e.networks(),
              cv::getNumThreads());
  std::printf("one embedding alone:   %7.1f ms (median of %d, best %.1f)\n", ms[ms.size() / 2], single, ms.front());
  std::printf("embedding, %d threads: %7.2f photos/s, %.3f CPU-s per photo\n", threads, n / tp, cpu / n);
}

// One folder: decode and analysis rounds alternating; prints the figures.
void run_folder(const std::vector<QString>& files, int threads, int rounds) {
  const int count = int(files.size());
  benchkit::reset_peak();
  // Warm the page cache so both passes read from memory.
  run_pool(count, threads, [&](int i) {
    QFile f(files[std::size_t(i)]);
    if (f.open(QIODevice::ReadOnly)) f.readAll();
  });

  // Alternate the two passes and keep the best round of each, so a busy
  // machine disturbs the ratio less.
  double best_a = 0, best_b = 0, cpu_a = 0, cpu_b = 0;
  std::atomic<int> errors{0}, faces{0}, embedded{0};
  for (int round = 1; round <= rounds; ++round) {
    const double c0 = cpu_seconds();
    const double ta = run_pool(count, threads, [&](int i) {
      (void)pixelgate::load(files[std::size_t(i)], culling::ANALYZE_SIDE);
    });
    const double c1 = cpu_seconds();
    errors = faces = embedded = 0;
    const double tb = run_pool(count, threads, [&](int i) {
      const culling::Result r = culling::analyze(files[std::size_t(i)]);
      errors += !r.error.isEmpty();
      faces += r.faces;
      embedded += !r.emb.empty();
    });
    const double c2 = cpu_seconds();
    if (count / ta > best_a) best_a = count / ta, cpu_a = (c1 - c0) / count;
    if (count / tb > best_b) best_b = count / tb, cpu_b = (c2 - c1) / count;
    std::printf("  round %d: decode %.2f photos/s, analyze %.2f photos/s, ratio %.2f\n", round, count / ta,
                count / tb, ta / tb);
  }
  std::printf("%d photos:\n", count);
  std::printf("  (a) decode  pixelgate::load(path, %d): %6.2f photos/s, %.3f CPU-s per photo\n",
              culling::ANALYZE_SIDE, best_a, cpu_a);
  std::printf("  (b) analyze(path), default options:    %6.2f photos/s, %.3f CPU-s per photo  (%d errors, %d faces, "
              "%d embeddings)\n",
              best_b, cpu_b, errors.load(), faces.load(), embedded.load());
  std::printf("  ratio b/a: %.2f\n", best_b / best_a);
  std::printf("  peak memory: %.0f MB\n", benchkit::peak_mb());
}

}  // namespace

int main(int argc, char** argv) {
  parallel::limit_malloc_arenas();  // as the application does
  QCoreApplication app(argc, argv);
  std::vector<int> counts{8, 120};
  int rounds = 2;
  QString keep;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a == "--keep" && i + 1 < argc) {
      keep = QString::fromLocal8Bit(argv[++i]);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--res" && i + 1 < argc) {
      setenv("ORVAN_RES", argv[++i], 1);
    } else if (a == "--cv-threads" && i + 1 < argc) {
      cv::setNumThreads(std::atoi(argv[++i]));
    } else {
      counts.clear();
      for (const QString& c : a.split(',', Qt::SkipEmptyParts)) counts.push_back(std::max(1, c.toInt()));
    }
  }
  if (counts.empty()) counts = {120};

  QTemporaryDir tmp;
  const QString dir = keep.isEmpty() ? tmp.path() : keep;
  QDir().mkpath(dir);
  const int threads = pool_size();
  const int count = *std::max_element(counts.begin(), counts.end());
  std::vector<QString> files(count);
  for (int i = 0; i < count; ++i) files[i] = QDir(dir).filePath(QString("IMG_%1.jpg").arg(i + 1, 4, 10, QChar('0')));

  int made = 0;
  const double gen = run_pool(count, threads, [&](int i) {
    if (QFileInfo::exists(files[i])) return;
    cv::imwrite(QFile::encodeName(files[i]).toStdString(), frame(i, 6000, 4000), {cv::IMWRITE_JPEG_QUALITY, 92});
  });
  qint64 bytes = 0;
  for (const auto& f : files) {
    bytes += QFileInfo(f).size();
    made += QFileInfo::exists(f);
  }
  std::printf("photos: %d x 6000x4000 JPEG, %.1f MB on average (generated in %.1f s)\n", made,
              double(bytes) / made / 1e6, gen);
  std::printf("threads: %d (processors %u), OpenCV threads %d\n", threads, std::thread::hardware_concurrency(),
              cv::getNumThreads());
  std::printf("models folder: %s (embedding model %s, face model %s)\n", qPrintable(paths::MODELS()),
              QFileInfo::exists(paths::MODELS() + "/" + culling::EMB_MODEL) ? "present" : "absent",
              QFileInfo::exists(paths::MODELS() + "/" + culling::YUNET_MODEL) ? "present" : "absent");

  print_load("at the start");
  for (int n : counts) run_folder(std::vector<QString>(files.begin(), files.begin() + n), threads, rounds);
  if (culling::embeddings_available()) embedding_figures(files, threads);
  print_load("at the end");
  return 0;
}
