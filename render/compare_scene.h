#pragma once
// The large-drawing scene of one side of a drawing comparison: every
// top-level entity is drawn wholly in one colour, the colour of its kind of
// difference (blocks' contents and attributes too), or the common grey when
// it has none, so that the scene's bundles part by colour and the colour
// filters can show and hide them. Entities in `omit` are not drawn: the old
// drawing leaves out what the new one draws already.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "render/heavy_scene/heavy_scene.h"

namespace pelmio {

/// The colours of the comparison, in the order of its filter boxes.
inline constexpr const char* COMPARE_ADDED_COLOR = "#0072b2";
inline constexpr const char* COMPARE_REMOVED_COLOR = "#d73027";
inline constexpr const char* COMPARE_CHANGED_COLOR = "#cc7900";
inline constexpr const char* COMPARE_COMMON_COLOR = "#aaaaaa";

class CompareScene : public HeavyScene {
public:
    /// Draws `doc` into `target` (made on the window thread) with the
    /// colours exactly as given: no screen contrast. `extent`: the rectangle
    /// the tiles cover (both sides of a comparison share one).
    CompareScene(const dxf::Document& doc, dxf::Configuration config, QGraphicsScene* target,
                 std::optional<SceneExtent> extent = std::nullopt);

    /// The colour ("#rrggbb") of each entity that differs; every other one is common grey.
    std::unordered_map<const dxf::Entity*, std::string> colors;
    /// The top-level entities not to draw.
    std::unordered_set<const dxf::Entity*> omit;

protected:
    void _begin() override;
    void _emit_top(const dxf::Entity& entity) override;
    const dxf::Properties& _props(const dxf::Entity& entity) override;
    /// Gives every primitive the colour of the top-level entity being drawn.
    void _color_override(const dxf::Entity& entity, dxf::Properties& props) const;

private:
    /// The colour of the top-level entity being drawn, and its number among the colours met.
    std::string _top_color = COMPARE_COMMON_COLOR;
    std::unordered_map<std::string, std::uint32_t> _color_tags;
    /// Recoloured copies of resolved properties, kept for the run: a block's
    /// reference hands their address on to the block's contents.
    std::unordered_map<const dxf::Properties*, std::unordered_map<std::string, dxf::Properties>> _recoloured;
};

} // namespace pelmio
