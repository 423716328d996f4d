#pragma once
// The hatch tool: each click fills either the closed polyline or circle it
// picks (on that shape's layer) or the region enclosed around it (on the
// draw-target layer, islands left open when asked), as one undo step. A
// fill too heavy to draw is questioned or refused before it is made. The
// settings panel floats beside the canvas while the tool runs; its values
// apply from the next click and last, like the tool's other settings, until
// the program ends. Closing the panel ends the tool.
#include <QPointer>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "app/tools/draw_tools.h"
#include "app/tools/tool_values.h"

namespace pelmio {

class HatchSettingsPanel;

/// What the next fill uses, kept by the tool for the whole run.
struct HatchSettings {
    std::string pattern = "ANSI31";
    double scale = 50.0;
    double angle = 0.0;
    /// A fraction 0 … 0.9.
    double transparency = 0.0;
    bool keep_islands = true;
    /// Drawing units; 0 connects only ends that touch.
    double gap_tolerance = 0.0;
};

class HatchTool final : public DrawTool {
public:
    explicit HatchTool(ToolHost& host) : DrawTool(host, ToolMode::HATCH) {}
    ~HatchTool() override;
    /// Shows the panel (at the canvas's corner the first time).
    void start() override;
    /// Hides the panel and forgets parameters the fallback question gave.
    void cancel() override;
    void press(dxf::Vec2 at) override;

    /// The region enclosed around `at`, filled on the draw-target layer; true when filled.
    bool fill_enclosed(dxf::Vec2 at);
    /// The guarded fill: refused or questioned when too heavy, else one
    /// command; true when the fill was made.
    bool apply(const std::vector<dxf::Vec3>& boundary, const std::vector<std::vector<dxf::Vec3>>& islands,
               const std::string& layer, const HatchParams& params, const QString& done);

    /// (pattern, scale, angle) of the next fill: what the fallback question
    /// gave, else the panel's values, else the fallback question's answer;
    /// none when that question was cancelled.
    std::optional<HatchParams> current_params();
    double current_transparency();
    /// (keep islands, gap tolerance) of the next enclosed fill.
    std::pair<bool, double> boundary_options();
    /// The panel, built on first demand when `create`; null when it cannot be built.
    HatchSettingsPanel* panel(bool create = false);
    const HatchSettings& settings() const { return settings_; }

private:
    void show_panel();
    void hide_panel();
    void on_settings_changed(const QString& pattern, double scale, double angle);
    void on_options_changed(bool keep_islands, double gap_tolerance);
    /// A refusal: the panel's red notice and the status bar until replaced.
    void say(const QString& text);
    void set_notice(const QString& text);

    HatchSettings settings_;
    /// The parameters the fallback question gave (angle 0), until the tool is left.
    std::optional<HatchParams> explicit_;
    QPointer<HatchSettingsPanel> panel_;
    bool panel_positioned_ = false;
    bool active_ = false;
};

/// Adds the hatch tool to `tools`, seeing the application through `host`.
void add_hatch_tool(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
