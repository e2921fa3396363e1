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

}  // namespace engine
