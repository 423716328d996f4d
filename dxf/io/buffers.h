#pragma once
// Large byte buffers of whole files (a read file, a written one).
#include <cstddef>
#include <string>

namespace pelmio::dxf {

/// Asks for huge pages under the reserved room of a large buffer, before
/// anything is written into it, where the system gives them only on
/// request: faulting in 40 MB of fresh 4 KiB pages one by one costs more
/// than reading or formatting the file that fills them. Only a hint; where
/// it is refused the buffer works the same.
void prefer_huge_pages(std::string& buffer);
/// The same for `bytes` of reserved room at `data` (a vector's capacity).
void prefer_huge_pages(const void* data, std::size_t bytes);

/// The same for the small blocks this thread allocates from now on, as a
/// reader does that builds a drawing of millions of them (Linux with the GNU
/// C library; elsewhere nothing). Such a thread's blocks come from a heap
/// that the library reserves in 64 MiB and opens one page at a time: each
/// new page is a fault, and a part opened page by page never takes a huge
/// page. The rest of the heap that holds a block allocated now is opened
/// at once and asked for huge pages; its memory is still taken only where
/// it is written. Cheap when the heap was seen before: a reader calls it
/// every so many objects, so that the next heap is found too.
void prefer_huge_pages_for_heap();

} // namespace pelmio::dxf
