#include "slideshow/encoder.h"
#include "slideshow/staged.h"

#include "support/paths.h"
#include "support/safefs.h"
#include "support/usererror.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace slideshow {
namespace detail {
namespace {

// ffmpeg's error output kept for the message; only its end matters.
constexpr qsizetype STDERR_KEEP = 8192;
// Pipe capacity asked for ffmpeg's input.
constexpr int PIPE_BYTES = 1 << 20;

// ffmpeg's own words (English) go to the error's detail only.
[[noreturn]] void failed(const QString& why, const QString& detail = {}) {
  throw UserError(QStringLiteral("Không ghi được video: %1.").arg(why), detail);
}

QString process_reason(const QProcess& p) {
  switch (p.error()) {
    case QProcess::FailedToStart: return QStringLiteral("không mở được chương trình");
    case QProcess::Crashed: return QStringLiteral("chương trình dừng đột ngột");
    case QProcess::Timedout: return QStringLiteral("chương trình không trả lời");
    default: return QStringLiteral("lỗi khi chạy chương trình");
  }
}

bool file_written(const QString& path) {
  const QFileInfo fi(path);
  return fi.isFile() && fi.size() > 0;
}

// Frames go to ffmpeg through a pipe of our own, a whole frame per blocking
// write; its error output goes to a temporary file, so that a talkative
// ffmpeg can never stall on a full pipe while we write.
class FfmpegEncoder final : public Encoder {
 public:
  FfmpegEncoder(const QString& program, const QStringList& args, const QString& out) : out_(out) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) failed(QStringLiteral("không tạo được ống dẫn tới ffmpeg (%1)").arg(errno_text()));
    int in = fds[0];
    input_ = fds[1];
    // Kept clear of 0..2, which the child's own set-up of its channels writes over.
    if (in <= STDERR_FILENO) {
      const int moved = ::fcntl(in, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      const QString why = moved < 0 ? errno_text() : QString();
      ::close(in);
      if (moved < 0) {
        close_input();
        failed(QStringLiteral("không tạo được ống dẫn tới ffmpeg (%1)").arg(why));
      }
      in = moved;
    }
    // A larger pipe lets ffmpeg take a frame in fewer pieces; the default
    // size serves when the system refuses.
    ::fcntl(input_, F_SETPIPE_SZ, PIPE_BYTES);
    process_.setProgram(program);
    process_.setArguments(args);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(errors_.open() ? errors_.fileName() : QProcess::nullDevice());
    // In the child, after its standard channels are set: stdin is our pipe.
    process_.setChildProcessModifier([in] { ::dup2(in, STDIN_FILENO); });
    process_.start(QIODevice::ReadOnly);
    const bool started = process_.waitForStarted(-1);
    ::close(in);
    if (!started) {
      close_input();
      failed(QStringLiteral("không chạy được ffmpeg (%1)").arg(process_reason(process_)), process_.errorString());
    }
  }

  ~FfmpegEncoder() override { abort(); }

  void write(const cv::Mat& rgb) override {
    const cv::Mat frame = rgb.isContinuous() ? rgb : rgb.clone();
    if (!write_all(reinterpret_cast<const char*>(frame.data), frame.total() * frame.elemSize())) {
      end_input();
      failed(reason(true), error_detail());
    }
  }

  void finish() override {
    end_input();
    if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0) failed(reason(false), error_detail());
    if (!file_written(out_)) failed(QStringLiteral("ffmpeg không tạo ra tệp"));
  }

  void abort() noexcept override {
    try {
      // The file is thrown away: ffmpeg need not finish it.
      close_input();
      if (process_.state() == QProcess::NotRunning) return;
      process_.kill();
      process_.waitForFinished(-1);
    } catch (...) {
    }
  }

 private:
  static QString errno_text() { return QString::fromStdString(safefs::reason_text(errno)); }

  // Writes all bytes unless ffmpeg has stopped reading. SIGPIPE is held back
  // on this thread meanwhile and one it raised is taken, so a closed pipe
  // shows as EPIPE and never ends the program.
  bool write_all(const char* data, size_t n) {
    if (input_ < 0) return false;
    sigset_t pipe_sig, old;
    sigemptyset(&pipe_sig);
    sigaddset(&pipe_sig, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_sig, &old);
    bool broken = false;
    while (n > 0) {
      const ssize_t k = ::write(input_, data, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        broken = errno == EPIPE;
        break;
      }
      data += k;
      n -= size_t(k);
    }
    if (broken) {
      const timespec now{0, 0};
      sigtimedwait(&pipe_sig, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n == 0;
  }

  void close_input() noexcept {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  void end_input() {
    close_input();
    if (process_.state() != QProcess::NotRunning) process_.waitForFinished(-1);
  }

  // The end of ffmpeg's error output.
  QByteArray error_text() {
    if (!errors_.isOpen()) return {};
    errors_.seek(std::max<qint64>(0, errors_.size() - STDERR_KEEP));
    return errors_.read(STDERR_KEEP);
  }

  // ffmpeg's last lines, for the details.
  QString error_detail() {
    QString text = QString::fromUtf8(error_text()).trimmed();
    text.replace(QLatin1Char('\n'), QStringLiteral("; "));
    if (text.size() > 400) text = QStringLiteral("…") + text.right(400);
    return text;
  }

  // Why the encode failed; `early` when ffmpeg stopped taking frames. A
  // write that failed is named by the system's reason ffmpeg reports.
  QString reason(bool early) {
    if (process_.exitStatus() == QProcess::CrashExit) return QStringLiteral("ffmpeg dừng bất thường");
    if (const auto code = write_errno_in(error_text())) return QString::fromStdString(safefs::reason_text(*code));
    if (disk_full(out_)) return QString::fromStdString(safefs::reason_text(ENOSPC));
    if (early && (error_detail().isEmpty() || process_.exitCode() == 0))
      return QStringLiteral("ffmpeg dừng trước khi nhận hết các khung hình");
    return QStringLiteral("ffmpeg báo lỗi (mã thoát %1)").arg(process_.exitCode());
  }

  QProcess process_;
  QString out_;
  QTemporaryFile errors_;
  int input_ = -1;  // our end of ffmpeg's standard input
};

// The writer reports no failure of its own: the file is read back once
// released, and one that does not hold every frame is an error.
class OpenCvEncoder final : public Encoder {
 public:
  OpenCvEncoder(const SlideSpec& spec, const QString& out) : out_(out) {
    try {
      writer_.open(QFile::encodeName(out).toStdString(), cv::VideoWriter::fourcc('m', 'p', '4', 'v'), spec.fps,
                   cv::Size(spec.width, spec.height));
    } catch (const cv::Exception&) {
      writer_.release();
    }
    if (!writer_.isOpened()) failed(QStringLiteral("không mở được bộ ghi video"));
  }

  void write(const cv::Mat& rgb) override {
    cv::cvtColor(rgb, bgr_, cv::COLOR_RGB2BGR);
    writer_.write(bgr_);
    ++written_;
  }

  void finish() override {
    const int api = backend();
    writer_.release();
    const bool written = file_written(out_);
    if (written && frames_in(out_, api) == written_) return;
    if (disk_full(out_)) failed(QString::fromStdString(safefs::reason_text(ENOSPC)));
    failed(written ? QStringLiteral("bộ ghi video không ghi trọn tệp") : QStringLiteral("bộ ghi video không tạo ra tệp"));
  }

  void abort() noexcept override {
    try {
      writer_.release();
    } catch (...) {
    }
  }

 private:
  // The writer's backend, to read its file back with, or any.
  int backend() const {
    try {
      const std::string name = writer_.getBackendName();
      for (const cv::VideoCaptureAPIs api : cv::videoio_registry::getBackends())
        if (cv::videoio_registry::getBackendName(api) == name) return api;
    } catch (const cv::Exception&) {
    }
    return cv::CAP_ANY;
  }

  static long frames_in(const QString& path, int api) {
    try {
      cv::VideoCapture read(QFile::encodeName(path).toStdString(), api);
      return read.isOpened() ? std::lround(read.get(cv::CAP_PROP_FRAME_COUNT)) : -1;
    } catch (const cv::Exception&) {
      return -1;
    }
  }

  cv::VideoWriter writer_;
  cv::Mat bgr_;
  QString out_;
  long written_ = 0;  // frames handed to the writer
};

}  // namespace

std::unique_ptr<Encoder> open_encoder(const SlideSpec& spec, int total, const QString& out) {
  const QString abs_out = QFileInfo(out).absoluteFilePath();
  if (const auto program = ffmpeg_path()) {
    std::optional<QString> music;
    if (spec.music && !spec.music->isEmpty() && QFileInfo(*spec.music).isFile())
      music = QFileInfo(*spec.music).absoluteFilePath();
    return std::make_unique<FfmpegEncoder>(*program, _ffmpeg_args(spec, total, abs_out, music), abs_out);
  }
  return std::make_unique<OpenCvEncoder>(spec, abs_out);
}

}  // namespace detail

std::optional<QString> ffmpeg_path() {
  const QString found = paths::find_program(QStringLiteral("ffmpeg"));
  if (found.isEmpty()) return std::nullopt;
  return found;
}

QStringList _ffmpeg_args(const SlideSpec& spec, int total, const QString& out, const std::optional<QString>& music) {
  QStringList a = {"-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                   "-s", QStringLiteral("%1x%2").arg(spec.width).arg(spec.height), "-r", QString::number(spec.fps),
                   "-i", "-"};
  if (music) {
    // Looped so that short music never ends the video early; -shortest then
    // cuts the sound at the video's end.
    const double start = std::max(0.0, double(total) / spec.fps - 1.5);
    a << "-stream_loop" << "-1" << "-i" << *music << "-map" << "0:v" << "-map" << "1:a" << "-c:a" << "aac"
      << "-b:a" << "192k" << "-shortest" << "-af"
      << QStringLiteral("afade=t=out:st=%1:d=1.5").arg(QString::number(start, 'f', 2));
  }
  // The frames are sRGB: turned into YUV by the BT.709 matrix at video
  // range, and the stream says so, so that players show the colours as given.
  a << "-vf" << "scale=out_color_matrix=bt709:out_range=tv" << "-c:v" << "libx264" << "-preset" << "medium" << "-crf"
    << "18" << "-pix_fmt" << "yuv420p" << "-colorspace" << "bt709" << "-color_primaries" << "bt709" << "-color_trc"
    << "bt709" << "-movflags" << "+faststart" << out;
  return a;
}

QString _mp4_path(const QString& out_path) {
  const QFileInfo fi(out_path);
  const QString name = fi.fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A leading dot alone (".clip") is part of the name, not an extension.
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString dir = out_path.left(out_path.size() - name.size());
  return dir + stem + QStringLiteral(".mp4");
}

}  // namespace slideshow
