#pragma once
// The types the document core itself needs (the R12 entities, LWPOLYLINE,
// block records' BLOCK and ENDBLK, viewports, dictionaries, XRECORD, LAYOUT)
// for the type registry.
namespace pelmio::dxf {

/// Adds the core's types to the registry.
void register_core_types();

} // namespace pelmio::dxf
