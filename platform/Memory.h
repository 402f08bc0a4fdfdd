#pragma once
// Giving freed memory back to the system, where the C library keeps it for reuse.
void releaseFreedMemory();
