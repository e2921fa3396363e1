#include "mailfilter/engine/free_memory.h"

#include <malloc.h>

namespace engine {

void GiveBackFreeMemory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  ::malloc_trim(0);
#endif
}

void GiveBackFreeMemoryAfter(uint64_t textBytes) {
  if (textBytes >= kTrimAfterBytes) GiveBackFreeMemory();
}

}  // namespace engine
