// Giving the pages the allocator holds free back to the system. glibc keeps the room a
// thread's heap (an arena) once had; a check whose threads each held large texts for a
// while would otherwise keep the sum of them, which another thread's heap cannot use.
#pragma once

namespace engine {

// Every arena's free pages back to the system (malloc_trim). Not under a sanitizer, whose
// allocator keeps no glibc arenas to trim, and where glibc would set its arenas up on first
// use here, which two sessions' threads doing so at once can crash on.
void GiveBackFreeMemory();

}  // namespace engine
