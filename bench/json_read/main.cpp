// JSON files of MAX_FILE_BYTES in the shapes that cost the most memory per
// byte once read: time and peak memory of one read_file, and whether it was
// read. Each figure comes from a fresh process, so memory the allocator kept
// from an earlier read hides nothing.
#include "benchkit/memory.h"
#include "support/jsonio.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Child: reads the file once; prints whether it was read, the seconds and the
// peak growth in MB.
int run_child(const QString& path) {
  const double base = benchkit::status_mb("VmRSS");
  benchkit::reset_peak();
  const auto t0 = std::chrono::steady_clock::now();
  QString why;
  const bool read = jsonio::read_file(path, &why).has_value();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%d %.3f %.1f %s\n", int(read), seconds, benchkit::peak_mb() - base,
              why.isEmpty() ? "-" : why.toUtf8().constData());
  return 0;
}

struct Shape {
  const char* name;
  std::string open, close;
  std::function<std::string(std::size_t)> item;  // the i-th item, without its comma
  std::size_t items = std::size_t(-1);           // at most
  std::string comma = ",";
};

// The shape's document of up to `items` items, added while the file stays
// within the bound; `items` becomes the count written.
std::string document(const Shape& s, std::size_t& items) {
  const std::size_t limit = std::size_t(jsonio::MAX_FILE_BYTES);
  std::string text = s.open;
  text.reserve(limit);
  std::size_t i = 0;
  for (; i < items; ++i) {
    const std::string item = (i ? s.comma : "") + s.item(i);
    if (text.size() + item.size() + s.close.size() > limit) break;
    text += item;
  }
  items = i;
  return text + s.close;
}

// One record of a culling cache as the scan writes it.
std::string culling_record(std::size_t i) {
  char path[96];
  std::snprintf(path, sizeof path, "/home/studio/Ảnh cưới/2024-06-15 Minh & Lan/IMG_%06zu.JPG", i);
  std::string emb;
  for (int k = 0; k < 32; ++k) emb += (k ? ", " : "") + std::to_string(0.0123456789 * (k + 1) - 0.2);
  return "\"" + std::string(path) + "\": {\"path\": \"" + path +
         "\", \"sharp\": 143.27881, \"exposure\": 0.4312, \"tilt_deg\": -1.25, \"faces\": 2, "
         "\"eyes_closed\": 0, \"shake\": 0.118, \"dhash\": 18364758544493064720, \"group\": 17, "
         "\"best_in_group\": true, \"issues\": [\"blur\"], \"confidence\": {\"blur\": 0.71, \"eyes\": 0.93}, "
         "\"score\": 78.5, \"error\": \"\", \"tilt_conf\": 0.82, \"eye_conf\": 0.9, \"emb\": [" + emb +
         "], \"mtime\": 1718432101.234567, \"taken\": \"2024:06:15 10:21:33\"}";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == "--child") return run_child(args[2]);

  const Shape shapes[] = {
      {"empty objects", "[", "]", [](std::size_t) { return std::string("{}"); }},
      {"empty arrays", "[", "]", [](std::size_t) { return std::string("[]"); }},
      {"zeros", "[", "]", [](std::size_t) { return std::string("0"); }},
      {"empty texts", "[", "]", [](std::size_t) { return std::string("\"\""); }},
      {"texts of 16", "[", "]", [](std::size_t) { return std::string("\"abcdefghijklmnop\""); }},
      {"texts of 32", "[", "]", [](std::size_t) { return std::string(34, 'a').replace(0, 1, "\"").replace(33, 1, "\""); }},
      {"objects of one member", "[", "]", [](std::size_t) { return std::string("{\"\":0}"); }},
      {"objects of one empty object", "[", "]", [](std::size_t) { return std::string("{\"\":{}}"); }},
      {"distinct keys", "{", "}", [](std::size_t i) { return "\"" + std::to_string(i) + "\":0"; }},
      {"distinct keys of 16", "{", "}",
       [](std::size_t i) { return "\"" + std::string(16 - std::to_string(i).size(), 'k') + std::to_string(i) + "\":0"; }},
      {"one text", "[\"", "\"]", [](std::size_t) { return std::string(63 << 20, 'a'); }, 1},
      {"culling cache, 10000 photos", "{\"v\": 2, \"items\": {", "}}", culling_record, 10000, ", "},
      {"culling cache, 50000 photos", "{\"v\": 2, \"items\": {", "}}", culling_record, 50000, ", "},
      {"culling cache, full", "{\"v\": 2, \"items\": {", "}}", culling_record, std::size_t(-1), ", "},
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("doc.json");
  std::printf("bounds: files of %lld MB, values of %zu MB\n", jsonio::MAX_FILE_BYTES >> 20,
              jsonio::MAX_BUILT_BYTES >> 20);
  std::printf("%-30s %9s %7s %6s %9s %8s  %s\n", "document", "items", "MB", "read", "seconds", "peak MB", "reason");
  for (const Shape& s : shapes) {
    std::size_t items = s.items;
    qint64 size = 0;
    {
      QFile f(path);
      if (!f.open(QIODevice::WriteOnly)) return 1;
      const std::string text = document(s, items);
      size = f.write(text.data(), qint64(text.size()));
    }
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {"--child", path});
    p.waitForFinished(-1);
    const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
    if (out.size() < 4) continue;
    std::printf("%-30s %9zu %7.1f %6s %9s %8s  %s\n", s.name, items, double(size) / (1 << 20),
                out[0] == "1" ? "yes" : "no", out[1].constData(), out[2].constData(), out.mid(3).join(' ').constData());
  }
  return 0;
}
