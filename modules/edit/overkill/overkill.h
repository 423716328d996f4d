#pragma once
// The data clean-up of a drawing as a plan: entities that repeat another one
// (same type, same attributes, same shape within a tolerance) to delete, and
// runs of LINEs on one straight line to replace by one LINE each. Nothing here
// changes the drawing; BulkEntitiesCommand carries a plan out as one step.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/commands/delete_commands.h"
#include "dxf/math/angles.h"
#include "dxf/model/entity.h"

namespace pelmio::overkill {

using dxf::EntityPtr;

inline constexpr double DEFAULT_TOL = 0.01;
/// Layers written by the conversions whose entities the clean-up leaves alone.
inline constexpr std::array<std::string_view, 3> CONTRACT_LAYERS = {"PELMIO_REGION", "PELMIO_BRIDGE",
                                                                    "PELMIO_SHOTPOINT"};
/// The only types examined.
inline constexpr std::array<std::string_view, 6> DUPLICATE_TYPES = {"LINE", "ARC", "CIRCLE",
                                                                    "LWPOLYLINE", "POINT", "TEXT"};
/// The largest direction difference of two joinable lines, 3 degrees.
inline constexpr double ANGLE_LIMIT = 3.0 * dxf::PI / 180.0;
/// Lines longer than this many grid cells meet every line of their group.
inline constexpr int MAX_CELLS_PER_LINE = 512;

/// d is within tol, with room for rounding.
inline bool le(double d, double tol) { return d <= tol * 1.000000001 + 1e-12; }

/// What must be equal for two entities to be duplicates or joined.
struct AttributeKey {
    std::string layer;
    std::int64_t color = 256;
    std::optional<std::int64_t> true_color;
    std::string linetype;
    std::int64_t lineweight = -1;
    double ltscale = 1.0;
    std::optional<std::int64_t> transparency;
    double thickness = 0.0;
    bool operator==(const AttributeKey&) const = default;
};

/// The group a shape is searched in: its type, its attribute key and, for
/// the joins, its height step.
struct GroupKey {
    dxf::TypeId type = 0;
    AttributeKey key;
    std::int64_t step = 0;
    bool operator==(const GroupKey&) const = default;
};
struct GroupKeyHash {
    std::size_t operator()(const GroupKey& g) const noexcept;
};

/// The entity's attribute key; raises when the entity cannot be read.
AttributeKey attr_key(const dxf::Entity& entity);
/// Case-folded layer names already met in one planning run.
using LayerKeys = std::unordered_map<std::string, std::string>;
/// The same, folding each layer name once per run.
AttributeKey attr_key(const dxf::Entity& entity, LayerKeys& layers);

/// The entities that repeat one met earlier in `entities`, in that order.
/// Raises UserError when an entity lies at a coordinate that is not a number.
std::vector<EntityPtr> find_duplicates(const std::vector<EntityPtr>& entities, double tol = DEFAULT_TOL);

/// One run of LINEs that becomes one LINE.
struct Joined {
    /// The run's LINEs in input order (two or more).
    std::vector<EntityPtr> members;
    /// The member that already covers the whole run and stays; null when a new LINE is made.
    EntityPtr keep;
    /// The recipe of the new LINE when no member covers the run.
    std::optional<ReplacementSpec> spec;
};

/// The runs of collinear, overlapping or touching LINEs of equal attributes and height.
std::vector<Joined> find_joins(const std::vector<EntityPtr>& entities, double tol = DEFAULT_TOL);

/// The whole clean-up.
struct Plan {
    /// Duplicates in input order, then the members of each join but the kept one.
    std::vector<EntityPtr> remove;
    /// The joined LINEs to create.
    std::vector<ReplacementSpec> add;
    int n_checked = 0;
    int n_duplicates = 0;
    int n_join_in = 0;
    int n_join_out = 0;
    double tol = DEFAULT_TOL;

    bool is_empty() const { return remove.empty() && add.empty(); }
    std::string summary() const;
};

/// The entities that may be examined: alive, of a DUPLICATE_TYPES type, not on
/// a blocked or contract layer (names compared case-folded).
std::vector<EntityPtr> targets(const std::vector<EntityPtr>& entities,
                               const std::vector<std::string>& blocked_layers = {});

/// Plans the clean-up; raises for a tolerance that is not a number.
Plan plan(const std::vector<EntityPtr>& entities, double tol = DEFAULT_TOL, bool duplicates = true, bool join = true,
          const std::vector<std::string>& blocked_layers = {});

/// The grid cell ⌊v / cell⌋ of one coordinate, held inside the range of a
/// whole number so that far or tiny coordinates never overflow; raises
/// UserError for a coordinate that is not a number.
std::int64_t cell_index(double v, double cell);

} // namespace pelmio::overkill
