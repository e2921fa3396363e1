// Runs a change to the data files in a child process and kills it with SIGKILL after a
// random delay, so that a test can look at what a crash at that moment leaves behind.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>

namespace reliability {

// The named files of a folder: their bytes, or nullopt when missing.
using Snapshot = std::map<std::string, std::optional<std::string>>;
Snapshot Take(const std::string& folder, const std::vector<std::string>& names);

class KillRig {
 public:
  explicit KillRig(unsigned seed) : random_(seed) {}

  // How long change takes in a child that is left to finish, fork and exit included.
  std::chrono::microseconds Measure(const std::function<void()>& change);
  // Runs change in a child and kills it after a delay drawn from [0, 1.5 * span]; true
  // when the kill came before the child finished.
  bool RunAndKill(const std::function<void()>& change, std::chrono::microseconds span);
  // The same with the delay drawn from [from, to]: for a change whose moments of interest
  // (its saves) lie late in a long run.
  bool RunAndKillWithin(const std::function<void()>& change, std::chrono::microseconds from,
                        std::chrono::microseconds to);

 private:
  std::mt19937 random_;
};

// How many kill points each scenario tries: VANTREL_KILL_POINTS, else fallback.
int KillPoints(int fallback);

}  // namespace reliability
