#include "server/freed_memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace deskhand {

namespace {
// From this size up a buffer is mapped on its own. The allocator starts at
// 128 KiB too, but raises its threshold for good to the size of each large
// buffer freed (a 1280x800 capture is 4 MiB).
constexpr int kLargeBuffer = 256 * 1024;
}  // namespace

void keepLargeBuffersApart() {
#if defined(__GLIBC__)
  // Fixing the threshold also fixes the one for trimming, at twice it.
  ::mallopt(M_MMAP_THRESHOLD, kLargeBuffer);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace deskhand
