// Giving the pages the allocator holds free back to the system. glibc keeps the room a
// thread's heap (an arena) once had; a check whose threads each held large texts for a
// while would otherwise keep the sum of them, which another thread's heap cannot use.
#pragma once

namespace engine {

// Every arena's free pages back to the system (malloc_trim). Not under a sanitizer, whose
// allocator keeps no glibc arenas to trim, and where glibc would set its arenas up on first
// use here, which two sessions' threads doing so at once can crash on.
void GiveBackFreeMemory();

// From the first call on, for the whole process: free room at the top of any thread's heap
// goes back to the system once it passes a fixed 128 KB, and blocks of that size or more
// are mapped on their own and unmapped when freed. glibc's own thresholds start there but
// climb to twice the largest mapped block freed so far: after a large mailbox's vectors
// (a few megabytes) were freed, every thread's heap would keep that much room at its top,
// which malloc_trim leaves alone outside the main heap, so what a check holds at its peak
// would grow with the mailbox. Not under a sanitizer, as above.
void KeepHeapTopsSmall();

}  // namespace engine
