#pragma once
// The tools that choose what the next command acts on: SELECT with its click
// that steps through overlapping candidates, the fence and polygon ways, the
// chain way and the grip pick of STRETCH.
#include <QString>

#include <optional>
#include <vector>

#include "app/tools/tool.h"
#include "modules/geom/click_pick/click_pick.h"

namespace pelmio {

/// SELECT: a click picks; repeated clicks at one spot step through the
/// overlapping candidates; a drag of the selection shows its shifted box.
class SelectTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    void cancel() override { cycle_.reset(); }

private:
    void show_cycle_message(const dxf::EntityPtr& entity, std::size_t i, std::size_t n);
    /// The overlapping candidates a repeated click steps through; none between cycles.
    std::optional<PickCycle> cycle_;
};

/// SELECT_FENCE, SELECT_WPOLY and SELECT_CPOLY: points make a fence or a
/// polygon; Enter, a right click, a click on the first point (polygons) or on
/// the last one again finishes it.
class SelectShapeTool final : public Tool {
public:
    SelectShapeTool(ToolHost& host, ToolMode mode) : Tool(host), mode_(mode) {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    /// Takes the shape so far when there is one: true with a point placed,
    /// also when too few are placed (the status then says so).
    bool finish() override;
    void cancel() override { adding_ = false; }
    /// Selects what the shape so far takes; false (with the reason shown)
    /// when it has too few points or its entities cannot be tested.
    bool complete();

private:
    ToolMode mode_;
    /// Ctrl was held at one of the clicks: the found entities are added to the selection.
    bool adding_ = false;
};

/// SELECT_CHAIN: a click on a line, arc or polyline selects what is joined to it end to end.
class SelectChainTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
};

/// STRETCH: a click picks the entity whose grips are dragged.
class StretchTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
};

/// Adds the selection tools to `tools`, each seeing the application through `host`.
void add_select_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
