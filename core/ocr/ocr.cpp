/*
 * Reads the text of an image file by running the Tesseract command-line program on it. The picture
 * is first decoded and checked; one that already suits the engine is passed by its own path, any
 * other becomes an RGB PNG in a temporary folder that lives until the engine has ended. The
 * engine's two output streams are then cleaned and turned into a pair of recognised text and error
 * message, of which at most one is filled. Failures while preparing the picture travel as
 * exceptions and become the message of that pair at the outer call.
 */
#include "ocr/ocr.h"

#include "imaging/resample.h"
#include "support/numeric.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "support/safefs.h"
#include "support/usererror.h"
#include "support/userfile.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace ocr {

namespace {

// All three limits apply to the longer side. Small pictures are enlarged past the lower limit to
// UPSCALE_TO, while large ones are reduced exactly to DOWNSCALE_ABOVE.
constexpr int UPSCALE_BELOW = 1200;
constexpr int UPSCALE_TO = 1800;
constexpr int DOWNSCALE_ABOVE = 4000;
constexpr int ERROR_LINE_MAX = 200;
constexpr int KILL_WAIT_MS = 30000;

const char* const LANGUAGES = "vie+eng";
const char* const LANGUAGE_MARKER = "Failed loading language";

const QString NO_ENGINE = QStringLiteral("Chưa cài Tesseract OCR (gói tesseract-ocr).");
const QString NO_LANGUAGE = QStringLiteral(
    "Tesseract chưa có dữ liệu tiếng Việt/tiếng Anh (gói tesseract-ocr-vie, tesseract-ocr-eng).");
const QString TOO_SLOW = QStringLiteral("OCR quá lâu, thử ảnh nhỏ hơn.");
const QString FAILED = QStringLiteral("OCR lỗi.");
const QString ENGINE_REFUSED = QStringLiteral("Tesseract OCR không đọc được chữ trong ảnh này.");

// Failure of a step before the engine runs; what() is the text shown as is.
struct StepError : UserError {
  explicit StepError(const QString& text) : UserError(text) {}
};

// Formats with alpha, a palette or 16 bits per channel fall to the default and so get converted to
// a copy.
bool is_8bit_rgb_or_grey(QImage::Format f) {
  switch (f) {
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
    case QImage::Format_Grayscale8:
      return true;
    default:
      return false;
  }
}

// The floor of 1 keeps very thin pictures valid: at factor 0.1 a side of 3 would otherwise round
// to 0.
int scaled(int side, double factor) { return std::max(1, static_cast<int>(numeric::round_int(side * factor))); }

// The image the engine reads: `path` itself when it is 8-bit RGB or grey with
// a long side of 1200..4000 pixels, else an RGB PNG copy, scaled to the range,
// written into the private folder `work` (made on first need).
QString _prepare(const QString& path, std::optional<QTemporaryDir>& work) {
  // A missing path passes this test, so the image reader below reports the reason for it.
  if (QFileInfo::exists(path) && !userfile::is_regular(path))
    throw StepError(QStringLiteral("Không đọc được ảnh: %1 (%2)")
                        .arg(QFileInfo(path).fileName(), userfile::phrase(userfile::Failure::NotRegular)));
  QImageReader reader(path);
  reader.setAutoTransform(false);
  const QImage image = reader.read();
  if (image.isNull())
    throw StepError(QStringLiteral("Không đọc được ảnh: %1 (%2)")
                        .arg(QFileInfo(path).fileName(), reasons::image_reader(reader)));

  // A 600 x 400 picture gets factor 3 and becomes 1800 x 1200; 8000 x 6000 gets 0.5 and becomes
  // 4000 x 3000. A picture that was read has sides of at least 1, so the division is defined.
  const int m = std::max(image.width(), image.height());
  double factor = 1.0;
  if (m < UPSCALE_BELOW)
    factor = double(UPSCALE_TO) / m;
  else if (m > DOWNSCALE_ABOVE)
    factor = double(DOWNSCALE_ABOVE) / m;
  // The exact comparison holds because factor keeps its initial 1.0 unless a branch above replaced
  // it, and both branches give a different value.
  if (factor == 1.0 && is_8bit_rgb_or_grey(image.format())) return path;

  QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) throw StepError(QStringLiteral("Không đủ bộ nhớ để chuẩn bị ảnh."));
  if (factor != 1.0) {
    try {
      rgb = imaging::resample(rgb, scaled(image.width(), factor), scaled(image.height(), factor),
                              imaging::Filter::Lanczos);
    } catch (const std::exception& e) {
      throw StepError(reasons::text_of(e, QStringLiteral("Không chuẩn bị được ảnh để đọc chữ.")));
    }
  }

  if (!work) {
    work.emplace();
    if (!work->isValid())
      throw StepError(QStringLiteral("Không tạo được thư mục tạm để đọc chữ (%1).")
                          .arg(QString::fromStdString(safefs::reason_text(errno))));
  }
  const QString out = work->filePath(QStringLiteral("image.png"));
  QImageWriter writer(out, "png");
  if (!writer.write(rgb)) {
    const auto* file = qobject_cast<const QFileDevice*>(writer.device());
    const QString why = writer.error() == QImageWriter::DeviceError && file
                            ? QString::fromStdString(safefs::reason_of(*file))
                            : QStringLiteral("lỗi mã hoá PNG");
    throw StepError(QStringLiteral("Không ghi được ảnh tạm để đọc chữ (%1).").arg(why));
  }
  return out;
}

// UTF-8 with invalid sequences dropped, trimmed at both ends.
QString decode(const QByteArray& bytes) {
  // Invalid sequences become U+0000, which the removal below then drops along with any NUL the
  // output really contained.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInvalidToNull);
  QString text = utf8(bytes);
  text.remove(QChar(0));
  return text.trimmed();
}

// The recognised lines without form feeds and blank lines.
QString recognised_lines(const QString& out) {
  QString text = out;
  text.remove(QChar('\f'));
  QStringList lines;
  for (const QString& line : text.split(QChar('\n')))
    if (!line.trimmed().isEmpty()) lines << line;
  return lines.join(QChar('\n')).trimmed();
}

// At most `n` code points of `text`.
QString cut(const QString& text, int n) {
  // Counts UTF-16 units while stepping by code point, so a surrogate pair is never split: with n =
  // 2, a pair followed by "ab" yields 3 units.
  int units = 0;
  for (int points = 0; points < n && units < text.size(); ++points)
    units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
  return text.left(units);
}

// The language marker is tested first, since it names a cause the user can act on wherever it
// stands in the output.
QString error_message(const QString& err) {
  if (err.contains(QLatin1String(LANGUAGE_MARKER))) return NO_LANGUAGE;
  if (err.isEmpty()) return FAILED;
  // Tesseract's own lines are English, also when they name a Vietnamese
  // file: our sentence stands for them, the first one goes to the detail.
  const QString first = err.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
  return reasons::shown(cut(first, ERROR_LINE_MAX), ENGINE_REFUSED);
}

// Rounds up, so 0.0004 s still gives 1 ms. The negated test also sends NaN to 0, and huge or
// infinite values stop at INT_MAX.
int milliseconds(double seconds) {
  const double ms = std::ceil(seconds * 1000.0);
  if (!(ms > 0)) return 0;
  return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

std::pair<QString, QString> run(const QString& program, const QString& image, double timeout) {
  QProcess process;
  process.setProgram(program);
  const QFileInfo info(image);
  const QString resolved = info.canonicalFilePath();
  // An absolute path starts with a slash, so a file name beginning with a dash cannot be taken for
  // an option.
  process.setArguments({resolved.isEmpty() ? info.absoluteFilePath() : resolved, QStringLiteral("stdout"),
                        QStringLiteral("-l"), QString::fromLatin1(LANGUAGES)});
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::SeparateChannels);

  // One deadline covers both starting and finishing, so time spent on the launch is taken off the
  // wait for the result.
  QDeadlineTimer deadline(milliseconds(timeout));
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(int(std::min<qint64>(deadline.remainingTime(), INT_MAX))) &&
      process.state() == QProcess::NotRunning)
    return {QString(), QStringLiteral("Không chạy được Tesseract OCR.")};
  process.waitForFinished(int(std::min<qint64>(deadline.remainingTime(), INT_MAX)));
  // Still running means the deadline passed; the second wait lets the killed process end before
  // its QProcess is destroyed.
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(KILL_WAIT_MS);
    return {QString(), TOO_SLOW};
  }

  const QString out = recognised_lines(decode(process.readAllStandardOutput()));
  const QString err = decode(process.readAllStandardError());
  const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  // Recognised text wins over a failing exit code or warnings on the error stream.
  if (!out.isEmpty()) return {out, QString()};
  // A missing language lets tesseract go on with the others and still exit 0.
  if (ok && !err.contains(QLatin1String(LANGUAGE_MARKER))) return {QString(), QString()};
  return {QString(), error_message(err)};
}

}  // namespace

// Returns text and error; both are empty when the engine ran properly but found no text.
std::pair<QString, QString> read_text(const QString& path, double timeout) {
  const QString program = paths::find_program(QStringLiteral("tesseract"));
  if (program.isEmpty()) return {QString(), NO_ENGINE};
  std::optional<QTemporaryDir> work;  // removed with everything in it on return
  try {
    const QString image = _prepare(path, work);
    return run(program, image, timeout);
  } catch (const std::exception& e) {
    return {QString(), reasons::text_of(e, FAILED)};
  } catch (...) {
    return {QString(), FAILED};
  }
}

}  // namespace ocr
