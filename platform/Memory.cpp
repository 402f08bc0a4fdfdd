#include "platform/Memory.h"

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
