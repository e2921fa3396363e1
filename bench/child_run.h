// Runs a program to its end and measures it from the outside: wall-clock time from the
// fork to the exit, and the peak resident memory of that child alone (wait4).
//
// Linux keeps in a child's peak the memory it had before its exec, which after a fork is
// all of the parent's: a benchmark holding two mailboxes would be counted into the
// program it runs. So the children are started by a launcher process that is forked
// before the benchmark grows (StartLauncher, first thing in main) and stays small.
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

void StartLauncher();
ChildRun RunChild(const std::vector<std::string>& argv);

}  // namespace bench
