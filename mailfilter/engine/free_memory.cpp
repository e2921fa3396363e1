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
    // Setting either threshold keeps both where they are set. Lower ones would give back
    // a little more, but a mailbox's texts of a few hundred KB would then come and go as
    // mappings and heap tops of their own, costing a quarter more processor time.
    ::mallopt(M_TRIM_THRESHOLD, 512 * 1024);
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  });
#endif
}

}  // namespace engine
