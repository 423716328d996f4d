#pragma once
// The match-properties tool: the first click reads a source, every later
// click or dragged rectangle writes the chosen properties onto its targets,
// one undo step each. Its settings panel shows while the tool is active.
#include <QString>

#include <optional>

#include "app/modify/match_props.h"
#include "app/tools/tool.h"

namespace pelmio {

class MatchPropPanel;

class MatchPropTool final : public Tool {
public:
    explicit MatchPropTool(ToolHost& host) : Tool(host) {}

    void press(dxf::Vec2 at) override;
    void cancel() override;

    /// A rectangle dragged from (x1, y1) to (x2, y2).
    void area(double x1, double y1, double x2, double y2);
    /// Writes the chosen properties onto `targets`; the number changed.
    int apply(const std::vector<EntityPtr>& targets);
    /// The entity a click at `at` means in this tool: an ordinary pick, else
    /// the nearest dimension's drawn lines and texts, else the hatch around it.
    EntityPtr pick(dxf::Vec2 at);
    /// The options in effect.
    MatchOptions options() const { return match_options_in_effect(_options); }
    const std::optional<MatchSource>& source() const { return _source; }
    /// Takes `source` as the record targets are matched to (nothing: none yet).
    void set_source(std::optional<MatchSource> source);

    /// The panel, made on first demand when `create`; null when it cannot be.
    MatchPropPanel* panel(bool create = true);
    /// Shows the panel with the source's label (placed at the canvas's corner the first time).
    void show_panel();
    void hide_panel();
    void on_options_changed();
    void repick();

private:
    std::optional<MatchSource> _source;
    std::optional<MatchOptions> _options;
    /// Parented to the host's window, which deletes it.
    MatchPropPanel* _panel = nullptr;
    bool _panel_placed = false;
};

void add_match_prop_tool(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
