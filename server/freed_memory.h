#pragma once

namespace deskhand {

// Every thread allocates from the one main heap. The allocator would give
// threads heaps of their own (up to eight per core), and it hands back the
// free end of those only as a block is freed there and only past twice the
// largest buffer freed so far: a burst of screenshots left 8 MiB or so in
// each, 100 MiB in all, for good. The main heap's free end is handed back
// by releaseFreedMemory. Threads keep their own caches of small blocks, so
// they rarely wait for each other. Called once at start, before any thread.
void shareOneHeap();

// Hands the memory that the allocator keeps after it was freed back to the
// system. Safe from any thread at any time; does nothing where the allocator
// offers no such call.
//
// Large buffers (captured pixels, encoded images) are left to the allocator's
// own rule: once one is freed it keeps the next ones of that size in its
// heaps, so a screenshot reuses the pages the last one warmed instead of
// mapping, faulting and zeroing 4 MiB afresh; this call hands them back once
// requests stop.
void releaseFreedMemory();

}  // namespace deskhand
