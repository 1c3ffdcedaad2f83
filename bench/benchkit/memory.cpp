/*
 * Reads and resets this process's memory figures through the kernel's /proc/self files.
 */
#include "benchkit/memory.h"

#include <QFile>
#include <QList>

namespace benchkit {

double status_mb(const QByteArray& key) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  // A line "VmHWM: 2048 kB" is cut down to "2048" and gives 2.
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key + ':')) return line.mid(key.size() + 1).trimmed().split(' ').front().toDouble() / 1024.0;
  return 0;
}

void reset_peak() {
  QFile f("/proc/self/clear_refs");
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

double peak_mb() { return status_mb("VmHWM"); }

}  // namespace benchkit
