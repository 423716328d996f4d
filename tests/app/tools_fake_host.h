#pragma once
// A host for driving one tool without a window: it records what the tool
// asked of the application and answers with plain values the test sets.
#include <QDialog>
#include <QGraphicsPathItem>
#include <QPainterPath>
#include <QGraphicsScene>
#include <QRectF>

#include <algorithm>
#include <map>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/canvas/overlays.h"
#include "app/dimensions/dim_place.h"
#include "app/tools/tool.h"
#include "app/tools/tool_values.h"
#include "app/tools/tool_host.h"
#include "dxf/model/type_ids.h"
#include "core/base/number_format.h"
#include "core/history/document_context.h"
#include "dxf/geometry/bbox.h"
#include "modules/draw/draw_geom/draw_geom.h"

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
    /// The hatch's short question: its answer (none cancels), what it started from and how often it was asked.
    std::optional<pelmio::HatchParams> hatch_params;
    std::vector<pelmio::HatchParams> hatch_asked;
    /// Whether tool windows (the hatch settings panel) can be built.
    bool tool_windows = true;
    /// Where a click searches around it, when a snap moved it (none: the click itself).
    std::optional<pelmio::dxf::Vec2> search_from;
    std::optional<pelmio::dxf::Vec2> anchor;
    std::vector<QRectF> zooms;
    std::vector<pelmio::ToolMode> tools_set;
    std::vector<pelmio::CommandId> ran;
    std::vector<pelmio::CommandPtr> commands;
    pelmio::dxf::EntityPtr picked;
    std::vector<pelmio::dxf::EntityPtr> selection;
    std::optional<pelmio::WorldBox> box;
    /// The canvas's drag-move: armed or not, and whether a drag is under way.
    bool drag_armed = false;
    bool dragging = false;
    QGraphicsScene scene;
    pelmio::ToolPreview tool_preview{&scene};

    /// The preview's shown item, null when it is cleared.
    QGraphicsPathItem* shown_preview() const { return tool_preview.item(); }

    pelmio::DocumentContext* document() override { return context; }
    std::vector<pelmio::dxf::Vec3>& tool_points() override { return points; }
    /// Runs the command on the given document's history, so that undo takes it back.
    bool run_command(const pelmio::CommandPtr& command, const QString&) override {
        commands.push_back(command);
        if (context) context->cmd_history.execute(command);
        return true;
    }
    pelmio::dxf::EntityPtr pick(pelmio::dxf::Vec2) override { return picked; }
    void set_selection(const std::vector<pelmio::dxf::EntityPtr>& entities, const QString& message) override {
        selection = entities;
        status = message;
    }
    void show_selection() override {}
    void prune_selection() override {}
    /// Selects `picked`, when the test gave one.
    void select_at(pelmio::dxf::Vec2) override {
        if (context && picked) context->selected_entities = {picked};
    }
    std::optional<pelmio::WorldBox> selection_box() override { return box; }
    // The selection tools: the answers of the pick, the selection ways and the drag.
    bool ctrl = false;
    /// What a pick finds (the threshold says how near counts) and what it lists as measured.
    pelmio::PickCandidate found;
    std::vector<pelmio::MeasuredPick> measured;
    /// The picks applied, in order.
    std::vector<pelmio::PickCandidate> applied;
    /// Entities that may not be selected.
    std::vector<pelmio::dxf::EntityPtr> unselectable;
    /// The group mates added to an entity that has some.
    std::map<pelmio::dxf::EntityPtr, std::vector<pelmio::dxf::EntityPtr>> mates;
    double pixel = 1.0;
    double radius = 4.0;
    /// What a fence or polygon and a chain take; a failure to throw instead when set.
    std::vector<pelmio::dxf::EntityPtr> way_hits;
    std::optional<std::string> way_failure;
    std::vector<std::vector<pelmio::dxf::Vec2>> shapes;
    std::optional<pelmio::dxf::Vec2> drag_origin;
    bool ctrl_held() override { return ctrl; }
    pelmio::PickCandidate find_pick(pelmio::dxf::Vec2, std::vector<pelmio::MeasuredPick>* collect) override {
        if (collect) *collect = measured;
        return found;
    }
    /// Selects the found entity (Ctrl adds it), or empties the selection on a miss.
    void apply_pick(const pelmio::PickCandidate& pick, pelmio::dxf::Vec2) override {
        applied.push_back(pick);
        if (!context) return;
        if (!pick.hit()) context->selected_entities.clear();
        else if (ctrl) context->selected_entities.push_back(pick.entity);
        else context->selected_entities = {pick.entity};
    }
    bool selectable(const pelmio::dxf::EntityPtr& e) override {
        return std::find(unselectable.begin(), unselectable.end(), e) == unselectable.end();
    }
    std::vector<pelmio::dxf::EntityPtr> with_group_mates(const std::vector<pelmio::dxf::EntityPtr>& entities) override {
        std::vector<pelmio::dxf::EntityPtr> out = entities;
        for (const pelmio::dxf::EntityPtr& e : entities)
            if (const auto it = mates.find(e); it != mates.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        return out;
    }
    double pixel_size() override { return pixel; }
    double pick_radius() override { return radius; }
    std::vector<pelmio::dxf::EntityPtr> shape_hits(pelmio::ToolMode, const std::vector<pelmio::dxf::Vec2>& shape) override {
        shapes.push_back(shape);
        if (way_failure) throw std::runtime_error(*way_failure);
        return way_hits;
    }
    std::vector<pelmio::dxf::EntityPtr> trace_chain(const pelmio::dxf::EntityPtr&) override {
        if (way_failure) throw std::runtime_error(*way_failure);
        return way_hits;
    }
    std::optional<pelmio::dxf::Vec2> selection_drag_origin() override { return drag_origin; }
    pelmio::ToolPreview* preview() override { return &tool_preview; }
    void set_ortho_anchor(std::optional<pelmio::dxf::Vec2> at) override { anchor = at; }
    void zoom_to(const QRectF& window) override { zooms.push_back(window); }
    void arm_drag_move(bool on) override { drag_armed = on; }
    bool show_selection_drag(pelmio::dxf::Vec2) override { return dragging; }
    void show_status(const QString& text, int) override { status = text; }
    /// The drawing's scale denominator the tools see; none by default.
    std::optional<double> denominator;
    std::optional<double> scale_denominator() override { return denominator; }
    /// The layers the panel leaves unchecked.
    std::vector<std::string> unchecked_layers;
    bool layer_shown(const std::string& name) override {
        return std::find(unchecked_layers.begin(), unchecked_layers.end(), name) == unchecked_layers.end();
    }
    /// The read-out as "label (dx, dy) tail".
    void show_vector_status(const QString& label, pelmio::dxf::Vec2 base, pelmio::dxf::Vec2 cursor,
                            const QString& tail) override {
        status = QStringLiteral("%1 (%2, %3) %4").arg(label).arg(cursor.x - base.x).arg(cursor.y - base.y).arg(tail);
    }
    void prompt_number() override { ++number_prompts; }
    std::string draw_layer() override { return layer; }
    std::optional<pelmio::PolygonParams> ask_polygon_params() override {
        ++polygon_asked;
        return polygon;
    }
    std::optional<pelmio::HatchParams> ask_hatch_params(const pelmio::HatchParams& last) override {
        hatch_asked.push_back(last);
        return hatch_params;
    }
    bool tool_windows_available() override { return tool_windows; }
    pelmio::dxf::Vec2 region_search_point(pelmio::dxf::Vec2 at) override { return search_from.value_or(at); }
    /// The tools a test registered, entered as the window enters them; none: only recorded.
    pelmio::ToolRegistry* registry = nullptr;
    void set_tool(pelmio::ToolMode mode) override {
        tools_set.push_back(mode);
        if (registry) registry->enter(mode);
    }
    bool run(pelmio::CommandId command) override {
        ran.push_back(command);
        return true;
    }
    QWidget* dialog_parent() override { return nullptr; }
    /// The answer of every dialog the tool asks (none: cancelled) and the tools that asked.
    std::optional<double> answer;
    std::vector<pelmio::ToolMode> asked;
    std::optional<double> ask_transform_value(pelmio::ToolMode mode) override {
        asked.push_back(mode);
        return answer;
    }
    /// The mirror axes asked for, and the outcome each one answers.
    std::vector<std::pair<pelmio::dxf::Vec2, pelmio::dxf::Vec2>> mirrors;
    QString mirror_mode_text() override { return QStringLiteral("反転移動"); }
    QString mirror_selection(pelmio::dxf::Vec2 p1, pelmio::dxf::Vec2 p2) override {
        mirrors.emplace_back(p1, p2);
        return QStringLiteral("鏡像完了");
    }
    /// A ghost of the axis alone.
    QPainterPath mirror_ghost(pelmio::dxf::Vec2 p1, pelmio::dxf::Vec2 p2) override {
        QPainterPath path;
        path.moveTo(p1.x, p1.y);
        path.lineTo(p2.x, p2.y);
        return path;
    }
    // Dimensions, the leader and the base-point clipboard tools
    /// The dimensions asked for.
    std::vector<pelmio::DimRequest> dimensions;
    /// Whether placing a dimension succeeds.
    bool dimension_placed = true;
    bool place_dimension(const pelmio::DimRequest& request, const QString&) override {
        dimensions.push_back(request);
        return dimension_placed;
    }
    pelmio::AnnotationStyle annotation{"Standard", "0", 2.5, 3.0};
    pelmio::AnnotationStyle annotation_style() override { return annotation; }
    /// The dimension layer's lock note (empty: unlocked).
    QString lock_note;
    QString dim_layer_lock_note() override { return lock_note; }
    /// Values as the default settings write them: one decimal, comma groups.
    QString dim_value_text(double measured) override {
        return QString::fromStdString(pelmio::format_thousands(measured, 1));
    }
    /// How often the selection was copied, and the sets pasted.
    int copies = 0;
    std::vector<std::vector<pelmio::clipboard::EntitySpec>> pasted;
    void copy_selection() override { ++copies; }
    bool paste_specs(const std::vector<pelmio::clipboard::EntitySpec>& specs, const QString&) override {
        pasted.push_back(specs);
        return true;
    }

    // Offset, align, lengthen and the line-end tools
    /// Answers each dialog the tool runs (none: every one is cancelled); the titles asked.
    std::function<int(QDialog&)> dialog_answer;
    QStringList dialogs;
    int exec_dialog(QDialog& dialog) override {
        dialogs << dialog.windowTitle();
        return dialog_answer ? dialog_answer(dialog) : static_cast<int>(QDialog::Rejected);
    }
    /// What the enclosed search finds, and the points it was asked from.
    pelmio::hatch_boundary::BoundaryResult enclosed;
    std::vector<pelmio::dxf::Vec2> enclosed_asked;
    /// (keep islands, gap tolerance) of each search.
    std::vector<std::pair<bool, double>> enclosed_options;
    pelmio::hatch_boundary::BoundaryResult find_hatch_boundary(pelmio::dxf::Vec2 at, bool keep_islands,
                                                               double gap_tolerance) override {
        enclosed_asked.push_back(at);
        enclosed_options.emplace_back(keep_islands, gap_tolerance);
        return enclosed;
    }
    /// The answer of the yes/no questions and the texts asked.
    bool yes = false;
    QStringList questions;
    bool ask_yes_no(const QString&, const QString& text) override {
        questions << text;
        return yes;
    }
    /// The segment a line pick finds.
    std::optional<pelmio::LinePick> line;
    std::optional<pelmio::LinePick> pick_line(pelmio::dxf::Vec2) override { return line; }
    /// Runs edits as commands; `refuse_edits` stands for the locked-layer gate.
    bool refuse_edits = false;
    bool run_edit(const pelmio::CommandPtr& command) override {
        if (refuse_edits) return false;
        return run_command(command, QString());
    }
    void select_only_at(pelmio::dxf::Vec2 at) override { select_at(at); }
    std::optional<pelmio::dxf::Vec2> press;
    std::optional<pelmio::dxf::Vec2> press_point() override { return press; }
    void place_at_canvas_corner(QWidget&) override {}
    // Erase and layer pick tools
    bool paper_space = false;
    bool in_paper_space() override { return paper_space; }
    void clear_selection() override {
        if (context) context->selected_entities.clear();
    }
    /// `picked` too: the raw-cursor rule belongs to the window.
    pelmio::dxf::EntityPtr pick_unsnapped(pelmio::dxf::Vec2) override { return picked; }
    QString status_text() override { return status; }
    /// The layers made current and hidden, in order; the layer `refused_layer` is refused.
    std::vector<std::string> current_layers;
    std::vector<std::string> hidden_layers;
    std::string refused_layer;
    bool make_layer_current(const std::string& layer) override {
        if (layer == refused_layer) return false;
        current_layers.push_back(layer);
        status = QStringLiteral("作図先: %1").arg(QString::fromStdString(layer));
        return true;
    }
    pelmio::HiddenLayer hide_layer(const std::string& layer) override {
        hidden_layers.push_back(layer);
        return {layer, {}, QStringLiteral("戻す: LAYERP")};
    }
    // Polyline vertex tools: no spatial index, every layer pickable.
    std::optional<std::vector<pelmio::dxf::EntityPtr>> indexed_near(pelmio::dxf::Vec2, double) override {
        return std::nullopt;
    }
    /// The pick scope: none restricts nothing.
    pelmio::PickFilter filter;
    pelmio::PickFilter pick_filter() override { return filter; }
    /// The drag a raw pick ends (press, release); none for a plain click.
    std::optional<std::pair<pelmio::dxf::Vec2, pelmio::dxf::Vec2>> drag;
    std::optional<std::pair<pelmio::dxf::Vec2, pelmio::dxf::Vec2>> pointer_drag(pelmio::dxf::Vec2) override {
        return drag;
    }
    /// Where the pointer is before its snap; the click itself when unset.
    std::optional<pelmio::dxf::Vec2> cursor;
    pelmio::dxf::Vec2 raw_cursor(pelmio::dxf::Vec2 at) override { return cursor.value_or(at); }
    /// The canvas's raw picks as the tool last set them.
    std::optional<bool> raw_picks;
    void set_raw_picks(bool on) override { raw_picks = on; }
    int refreshes = 0;
    void refresh() override { ++refreshes; }
    // Continued and baseline dimensions
    std::string dim_layer = "寸法";
    int precision = 1;
    std::shared_ptr<pelmio::AddDimensionCommand> last_dim;
    std::string dimension_layer() override { return dim_layer; }
    int dimension_precision() override { return precision; }
    std::shared_ptr<pelmio::AddDimensionCommand> last_dimension() override { return last_dim; }
    void set_last_dimension(std::shared_ptr<pelmio::AddDimensionCommand> command) override {
        last_dim = std::move(command);
}

    // The window tools: the model space stands for the index and the layout;
    // a box crosses what the library's extents overlap.
    std::vector<pelmio::dxf::EntityPtr> layout_entities() {
        if (!context || !context->doc()) return {};
        const auto& all = context->doc()->modelspace().space().entities();
        return {all.begin(), all.end()};
    }
    std::vector<pelmio::dxf::EntityPtr> dimensions_and_hatches() override {
        std::vector<pelmio::dxf::EntityPtr> out = layout_entities();
        std::erase_if(out, [](const pelmio::dxf::EntityPtr& e) {
            return e->type_id() != pelmio::dxf::type_ids::DIMENSION && e->type_id() != pelmio::dxf::type_ids::HATCH;
        });
        return out;
    }
    /// The boxes the index was asked for.
    std::vector<pelmio::WorldBox> indexed_boxes;
    std::vector<pelmio::dxf::EntityPtr> indexed_in(const pelmio::WorldBox& box) override {
        indexed_boxes.push_back(box);
        return layout_entities();
    }
    bool crosses_box(const pelmio::dxf::EntityPtr& entity, const pelmio::WorldBox& box) override {
        const pelmio::dxf::BoundingBox b = pelmio::dxf::bbox(*entity);
        return b.has_data() && b.extmax().x >= std::min(box.xmin, box.xmax) && b.extmin().x <= std::max(box.xmin, box.xmax) &&
               b.extmax().y >= std::min(box.ymin, box.ymax) && b.extmin().y <= std::max(box.ymin, box.ymax);
    }
    /// The entities reported as left out for locked layers, and whether as a refusal.
    std::vector<pelmio::dxf::EntityPtr> locked_left_out;
    bool locked_refused = false;
    void tell_locked(const std::vector<pelmio::dxf::EntityPtr>& left_out, bool refused) override {
        locked_left_out = left_out;
        locked_refused = refused;
    }
    /// The drawing unit the symbol placement would take; none for millimetres.
    std::optional<pelmio::scale_hint::DrawingUnit> unit;
    std::optional<pelmio::scale_hint::DrawingUnit> symbol_drawing_unit() override { return unit; }
};

} // namespace tools_test
