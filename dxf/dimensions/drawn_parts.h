#pragma once
// Hands the dimension, leader and multileader drawings to the geometry
// package's explode (which sits below this package and cannot call it).
namespace pelmio::dxf {

/// Sets the drawings of dimensions without a picture, leaders and
/// multileaders for virtual_entities and dimension_parts; once, at start-up.
void register_drawn_parts();

} // namespace pelmio::dxf
