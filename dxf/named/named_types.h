#pragma once
// Object types of the named-things package (GROUP, images, sort tables,
// clipping filters and the other modelled objects) for the type registry.
namespace pelmio::dxf {

/// Adds the package's object types to the registry, and its part of every
/// new drawing (the "Standard" multiline style) to the document.
void register_named_types();

} // namespace pelmio::dxf
