#pragma once
// Memory figures of the running benchmark, from /proc/self/status.
#include <QByteArray>

namespace benchkit {

// "VmHWM" (peak resident since the last reset_peak) or "VmRSS", in MB; 0
// when unknown.
double status_mb(const QByteArray& key);

// Peak resident memory starts again from the current figure.
void reset_peak();

// Peak resident memory of this process since the last reset_peak, in MB.
double peak_mb();

}  // namespace benchkit
