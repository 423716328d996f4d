#pragma once
// The block placement tool: while a placement is pending every click adds
// one insertion of its block (or, from the block browser, the block's parts
// as separate entities), each one undo step, until Escape; the block's
// outline follows the cursor, computed once per placement.
#include <QPainterPath>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/tools/tool.h"
#include "modules/draw/symbol_library/placement_scale.h"

namespace pelmio {

/// What is being placed.
struct BlockPending {
    std::string name;
    std::pair<double, double> scale{1.0, 1.0};
    double angle = 0.0;
    std::string layer = "0";
    bool explode = false;
    /// (kind, key) of the library item; none for block-browser placements.
    std::optional<std::pair<QString, QString>> symbol_source;
    /// The outline in block units relative to the base point; computed on first need.
    std::optional<symbol_library::Polylines> preview;
    /// The symbol or figure name; none for block-browser placements.
    std::optional<QString> label;
    int count = 0;
    /// Each click takes the draw-target layer of that moment.
    bool follow_layer = false;
    std::optional<dxf::Vec2> ghost_pos;
};

class BlockInsertTool : public Tool {
public:
    explicit BlockInsertTool(ToolHost& host) : Tool(host) {}

    /// Entering keeps the placement that was recorded just before.
    void start() override {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    void cancel() override { pending.reset(); }

    /// The outline at (x, y) as the insertion will be; a 2-unit square without one.
    QPainterPath ghost_path(dxf::Vec2 at);
    /// Draws the outline at `at` and remembers the position; false without a pending placement or preview.
    bool show_ghost(dxf::Vec2 at);

    std::optional<BlockPending> pending;
    /// Opens the symbol library popup (a click with nothing pending).
    std::function<void()> open_library;
};

} // namespace pelmio
