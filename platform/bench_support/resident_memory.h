// The process's resident memory as the kernel counts it, for benchmarks that report what a
// piece of work adds to a host's memory. Benchmark-only; header-only; any thread.
#pragma once

#include <unistd.h>

#include <cstdio>

namespace bench_support {

// Resident size in MB (10^6 bytes), from /proc/self/statm; 0 when it cannot be read.
inline double resident_mb() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

}  // namespace bench_support
