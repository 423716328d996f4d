#pragma once
// Continued and baseline dimensions: a row of linear dimensions that grows
// from one already in the drawing. The continued row measures from the end of
// the previous dimension to each click on the same dimension line; the
// baseline row measures from one fixed point and steps each new dimension one
// spacing further out. This reads the source dimension, picks it near a
// click and plans every next dimension; the window writes the plans.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/commands/recipe.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/state/layer_visibility/pick_scope.h"

namespace pelmio::dim_chain {

using dxf::Vec2;

enum class ChainMode { Continue, Baseline };
inline constexpr ChainMode MODE_CONTINUE = ChainMode::Continue;
inline constexpr ChainMode MODE_BASELINE = ChainMode::Baseline;

/// The dimension kinds a row grows from (low three bits of dimtype): rotated and aligned.
inline constexpr std::array<int, 2> CHAINABLE_TYPES = {0, 1};
/// Baseline step as a multiple of the text height when no usable DIMDLI is written.
inline constexpr double BASELINE_SPACING_RATIO = 2.0;
/// A written DIMDLI below this multiple of the text height would let the texts touch.
inline constexpr double MIN_DIMDLI_RATIO = 1.2;
inline constexpr double EPS = 1e-09;

/// What a row takes from its source dimension (world coordinates, millimetres).
struct DimSource {
    Vec2 p1;    ///< first measured point (group 13)
    Vec2 p2;    ///< second measured point (group 14)
    Vec2 base;  ///< a point on the dimension line (group 10)
    double angle = 0.0;  ///< direction of the dimension line, degrees
    std::optional<double> text_height;  ///< drawn height of its text
    std::string dimstyle = "Standard";
    std::string layer = "0";
    std::string text;
    dxf::DimOverrideMap overrides;  ///< its own style overrides, as stored
    dxf::DxfAttribs graphic;        ///< colour, linetype, scale and weight it sets itself
    double dimscale = 1.0;
    double dimlfac = 1.0;           ///< absolute
    std::optional<double> dimdli;   ///< written baseline spacing times DIMSCALE
    dxf::EntityPtr entity;

    /// Along the dimension line.
    Vec2 u() const;
    /// `u` turned 90° to the left.
    Vec2 n() const;
};

/// The state of a row between clicks.
struct ChainState {
    ChainMode mode = MODE_CONTINUE;
    DimSource source;
    Vec2 origin;  ///< where the next dimension measures from
    int level = 0;
    double spacing = 0.0;
    Vec2 outward;  ///< the side baseline levels move to
};

/// The next dimension of a row.
struct ChainPlan {
    Vec2 p1;
    Vec2 p2;
    Vec2 base;
    double angle = 0.0;
    double length = 0.0;  ///< drawing units, before DIMLFAC
    std::string text;
    int level = 0;  ///< 0 for continued dimensions
};

using Outline = std::array<dxf::Segment, 3>;

/// What the library's linear-dimension factory is given for a plan.
struct ChainDimArgs {
    RecipeKeywords keywords;  ///< geometry, text and style name as options; layer and graphic attributes
    std::string dimstyle;
    dxf::DimOverrideMap overrides;
};

/// A live DIMENSION of a chainable kind; false on any read error.
bool is_chainable(const dxf::EntityPtr& entity);
/// The source read from a dimension; none when it is not chainable or its
/// measured points cannot be read.
std::optional<DimSource> read_source(const dxf::EntityPtr& dimension);

double along(const DimSource& source, Vec2 p);
/// The foot of `p` on the line through `base` (the source's own by default) along `u`.
Vec2 project_to_dim_line(const DimSource& source, Vec2 p, std::optional<Vec2> base = std::nullopt);
/// The distance of a and b along the dimension line.
double measure(const DimSource& source, Vec2 a, Vec2 b);
/// 1 when the click lies strictly nearer p1 along the line, else 2.
int nearest_end(const DimSource& source, Vec2 click);
/// The dimension line between the feet of p1 and p2, then the two extension lines.
Outline outline_segments(const DimSource& source);
/// How far a click is from the dimension: its outline or, with a text height, its text.
double distance_to(const DimSource& source, Vec2 p);

struct PickedSource {
    dxf::EntityPtr dimension;
    std::optional<DimSource> source;
};
/// The nearest chainable dimension within `tolerance` among `entities` on
/// the layers `layers` passes (all without a value); the earlier on ties.
PickedSource pick_dimension(const std::vector<dxf::EntityPtr>& entities, Vec2 p, double tolerance,
                            const PickFilter& layers = {});

/// The step between baseline levels.
double baseline_spacing(const DimSource& source);
/// The text of a new dimension of `length`, written the way the source's is.
std::string format_text(const DimSource& source, double length);

/// A row from the source's end 1 (p1) or 2 (p2).
ChainState start(ChainMode mode, DimSource source, int end);
/// The dimension a click at `p` adds; none when it has no length along the line.
std::optional<ChainPlan> plan_next(const ChainState& state, Vec2 p);
/// The state after the plan was written.
ChainState advance(const ChainState& state, const ChainPlan& plan);
/// The preview of a plan: its dimension line, then its extension lines.
Outline plan_segments(const ChainState& state, const ChainPlan& plan);
/// The factory's arguments for a plan: always a rotated dimension at the source's angle.
ChainDimArgs dim_kwargs(const DimSource& source, const ChainPlan& plan);

} // namespace pelmio::dim_chain
