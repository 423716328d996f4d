#pragma once
// A built-in symbol enters a drawing as an INSERT of a block definition that
// already holds the symbol at its placed size. The definition is named after
// the symbol and the factor, reused only when its content equals the plan,
// and otherwise made under a name with a shape tag: a definition under a
// taken name is never changed. Drawings older than R2000 get the same shapes
// from R12 entity kinds. The definition is added outside the undo history;
// only the INSERT that places it is a command.
#include <optional>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/draw/symbol_library/symbols.h"

namespace pelmio::symbol_library {

/// Segments of the polygon that fills a disc in an R12 drawing.
inline constexpr int LEGACY_FILL_SEGMENTS = 32;
/// Vertices of the closed polyline that stands for an ellipse in R12.
inline constexpr int LEGACY_ELLIPSE_SEGMENTS = 64;

/// One planned entity: its DXF kind, its numbers and a tag text. Read back
/// from an entity the same form is its signature.
struct PlanEntry {
    std::string kind;
    std::vector<double> nums;
    std::string tag;
    bool operator==(const PlanEntry&) const = default;
};
using Plan = std::vector<PlanEntry>;

/// "" for a factor within 1e-9 of 1, else "_S" + "%.6g" with "." → "p" and "-" → "m".
std::string scale_name(double factor);
/// "SYM_" + id + scale_name(factor).
std::string block_name_for(const Symbol& symbol, double factor = 1.0);

/// The entities that draw the primitives at the factor; std::runtime_error
/// "unknown prim '…'" for a kind outside the grammar.
Plan plan_prims(const Prims& prims, double factor, bool legacy);
/// "V" + six upper-case hex digits of the SHA-1 of the plan's text.
std::string plan_tag(const Plan& plan);
/// The quadrilaterals and triangles, in outline order, that fill a convex polygon.
std::vector<std::vector<Vec2>> fan_solids(const std::vector<Vec2>& polygon);

/// The entity in the plan's form; kind "?" when it is not one a plan makes.
PlanEntry entity_signature(const dxf::Entity& e);
/// Whether the definition holds exactly the planned entities (numbers within
/// 1e-9 + 2e-6 × magnitude).
bool block_matches(const dxf::BlockLayout& block, const Plan& plan);

/// Builds the plan into the layout with the attributes (layer "0" and colour
/// BYBLOCK unless given); returns the number of entities made.
int build_plan(dxf::BlockLayout& layout, const Plan& plan, const dxf::DxfAttribs& attributes = {});
/// Adds primitives at a factor to any layout; legacy from its drawing when not given.
int add_prims(dxf::BlockLayout& layout, const Prims& prims, double factor, const dxf::DxfAttribs& attributes = {},
              std::optional<bool> legacy = std::nullopt);

/// The name of a definition of the drawing that holds the symbol at the
/// factor, created when needed; a failed build leaves no definition behind.
std::string ensure_symbol_block(dxf::Document& doc, const Symbol& symbol, double factor = 1.0);

/// Deletes the definition if it exists, without looking for references.
void discard_block(dxf::Document& doc, std::string_view name);

} // namespace pelmio::symbol_library
