// Slideshow render speed: 20 synthetic 24-MP photos made into a 1080 x 1920
// video with the defaults and a title, against its floor: the very frames of
// that video, made beforehand into memory, piped into the same ffmpeg command
// in whole-frame blocking writes. Render and floor alternate, each pair
// giving a ratio. Also prints the frames made with no encoder and the peak
// resident memory of the first render.
//
//   bench_slideshow [photos=20] [pairs=3]
#include "benchkit/memory.h"
#include "benchkit/photos.h"
#include "slideshow/slideshow.h"
#include "support/parallel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double children_peak_mb() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_maxrss / 1024.0;
}

// User and system CPU seconds of this process or of its ended children.
double cpu_s(int who) {
  rusage ru{};
  getrusage(who, &ru);
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

// MemAvailable of /proc/meminfo in MB.
double available_mb() {
  QFile f("/proc/meminfo");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("MemAvailable:")) return line.mid(13).trimmed().split(' ')[0].toDouble() / 1024;
  return 0;
}

// Seconds to pipe `frames` frames of `bytes` each from memory into ffmpeg,
// from its start until it has ended.
double pipe_into(const QString& program, const QStringList& args, const std::vector<unsigned char>& data,
                 size_t bytes, int frames) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  const int in = fds[0];
  QProcess p;
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setChildProcessModifier([in] { dup2(in, STDIN_FILENO); });
  QElapsedTimer t;
  t.start();
  p.start(program, args, QIODevice::ReadOnly);
  p.waitForStarted(-1);
  close(in);
  for (int f = 0; f < frames; ++f) {
    const unsigned char* at = data.data() + size_t(f) * bytes;
    size_t left = bytes;
    while (left > 0) {
      const ssize_t k = write(fds[1], at, left);
      if (k <= 0) break;
      at += k;
      left -= size_t(k);
    }
  }
  close(fds[1]);
  p.waitForFinished(-1);
  return t.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  parallel::limit_malloc_arenas();  // as the application does
  QGuiApplication app(argc, argv);
  const auto ffmpeg = slideshow::ffmpeg_path();
  if (!ffmpeg) {
    std::printf("ffmpeg not found on PATH\n");
    return 1;
  }
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  QTemporaryDir dir;
  slideshow::SlideSpec spec;
  QElapsedTimer make;
  make.start();
  for (int i = 0; i < n; ++i) {
    const QString path = dir.filePath(QStringLiteral("photo%1.jpg").arg(i));
    // Landscape and portrait 24-MP photos, so both layouts are used.
    if (i % 2 == 0)
      benchkit::make_photo(path, 6000, 4000, i);
    else
      benchkit::make_photo(path, 4000, 6000, i);
    spec.photos << path;
  }
  spec.title = QStringLiteral("Minh & Lan");
  spec.subtitle = QStringLiteral("20.12.2026");
  std::printf("%d photos of 24 MP made in %.1f s\n", n, make.elapsed() / 1000.0);

  const size_t bytes = size_t(spec.width) * spec.height * 3;
  int total = 0;
  double base_mb = 0, render_peak = 0, ffmpeg_peak = 0;
  auto render = [&](bool first) {
    if (first) {
      benchkit::reset_peak();
      base_mb = benchkit::status_mb("VmRSS");
    }
    QElapsedTimer t;
    t.start();
    slideshow::render(spec, dir.filePath("video.mp4"), [&](int, int all) { total = all; });
    const double s = t.elapsed() / 1000.0;
    if (first) {
      render_peak = benchkit::peak_mb();
      ffmpeg_peak = children_peak_mb();
    }
    return s;
  };

  // The first render, then its frames into memory for the floor.
  std::vector<double> render_s{render(true)};
  const double need_mb = double(total) * bytes / (1 << 20);
  if (available_mb() < need_mb + 2048) {
    std::printf("the floor holds all %d frames (%.0f MB) in memory: only %.0f MB available\n", total, need_mb,
                available_mb());
    return 1;
  }
  std::vector<unsigned char> frames;
  frames.reserve(size_t(total) * bytes);
  slideshow::render_frames(spec, [&](const cv::Mat& f) { frames.insert(frames.end(), f.data, f.data + bytes); });
  QElapsedTimer t;
  const double cpu0 = cpu_s(RUSAGE_SELF);
  t.start();
  slideshow::render_frames(spec, [](const cv::Mat&) {});
  const double frames_s = t.elapsed() / 1000.0, frames_cpu = cpu_s(RUSAGE_SELF) - cpu0;
  const double ffmpeg_cpu0 = cpu_s(RUSAGE_CHILDREN);
  const QStringList args = slideshow::_ffmpeg_args(spec, total, dir.filePath("floor.mp4"), std::nullopt);

  std::vector<double> floor_s{pipe_into(*ffmpeg, args, frames, bytes, total)};
  const double ffmpeg_cpu = cpu_s(RUSAGE_CHILDREN) - ffmpeg_cpu0;
  for (int i = 1; i < pairs; ++i) {
    render_s.push_back(render(false));
    floor_s.push_back(pipe_into(*ffmpeg, args, frames, bytes, total));
  }

  std::printf("%d frames at %dx%d\n", total, spec.width, spec.height);
  for (int i = 0; i < pairs; ++i)
    std::printf("pair %d: render %.1f s = %.1f frames/s, floor %.1f s = %.1f frames/s, render / floor %.3f\n", i + 1,
                render_s[i], total / render_s[i], floor_s[i], total / floor_s[i], floor_s[i] / render_s[i]);
  std::vector<double> ratios;
  for (int i = 0; i < pairs; ++i) ratios.push_back(floor_s[i] / render_s[i]);
  std::sort(ratios.begin(), ratios.end());
  std::printf("ratio render / floor (frames per second): median %.3f, best %.3f (aim >= 0.95)\n",
              ratios[ratios.size() / 2], ratios.back());
  std::printf("frames alone (no encoder): %.1f s = %.1f frames/s, %.1f CPU-s; ffmpeg in the first floor: %.1f CPU-s\n",
              frames_s, total / frames_s, frames_cpu, ffmpeg_cpu);
  std::printf("peak resident memory during the first render: %.0f MB (%.0f MB before it), ffmpeg peak %.0f MB\n",
              render_peak, base_mb, ffmpeg_peak);
  return 0;
}
