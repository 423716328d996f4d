#pragma once
// How the C library's allocator serves this program, set once at the start
// of a process (the program's and a benchmark's that measures as it runs),
// before any other thread allocates.

namespace pelmio {

/// The threads that read, draw and free a large drawing each allocate from
/// a heap of their own. As many heaps as cores keep them from waiting on one
/// another. A thread's heap gives the free space at its end back to the
/// system only when that space passes the trim threshold as a freed block of
/// 64 KB or more joins it; the library raises that threshold with every
/// large block freed (up to 64 MB), and keeps small freed blocks aside
/// unjoined, so a drawing's hundreds of thousands of small blocks stay
/// resident after it is freed: 15 to 25 MB in each heap that read or drew
/// it. A fixed threshold of 4 MB and small blocks joined as they are freed
/// give them back. Settings the user made in the environment are kept.
void set_heap_policy();

} // namespace pelmio
