#include "util/heap_keeping.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fendal {

void keepFreedHeap()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        // Blocks up to 32 MiB come from the heap rather than from a mapping of their own (which
        // is unmapped again when freed), and up to 64 MiB of free heap is kept. Setting either
        // turns off glibc's own adjustment of these thresholds, so both are set.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
#endif
}

} // namespace fendal
