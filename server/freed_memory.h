#pragma once

namespace deskhand {

// Large buffers (captured pixels, encoded images, long responses) get pages
// of their own that go back to the system when freed. The allocator would
// otherwise learn from the first such buffer to keep later ones in its
// per-thread heaps, where a burst's worth stays resident for good. Called
// once at start.
void keepLargeBuffersApart();

// Hands the memory that the allocator keeps after it was freed back to the
// system. Safe from any thread at any time.
//
// Both do nothing where the allocator offers no such calls.
void releaseFreedMemory();

}  // namespace deskhand
