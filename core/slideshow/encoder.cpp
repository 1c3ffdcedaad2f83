#include "slideshow/encoder.h"

#include "support/paths.h"
#include "support/usererror.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>

namespace slideshow {
namespace detail {
namespace {

// ffmpeg's error output kept for the message; only its end matters.
constexpr qsizetype STDERR_KEEP = 8192;
constexpr int ABORT_WAIT_MS = 60000;

[[noreturn]] void failed(const QString& why) {
  throw UserError(QStringLiteral("Không ghi được video: %1.").arg(why));
}

bool file_written(const QString& path) {
  const QFileInfo fi(path);
  return fi.isFile() && fi.size() > 0;
}

class FfmpegEncoder final : public Encoder {
 public:
  FfmpegEncoder(const QString& program, const QStringList& args, const QString& out) : out_(out) {
    process_.setProgram(program);
    process_.setArguments(args);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(QIODevice::ReadWrite);
    if (!process_.waitForStarted(-1)) failed(QStringLiteral("không chạy được ffmpeg (%1)").arg(process_.errorString()));
  }

  ~FfmpegEncoder() override { abort(); }

  void write(const cv::Mat& rgb) override {
    const cv::Mat frame = rgb.isContinuous() ? rgb : rgb.clone();
    const qint64 n = qint64(frame.total() * frame.elemSize());
    bool ok = process_.state() == QProcess::Running &&
              process_.write(reinterpret_cast<const char*>(frame.data), n) == n;
    // One frame in flight at a time: memory stays at a frame.
    while (ok && process_.bytesToWrite() > 0) ok = process_.waitForBytesWritten(-1);
    drain();
    if (!ok || process_.state() != QProcess::Running) {
      end_input();
      failed(reason(true));
    }
  }

  void finish() override {
    end_input();
    if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0) failed(reason(false));
    if (!file_written(out_)) failed(QStringLiteral("ffmpeg không tạo ra tệp"));
  }

  void abort() noexcept override {
    try {
      if (process_.state() == QProcess::NotRunning) return;
      process_.closeWriteChannel();
      if (!process_.waitForFinished(ABORT_WAIT_MS)) {
        process_.kill();
        process_.waitForFinished(-1);
      }
    } catch (...) {
    }
  }

 private:
  void drain() {
    err_ += process_.readAllStandardError();
    if (err_.size() > STDERR_KEEP) err_ = err_.right(STDERR_KEEP);
  }

  void end_input() {
    if (process_.state() != QProcess::NotRunning) {
      process_.closeWriteChannel();
      process_.waitForFinished(-1);
    }
    drain();
  }

  // Why the encode failed; `early` when ffmpeg stopped taking frames.
  QString reason(bool early) const {
    QString text = QString::fromUtf8(err_).trimmed();
    text.replace(QLatin1Char('\n'), QStringLiteral("; "));
    if (text.size() > 400) text = QStringLiteral("…") + text.right(400);
    if (process_.exitStatus() == QProcess::CrashExit)
      return QStringLiteral("ffmpeg dừng bất thường (%1)").arg(text.isEmpty() ? process_.errorString() : text);
    if (text.isEmpty() && early) return QStringLiteral("ffmpeg dừng trước khi nhận hết các khung hình");
    if (text.isEmpty()) text = QStringLiteral("mã thoát %1").arg(process_.exitCode());
    return QStringLiteral("ffmpeg báo lỗi (%1)").arg(text);
  }

  QProcess process_;
  QString out_;
  QByteArray err_;
};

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
  }

  void finish() override {
    writer_.release();
    if (!file_written(out_)) failed(QStringLiteral("bộ ghi video không tạo ra tệp"));
  }

  void abort() noexcept override {
    try {
      writer_.release();
    } catch (...) {
    }
  }

 private:
  cv::VideoWriter writer_;
  cv::Mat bgr_;
  QString out_;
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
  a << "-c:v" << "libx264" << "-preset" << "medium" << "-crf" << "18" << "-pix_fmt" << "yuv420p" << "-movflags"
    << "+faststart" << out;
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
