#pragma once
// Replacing the entities that DXF R12 lacks by R12 entities that draw the same
// thing, before an R12 copy of a drawing is written: polylines keep their arcs
// and widths, ellipses and splines become flattened polylines, solid fills
// become triangles, multi-line text becomes one TEXT per line. What cannot be
// replaced stays in memory (the R12 writer leaves it out) and is counted.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "dxf/entities/types.h"
#include "dxf/math/vec.h"
#include "modules/io/version_save/xdata_carry.h"

namespace pelmio {

/// Largest flattening tolerance, in drawing units (millimetres).
inline constexpr double R12_FLAT_MM = 0.5;
/// Most triangles one hatch may become.
inline constexpr std::size_t R12_MAX_SOLIDS = 4000;

/// Entity types counted in the order in which they were first met.
struct TypeCounts {
    std::vector<std::pair<std::string, int>> items;

    void add(const std::string& type, int n = 1);
    int of(const std::string& type) const;
    bool empty() const { return items.empty(); }
};

/// Downgrades every layout and block definition of the drawing in place and
/// returns the entities per type that could not be replaced (they stay in the
/// drawing; the R12 writer leaves them out of the file). References in
/// extended data follow the replacements.
TypeCounts downgrade_r12_entities(dxf::Document& doc);

/// Downgrades one layout or block definition: replacements take the place of
/// the entity they replace in the storage order and carry its extended data.
/// Adds the entities that could not be replaced to `counts` and, when given,
/// each replaced or unreplaceable entity's handle to `handle_map` (its first
/// replacement's handle, or NULL_HANDLE). The replaced entities leave the
/// drawing through the block record, which belongs to `doc`.
void downgrade_r12_layout(dxf::Document& doc, dxf::BlockLayout& layout, TypeCounts& counts,
                           HandleRemap* handle_map = nullptr);

/// The R12 entities that draw `entity`, already appended at the end of
/// `layout`; empty when the entity is to go with nothing in its place; nothing
/// when it cannot be replaced. May throw; what it appended is then the
/// caller's to remove.
std::optional<std::vector<dxf::EntityPtr>> r12_replacement(dxf::BlockLayout& layout, const dxf::Entity& entity);

/// Flattening tolerance for a curve of the given size: 0.5 % of it, within
/// 0.000001 and R12_FLAT_MM.
double r12_flat_tol(double size);

/// At most one 2D POLYLINE through the points; a closed one drops a last point
/// that repeats the first. Empty for fewer than 2 points.
std::vector<dxf::EntityPtr> r12_polyline(dxf::BlockLayout& layout, std::vector<dxf::Vec2> points, bool closed,
                                          const dxf::DxfAttribs& attributes);

/// SOLID triangles covering the filled area of a solid hatch, in the hatch's
/// object coordinates; nothing for a pattern or gradient fill, no boundary, no
/// triangle, or more than R12_MAX_SOLIDS triangles (nothing appended then).
std::optional<std::vector<dxf::EntityPtr>> r12_hatch_to_solids(dxf::BlockLayout& layout, const dxf::Hatch& hatch,
                                                                const dxf::DxfAttribs& attributes);

/// One TEXT per non-blank line, each hung by its top where the line stands in
/// the MTEXT; nothing for a height of 0 or less or an extrusion other than +Z.
std::optional<std::vector<dxf::EntityPtr>> r12_mtext_to_texts(dxf::BlockLayout& layout, const dxf::MText& mtext,
                                                               const dxf::DxfAttribs& attributes);

} // namespace pelmio
