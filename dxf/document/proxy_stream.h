#pragma once
// The proxy graphic stream an entity keeps among its unknown tags: a byte
// count in group 92 or 160, then the bytes in 310 chunks. The stream's own
// header gives its size and its number of commands, and each command starts
// with its size. A file may cut the stream short; reading then makes the
// stream end after its last whole command, so that what is drawn and what
// is written again agree with what the stream says of itself.
#include <cstdint>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

/// The proxy graphic bytes of an entity (the 310 chunks after a 92 or 160
/// byte count, cut to that count); empty when the entity has none or the
/// chunks are not hexadecimal.
std::vector<std::uint8_t> proxy_graphic_bytes(const Entity& entity);

/// Every entity whose proxy graphic stream is shorter than it says (its
/// byte count, its header's size or its number of commands) gets a stream
/// of its whole commands only: the byte count and the header are set to
/// them, the chunks keep their bytes. One line of `fixes` each.
void repair_proxy_graphics(Document& doc, std::vector<std::string>& fixes);

} // namespace pelmio::dxf
