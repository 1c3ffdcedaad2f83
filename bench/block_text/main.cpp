// What reading a placed block's kind and key costs on a hostile block file:
// 200 zTXt texts of 7 MB each (1.4 MB on disk) before the image data, then
// the block's own two texts. Qt's PNG reader (how block files were read
// before) against blocks::drawn_with: seconds and peak memory growth of one
// read, each in a fresh process.
//   bench_block_text                 both readers, one child process each
//   bench_block_text --make FILE     writes the file only
//   bench_block_text --read qt|own FILE   one read in this process
#include "benchkit/memory.h"
#include "blocks/blocks.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <chrono>
#include <cstdio>

namespace {

QByteArray chunk(const QByteArray& type, const QByteArray& data) {
  QByteArray out(4, '\0');
  qToBigEndian<quint32>(quint32(data.size()), out.data());
  out += type + data;
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.constData()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
  QByteArray tail(4, '\0');
  qToBigEndian<quint32>(quint32(crc), tail.data());
  return out + tail;
}

QByteArray deflated(const QByteArray& text) {
  uLongf size = compressBound(uLong(text.size()));
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.constData()),
            uLong(text.size()), 9);
  out.truncate(qsizetype(size));
  return out;
}

bool make(const QString& path) {
  QImage img(64, 32, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  const QByteArray bomb = deflated(QByteArray(7 << 20, ' '));
  QByteArray texts;
  for (int i = 0; i < 200; ++i) texts += chunk("zTXt", QByteArray("Comment") + '\0' + '\0' + bomb);
  texts += chunk("tEXt", QByteArray("OrvanBlockKind") + '\0' + "cd");
  texts += chunk("zTXt", QByteArray("OrvanBlockKey") + '\0' + '\0' +
                             deflated(QString("Nguyễn Thị Mỹ Hạnh|Trần Đức Thắng|2025-10-18").toUtf8().toPercentEncoding()));
  png.insert(33, texts);  // after the header chunk
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(png) == png.size();
}

// The reading of block files before: Qt's PNG reader for both texts.
std::optional<blocks::Drawn> qt_drawn_with(const QString& path) {
  QImageReader reader(path, "png");
  const QString kind = reader.text("OrvanBlockKind");
  if (blocks::styles_of(kind).isEmpty()) return std::nullopt;
  if (!reader.textKeys().contains("OrvanBlockKey")) return std::nullopt;
  return blocks::Drawn{kind, QString::fromUtf8(QByteArray::fromPercentEncoding(reader.text("OrvanBlockKey").toLatin1()))};
}

int read_once(const QString& how, const QString& path) {
  const double base = benchkit::status_mb("VmRSS");
  benchkit::reset_peak();
  const auto t0 = std::chrono::steady_clock::now();
  const std::optional<blocks::Drawn> d = how == "qt" ? qt_drawn_with(path) : blocks::drawn_with(path);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-4s %9.4f s %9.1f MB  %s\n", how.toUtf8().constData(), s, benchkit::peak_mb() - base,
              d ? d->key.toUtf8().constData() : "(nothing read)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == "--make") return make(args[2]) ? 0 : 1;
  if (args.size() == 4 && args[1] == "--read") return read_once(args[2], args[3]);

  QTemporaryDir dir;
  const QString file = dir.filePath("cd-0123456789abcdef0123.png");
  if (!make(file)) return 1;
  std::printf("file %.2f MB, 200 zTXt of 7 MB before the block's texts\n", QFile(file).size() / 1048576.0);
  std::printf("how  seconds     peak growth  key read\n");
  std::fflush(stdout);
  for (const char* how : {"own", "qt"}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(), {"--read", how, file});
    p.waitForFinished(-1);
  }
  return 0;
}
