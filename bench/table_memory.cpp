// Peak memory of an internal table of ROWS rows of LENGTH bytes, built one
// row at a time, against rows x row length.
//
//   table_memory [ROWS] [LENGTH]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "rfc/rfc.h"

namespace {
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}
}  // namespace

int main(int argc, char **argv) {
  unsigned rows = argc > 1 ? static_cast<unsigned>(std::atol(argv[1])) : 1000000u;
  unsigned length = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 100u;
  long before = peak_kib();
  ITAB_H t = ItCreate("BENCH", length, 0, 0);
  for (unsigned i = 0; i < rows; ++i) {
    void *row = ItAppLine(t);
    if (!row) return 1;
    std::memset(row, 'a' + static_cast<int>(i % 26), length);
  }
  if (ItFill(t) != rows) return 1;
  long after = peak_kib();
  double raw = static_cast<double>(rows) * length;
  std::printf("rows=%u length=%u raw_bytes=%.0f peak_growth_bytes=%ld ratio=%.3f\n", rows, length, raw,
              (after - before) * 1024, (after - before) * 1024 / raw);
  ItDelete(t);
  return 0;
}
