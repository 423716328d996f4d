#pragma once
// Large byte buffers of whole files (a read file, a written one).
#include <string>

namespace pelmio::dxf {

/// Asks for huge pages under the reserved room of a large buffer, before
/// anything is written into it, where the system gives them only on
/// request: faulting in 40 MB of fresh 4 KiB pages one by one costs more
/// than reading or formatting the file that fills them. Only a hint; where
/// it is refused the buffer works the same.
void prefer_huge_pages(std::string& buffer);

} // namespace pelmio::dxf
