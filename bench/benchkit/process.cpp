/*
 * Reports peak resident memory; Linux gives ru_maxrss in KiB, hence the division.
 */
#include "benchkit/process.h"

#include <sys/resource.h>

namespace benchkit {

double peak_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

}  // namespace benchkit
