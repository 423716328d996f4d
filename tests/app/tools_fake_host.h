#pragma once
// A host for driving one tool without a window: it records what the tool
// asked of the application and answers with plain values the test sets.
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QRectF>

#include <memory>
#include <vector>

#include "app/canvas/overlays.h"
#include "app/tools/draw_geometry.h"
#include "app/tools/tool_host.h"
#include "core/document_context.h"

namespace tools_test {

class FakeHost final : public pelmio::ToolHost {
public:
    /// The active document: none unless a test gives one.
    pelmio::DocumentContext* context = nullptr;
    std::vector<pelmio::dxf::Vec3> points;
    QString status;
    /// How often the number box was opened.
    int number_prompts = 0;
    std::string layer = "0";
    /// The polygon dialog's answer (none cancels) and how often it was asked.
    std::optional<pelmio::PolygonParams> polygon;
    int polygon_asked = 0;
    /// The hatch pattern chosen (none cancels).
    std::optional<QString> hatch_pattern;
    std::optional<pelmio::dxf::Vec2> anchor;
    std::vector<QRectF> zooms;
    std::vector<pelmio::ToolMode> tools_set;
    std::vector<pelmio::CommandId> ran;
    std::vector<pelmio::CommandPtr> commands;
    pelmio::dxf::EntityPtr picked;
    std::vector<pelmio::dxf::EntityPtr> selection;
    QGraphicsScene scene;
    pelmio::ToolPreview tool_preview{&scene};

    /// The preview's shown item, null when it is cleared.
    QGraphicsPathItem* shown_preview() const { return tool_preview.item(); }

    pelmio::DocumentContext* document() override { return context; }
    std::vector<pelmio::dxf::Vec3>& tool_points() override { return points; }
    bool run_command(const pelmio::CommandPtr& command, const QString&) override {
        commands.push_back(command);
        return true;
    }
    pelmio::dxf::EntityPtr pick(pelmio::dxf::Vec2) override { return picked; }
    void set_selection(const std::vector<pelmio::dxf::EntityPtr>& entities, const QString& message) override {
        selection = entities;
        status = message;
    }
    void show_selection() override {}
    pelmio::ToolPreview* preview() override { return &tool_preview; }
    void set_ortho_anchor(std::optional<pelmio::dxf::Vec2> at) override { anchor = at; }
    void zoom_to(const QRectF& window) override { zooms.push_back(window); }
    void show_status(const QString& text, int) override { status = text; }
    void prompt_number() override { ++number_prompts; }
    std::string draw_layer() override { return layer; }
    std::optional<pelmio::PolygonParams> ask_polygon_params() override {
        ++polygon_asked;
        return polygon;
    }
    std::optional<QString> ask_hatch_pattern(const QStringList&) override { return hatch_pattern; }
    void set_tool(pelmio::ToolMode mode) override { tools_set.push_back(mode); }
    bool run(pelmio::CommandId command) override {
        ran.push_back(command);
        return true;
    }
    QWidget* dialog_parent() override { return nullptr; }
};

} // namespace tools_test
