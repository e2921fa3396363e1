// Giving the pages the allocator holds free back to the system. glibc keeps the room a
// thread's heap (an arena) once had; a check whose threads each held large texts for a
// while would otherwise keep the sum of them, which another thread's heap cannot use.
#pragma once

#include <cstdint>

namespace engine {

// Below this much text come and gone, a trim of every arena costs more time than the room
// it gives back is worth (a check of a remembered mailbox downloads next to nothing).
inline constexpr uint64_t kTrimAfterBytes = 8 << 20;

// Every arena's free pages back to the system (malloc_trim). Not under a sanitizer, whose
// allocator keeps no glibc arenas to trim, and where glibc would set its arenas up on first
// use here, which two sessions' threads doing so at once can crash on.
void GiveBackFreeMemory();
// The same, once texts of at least kTrimAfterBytes came and went.
void GiveBackFreeMemoryAfter(uint64_t textBytes);

// From the first call on, for the whole process: free room at the top of any thread's heap
// goes back to the system once it passes a fixed 512 KB, and blocks of 256 KB or more are
// mapped on their own and unmapped when freed. glibc's own thresholds climb with the
// largest mapped block freed so far (the top's to twice it): after a large mailbox's
// vectors (a few megabytes) were freed, every preparing thread's heap would keep that much
// room at its top, which malloc_trim leaves alone outside the main heap, so what a check
// holds at its peak would grow with the mailbox. Not under a sanitizer, as above.
void KeepHeapTopsSmall();

}  // namespace engine
