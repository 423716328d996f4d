#pragma once
// The TEXT and MTEXT tools: after the input dialog has given the text and
// its settings, every click places one more text with them at its anchor,
// and a ghost of the text follows the cursor. The first text of a newly
// picked font makes its style in the same undo step.
#include <QString>

#include <optional>

#include "app/text/text_pending.h"
#include "app/tools/tool.h"

class QPainterPath;

namespace pelmio {

/// The status-bar suffix naming the anchor: empty for the kind's default,
/// else " (基点: " + its label + ")".
QString text_anchor_note(const TextPending& pending, bool mtext);

class TextPlaceTool : public Tool {
public:
    TextPlaceTool(ToolHost& host, bool mtext) : Tool(host), _mtext(mtext) {}

    /// Entering keeps the text the start operation put here just before.
    void start() override {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    void cancel() override { pending.reset(); }

    /// The ghost path at `at`: the measured outline (when there is one) and a cross.
    QPainterPath ghost_path(dxf::Vec2 at);

    /// The text waiting to be placed; none outside the tool.
    std::optional<TextPending> pending;

private:
    bool _mtext;
};

} // namespace pelmio
