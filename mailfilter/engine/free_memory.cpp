#include "mailfilter/engine/free_memory.h"

#include <malloc.h>

#include <mutex>

namespace engine {

void GiveBackFreeMemory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  ::malloc_trim(0);
#endif
}

void GiveBackFreeMemoryAfter(uint64_t textBytes) {
  if (textBytes >= kTrimAfterBytes) GiveBackFreeMemory();
}

void KeepHeapTopsSmall() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  static std::once_flag once;
  std::call_once(once, [] {
    // Setting either threshold keeps both where they are set: glibc's default.
    constexpr int kThreshold = 128 * 1024;
    ::mallopt(M_TRIM_THRESHOLD, kThreshold);
    ::mallopt(M_MMAP_THRESHOLD, kThreshold);
  });
#endif
}

}  // namespace engine
