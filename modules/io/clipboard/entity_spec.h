#pragma once
// Entity recipes: the plain recipe per copied entity that the internal
// clipboard carries between drawings. A recipe names the model-space
// construction operation that rebuilds the entity, its positional arguments
// and its DXF attributes; kinds no recipe can rebuild travel as a detached
// copy under the method "_copy". The instruction keys of a recipe are typed
// fields here and never reach an entity.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/recipe.h"
#include "core/history/clipboard_metadata.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/math/vec.h"

namespace pelmio::clipboard {

/// The method of a recipe that carries a detached copy.
inline constexpr std::string_view COPY_METHOD = "_copy";

struct EntitySpec {
    /// `add_line`, `add_lwpolyline`, `add_circle`, `add_arc`, `add_text`,
    /// `add_mtext`, `add_point`, `add_blockref` or COPY_METHOD.
    std::string method;
    /// Plain values only; empty for a copy.
    RecipeArgs args;
    /// The DXF attributes of the new entity (`layer`, `color`, ...).
    dxf::DxfAttribs attributes;
    /// Closed flag of a polyline, handed to the construction as `close`.
    std::optional<bool> close;
    /// The extended-data packet of the source, taken at copy time.
    std::optional<MetadataPacket> metadata;
    /// Dimension or leader overrides with references as names (copies only).
    std::optional<dxf::DimOverrideMap> dstyle;
    /// Accumulated displacement of a copy.
    std::optional<double> dx;
    std::optional<double> dy;
    /// The detached copy a COPY_METHOD recipe carries.
    dxf::EntityPtr copy;

    bool is_copy() const { return method == COPY_METHOD; }
};

/// The DXF types that always travel as detached copies.
const std::vector<std::string>& clip_copy_types();
/// The overrides that name arrow blocks, and those that name linetypes.
const std::vector<std::string>& dim_arrow_keys();
const std::vector<std::string>& dim_ltype_keys();

/// Whether an entity's extrusion is +Z (or absent): x and y below 1e-09 in
/// size and z above 0. Entities without an extrusion count as upright.
bool extrusion_is_up(const dxf::Entity& entity);

/// The recipe of one entity without metadata, or nothing when the entity
/// cannot be copied (other types; multiple, attributed or tilted inserts).
/// TEXT and MTEXT off the +Z plane travel as copies, as tilted circles do,
/// because their recipe would drop the extrusion.
std::optional<EntitySpec> serialize_clipboard_geometry(const dxf::Entity& entity);

/// The block names a copy needs: the INSERTs drawn in a copied dimension's
/// picture, then its arrow overrides that are not standard arrows; first
/// kept, empty names dropped. Empty for every other recipe.
std::vector<std::string> clip_copy_block_names(const EntitySpec& spec);

/// A new recipe moved by (dx, dy); metadata moved with it.
EntitySpec translate_spec(const EntitySpec& spec, double dx, double dy);

/// The lower-left of the recipes' reference points (vertices, line ends,
/// centres, insertion points, a copy's box corner plus its shift, `insert`
/// attributes); (0, 0) without any.
dxf::Vec2 specs_lower_left(const std::vector<EntitySpec>& specs);

/// The construction keywords of a non-copy recipe: its attributes as DXF
/// attributes and, for a polyline, the close flag.
RecipeKeywords spec_keywords(const EntitySpec& spec);

} // namespace pelmio::clipboard
