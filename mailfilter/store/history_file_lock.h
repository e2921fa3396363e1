// What the history's writers share: one lock and the file's mode.
#pragma once

#include <sys/types.h>

#include <mutex>

namespace store {

// Saves, retention and clears run on engine threads and the window thread; one at a
// time, so that the size one leaves behind is the size the next one finds.
inline std::mutex& HistoryFileLock() {
  static std::mutex lock;
  return lock;
}

// The history holds pieces of every judged message: readable by its owner only.
inline constexpr mode_t kHistoryFileMode = 0600;

}  // namespace store
