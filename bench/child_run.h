// Runs a program to its end and measures it from the outside: wall-clock time from the
// fork to the exit, and the peak resident memory of that child alone (wait4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct ChildRun {
  bool exitedZero = false;
  double seconds = 0;
  uint64_t peakBytes = 0;
  std::string output;  // what it printed on stdout and stderr
};

ChildRun RunChild(const std::vector<std::string>& argv);

}  // namespace bench
