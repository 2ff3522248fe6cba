#pragma once

namespace deskhand {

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
