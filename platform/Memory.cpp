#include "platform/Memory.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    // glibc keeps freed blocks in its arenas; a cleared pane of a long session would
    // otherwise stay resident until the program ends.
    malloc_trim(0);
#endif
}

void keepLargeBlocksApart()
{
#if defined(__GLIBC__)
    // glibc raises its threshold for a mapping of its own each time such a block is
    // freed, so after the first few the pane's growing tables and text buffer move into
    // the heap, and every move leaves a hole that small blocks then fill: after a flood
    // the process sat 20 MB above what the pane keeps. A fixed threshold stops the rise;
    // the cost is fresh pages for each such buffer, about a tenth of a flood's time.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}
