#pragma once
// What the entity transforms and commands need of the dimensions feature:
// the transform that redraws a dimension from its moved definition points,
// snapshots that put a dimension back with its overrides and geometry block,
// the registry of geometry blocks the program drew, and a redraw that keeps
// the text where the user placed it. The transform is the one of
// core/dims/dim_transform.h; set_dimension_transform puts another in its
// place (a test that needs a transform to fail).
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "dxf/document/document.h"
#include "dxf/geometry/copies.h"
#include "dxf/io/tags.h"
#include "dxf/math/matrix44.h"
#include "dxf/model/entity.h"

namespace pelmio {

using dxf::EntityPtr;

/// Offered every entity and matrix that the transforms apply; true when it
/// took a DIMENSION or ARC_DIMENSION: moved its definition points and redrew
/// it (or, for a detached copy, transformed its picture). False leaves the
/// entity untouched; an error propagates to the transform's caller.
using DimensionTransform = std::function<bool(const EntityPtr& entity, const dxf::Matrix44& m)>;

/// DIMENSION or ARC_DIMENSION.
bool is_dimension(const dxf::Entity& e);
/// The name of the geometry block a dimension shows; "" when it names none.
std::string dimension_block_name(const dxf::Entity& e);
/// Whether a block reference or a dimension other than `except`, anywhere in
/// the drawing, names the block (names compared without regard to case).
bool block_named_elsewhere(dxf::Document& doc, std::string_view block, const dxf::Entity* except);
/// Of the blocks named by `keys` (name keys), those some INSERT or dimension
/// of the drawing names; one pass over the drawing for any number of blocks.
std::set<std::string> blocks_named_anywhere(dxf::Document& doc, const std::set<std::string>& keys);

/// Offers the entity to the dimension transform (by default the redraw from
/// moved definition points); false when the caller is to transform it.
bool transform_dimension_entity(const EntityPtr& entity, const dxf::Matrix44& m);
/// Replaces the dimension transform (an empty function restores the default).
void set_dimension_transform(DimensionTransform transform);

/// Everything a dimension holds but its handle and owner, and its ACAD XDATA.
struct DimSnapshot {
    dxf::Snapshot attribs;
    /// The ACAD extended data; nothing when the dimension had none.
    std::optional<dxf::Tags> acad_xdata;
};

/// A snapshot of a DIMENSION or ARC_DIMENSION; nothing for other entities or on error.
std::optional<DimSnapshot> dim_snapshot(const EntityPtr& entity);
/// Puts the snapshot back: attributes it lacks are removed, its ACAD XDATA is
/// written back or removed. A geometry block of the snapshot that no longer
/// exists is drawn anew; the block used just before, when the program drew it
/// and it is no longer the dimension's, is deleted.
void dim_restore(const EntityPtr& entity, const DimSnapshot& snap);

/// Names of the geometry blocks the program drew in this drawing (created
/// empty on first use). Only these may be deleted once no dimension uses them.
std::set<std::string>& redrawn_dim_blocks(dxf::Document& doc);

/// Redraws a dimension stored in a drawing; with flag 128 of dimtype (text
/// placed by the user) and extrusion +Z its text stays at text_midpoint.
/// Returns the new geometry block's name.
std::string render_dimension_keep_text_location(const EntityPtr& dimension);

} // namespace pelmio
