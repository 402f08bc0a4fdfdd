#pragma once
// Giving freed memory back to the system, where the C library keeps it for reuse.
void releaseFreedMemory();

// Large blocks (the pane's text buffer, big batches of received text) in mappings of
// their own, handed back to the system as soon as they are freed. Once at start.
void keepLargeBlocksApart();
