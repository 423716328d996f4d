#pragma once
// The line stretch ("線伸縮") as a tool: the first click chooses a straight
// segment and the end of it nearer the click, the second where that end goes
// (the crossing with another segment, else the clicked point). The chosen
// segment is kept while the tool is entered again.
#include <optional>

#include "app/tools/tool_values.h"
#include "app/tools/tool.h"

namespace pelmio {

class TrimTool final : public Tool {
public:
    using Tool::Tool;
    void start() override {}
    void press(dxf::Vec2 at) override;
    void cancel() override { target_.reset(); }
    /// The segment whose end moves; none until the first click.
    const std::optional<LinePick>& target() const { return target_; }

private:
    std::optional<LinePick> target_;
};

/// Moves the picked segment's moving end to `to` as one command through
/// `documents`; throws on failure (a line gone, an end not found, another kind).
void apply_trim(HostDocument& documents, const LinePick& target, dxf::Vec2 to);

} // namespace pelmio
