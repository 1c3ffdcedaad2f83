// Slideshow render speed: 20 synthetic 24-MP photos made into a 1080 x 1920
// video with the defaults and a title, against the floor of the same number
// of frames of one still image through the same ffmpeg command. Prints
// frames per second, their ratio and peak resident memory.
#include "benchkit/photos.h"
#include "slideshow/slideshow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

// "VmHWM" or "VmRSS" of /proc/self/status in MB.
double status_mb(const char* key) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(int(std::strlen(key)) + 1).trimmed().split(' ')[0].toDouble() / 1024;
  return 0;
}

// Peak resident memory starts again from the current figure.
void reset_peak() {
  QFile f("/proc/self/clear_refs");
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

double children_peak_mb() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const auto ffmpeg = slideshow::ffmpeg_path();
  if (!ffmpeg) {
    std::printf("ffmpeg not found on PATH\n");
    return 1;
  }
  const int n = argc > 1 ? std::atoi(argv[1]) : 20;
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

  // The render.
  int total = 0;
  reset_peak();
  const double base_mb = status_mb("VmRSS");
  QElapsedTimer timer;
  timer.start();
  slideshow::render(spec, dir.filePath("video.mp4"), [&](int, int t) { total = t; });
  const double render_s = timer.elapsed() / 1000.0;
  const double render_peak = status_mb("VmHWM");
  const double ffmpeg_peak = children_peak_mb();

  // The frames alone, handed to no encoder.
  timer.restart();
  slideshow::render_frames(spec, [](const cv::Mat&) {});
  const double frames_s = timer.elapsed() / 1000.0;

  // The floor: one still frame, the same command, the same frame count.
  const cv::Mat still = slideshow::_kb(slideshow::_look_base(spec.photos[0], spec.width, spec.height, spec),
                                       spec.width, spec.height, 0, 0, false);
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(*ffmpeg, slideshow::_ffmpeg_args(spec, total, dir.filePath("floor.mp4"), std::nullopt));
  p.waitForStarted(-1);
  timer.restart();
  for (int f = 0; f < total; ++f) {
    p.write(reinterpret_cast<const char*>(still.data), qint64(still.total() * 3));
    while (p.bytesToWrite() > 0 && p.waitForBytesWritten(-1)) {
    }
  }
  p.closeWriteChannel();
  p.waitForFinished(-1);
  const double floor_s = timer.elapsed() / 1000.0;

  const double fps = total / render_s, floor_fps = total / floor_s;
  std::printf("render: %d frames at %dx%d in %.1f s = %.1f frames/s\n", total, spec.width, spec.height, render_s, fps);
  std::printf("floor (one still, same ffmpeg command): %.1f s = %.1f frames/s\n", floor_s, floor_fps);
  std::printf("frames alone (no encoder): %.1f s = %.1f frames/s\n", frames_s, total / frames_s);
  std::printf("ratio render / floor: %.2f\n", fps / floor_fps);
  std::printf("peak resident memory during the render: %.0f MB (%.0f MB before it), ffmpeg peak %.0f MB\n",
              render_peak, base_mb, ffmpeg_peak);
  return 0;
}
