#pragma once
// The leader tool: the arrow tip, then where the text goes, then the text
// asked for; the leader with its tail and the text are one undoable step.
#include <QString>

#include <functional>
#include <optional>

#include "app/tools/tool.h"

namespace pelmio {

class LeaderTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;

    /// Answers the text box instead of showing it (tests); nothing cancels.
    std::function<std::optional<QString>()> text_hook;

private:
    /// "引出線" / "注記テキスト:": the trimmed text, or nothing when cancelled or blank.
    std::optional<QString> ask_text();
    void add_leader(dxf::Vec2 tip, dxf::Vec2 at, const QString& text);
};

/// Adds the leader tool to `tools`, seeing the application through `host`.
void add_leader_tool(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
