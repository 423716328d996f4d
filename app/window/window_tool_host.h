/*
 * Gives tools the drawing, picks, selection, prompts and dialogs of one window through the
 * `ToolHost` interface, so that tool code need not know `MainWindow`. `MainWindow::init_tools`
 * hands one and the same host to the tools it builds, so what is kept here is shared between them:
 * the last dimension command and the measure result panel. `MainWindow::set_tool` calls
 * `sync_measure_panel` on each entry it does not refuse, which is how the panel learns of a change
 * of tool. The host owns neither the window nor the panel.
 */
#pragma once
// The window as the host of its tools.
#include "app/tools/tool_host.h"

namespace pelmio {

// Forward declarations are enough here, since the header holds only a reference to the window and
// a pointer to the panel. A source that calls into either one must include its full header.
class MainWindow;
class MeasureResultPanel;

class WindowToolHost final : public ToolHost {
public:
    // Binds the reference and calls nothing on the window, so the host can be made while the
    // window is still being built. The window must outlive it.
    explicit WindowToolHost(MainWindow& window) : window_(window) {}

    DocumentContext* document() override;
    std::vector<dxf::Vec3>& tool_points() override;
    bool run_command(const CommandPtr& command, const QString& failure) override;
    dxf::EntityPtr pick(dxf::Vec2 at) override;
    void set_selection(const std::vector<dxf::EntityPtr>& entities, const QString& message) override;
    void show_selection() override;
    void prune_selection() override;
    void select_at(dxf::Vec2 at) override;
    // An empty optional means there is no box at all, which a caller must tell apart from a box of
    // zero size.
    std::optional<WorldBox> selection_box() override;
    // The selection tools
    bool ctrl_held() override;
    PickCandidate find_pick(dxf::Vec2 at, std::vector<MeasuredPick>* collect) override;
    void apply_pick(const PickCandidate& found, dxf::Vec2 at) override;
    bool selectable(const dxf::EntityPtr& entity) override;
    // Hands back a callable, so that one test can be run over many entities without a host call
    // for each.
    std::function<bool(const dxf::EntityPtr&)> selectable_test() override;
    std::vector<dxf::EntityPtr> with_group_mates(const std::vector<dxf::EntityPtr>& entities) override;
    double pixel_size() override;
    double pick_radius() override;
    std::vector<dxf::EntityPtr> shape_hits(ToolMode way, const std::vector<dxf::Vec2>& points) override;
    std::vector<dxf::EntityPtr> trace_chain(const dxf::EntityPtr& start) override;
    std::optional<dxf::Vec2> selection_drag_origin() override;
    ToolPreview* preview() override;
    // `nullopt` removes the anchor. `MainWindow::set_tool` does the same on the viewport at each
    // entry, so an anchor has to be set again after a change of tool.
    void set_ortho_anchor(std::optional<dxf::Vec2> anchor) override;
    void zoom_to(const QRectF& window) override;
    void arm_drag_move(bool on) override;
    bool show_selection_drag(dxf::Vec2 at) override;
    void show_status(const QString& text, int timeout_ms) override;
    void show_vector_status(const QString& label, dxf::Vec2 base, dxf::Vec2 cursor, const QString& tail) override;
    void prompt_number() override;
    std::string draw_layer() override;
    std::optional<PolygonParams> ask_polygon_params() override;
    std::optional<HatchParams> ask_hatch_params(const HatchParams& last) override;
    bool tool_windows_available() override;
    dxf::Vec2 region_search_point(dxf::Vec2 at) override;
    // `MainWindow::set_tool` can refuse an entry and says so by its bool. This call hands back
    // nothing, so a caller must not take the new mode for granted.
    void set_tool(ToolMode mode) override;
    bool run(CommandId command) override;
    QWidget* dialog_parent() override;
    std::optional<double> ask_transform_value(ToolMode mode) override;
    QString mirror_mode_text() override;
    QString mirror_selection(dxf::Vec2 p1, dxf::Vec2 p2) override;
    QPainterPath mirror_ghost(dxf::Vec2 p1, dxf::Vec2 p2) override;
    // Dimensions, the leader and the base-point clipboard tools
    bool place_dimension(const DimRequest& request, const QString& error_prefix) override;
    AnnotationStyle annotation_style() override;
    QString dim_layer_lock_note() override;
    QString dim_value_text(double measured) override;
    void copy_selection() override;
    bool paste_specs(const std::vector<clipboard::EntitySpec>& specs, const QString& label) override;
    // Offset, align, lengthen and the line-end tools
    int exec_dialog(QDialog& dialog) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    std::optional<LinePick> pick_line(dxf::Vec2 at) override;
    bool run_edit(const CommandPtr& command) override;
    void select_only_at(dxf::Vec2 at) override;
    std::optional<dxf::Vec2> press_point() override;
    void place_at_canvas_corner(QWidget& panel) override;
    // Erase and layer pick tools
    bool in_paper_space() override;
    void clear_selection() override;
    dxf::EntityPtr pick_unsnapped(dxf::Vec2 at) override;
    QString status_text() override;
    bool make_layer_current(const std::string& layer) override;
    HiddenLayer hide_layer(const std::string& layer) override;
    // Polyline vertex tools
    std::optional<std::vector<dxf::EntityPtr>> indexed_near(dxf::Vec2 at, double radius) override;
    // The outer optional and the list say different things: `nullopt` is no answer, an empty
    // vector is an answer with no entities. Test the optional before reading the list.
    std::optional<std::vector<std::pair<dxf::EntityPtr, Box>>> indexed_boxes(const WorldBox& box) override;
    PickFilter pick_filter() override;
    std::optional<std::pair<dxf::Vec2, dxf::Vec2>> pointer_drag(dxf::Vec2 at) override;
    dxf::Vec2 raw_cursor(dxf::Vec2 at) override;
    hatch_boundary::BoundaryResult find_hatch_boundary(dxf::Vec2 at, bool keep_islands, double gap_tolerance) override;
    void set_raw_picks(bool on) override;
    void refresh() override;
    // Continued and baseline dimensions
    std::string dimension_layer() override;
    std::optional<double> scale_denominator() override;
    void list_new_layers() override;
    bool layer_shown(const std::string& layer) override;
    std::optional<scale_hint::DrawingUnit> symbol_drawing_unit() override;
    int dimension_precision() override;
    std::shared_ptr<AddDimensionCommand> last_dimension() override;
    // Shared ownership keeps the command alive for the next chained dimension even if the history
    // lets go of it.
    void set_last_dimension(std::shared_ptr<AddDimensionCommand> command) override;
    std::vector<dxf::EntityPtr> indexed_in(const WorldBox& box) override;
    bool crosses_box(const dxf::EntityPtr& entity, const WorldBox& box) override;
    std::vector<dxf::EntityPtr> dimensions_and_hatches() override;
    void tell_locked(const std::vector<dxf::EntityPtr>& left_out, bool refused) override;
    void focus_canvas() override;
    // The window raises its flag of this name only while it forwards a right click as a point. Ask
    // during the click; a value read later is false again.
    bool click_from_right() override;
    void show_measure_result(const QString& title, const QString& text, const QString& detail) override;
    std::optional<ToolMode> active_tool() override;
    std::vector<dxf::EntityPtr> area_targets(const dxf::Box& box, bool crossing) override;
    /// The result panel, made on first use; null when it cannot be built.
    MeasureResultPanel* measure_panel(bool create = true);
    /// On a change of tool: a result left from another drawing is hidden.
    void sync_measure_panel();

private:
    MainWindow& window_;
    /// The row tools start from it; it outlives tool changes, not the active document.
    std::shared_ptr<AddDimensionCommand> _dim_chain_last;
    /// Parented to the window, which deletes it.
    MeasureResultPanel* _measure_panel = nullptr;
    /// The document the panel's result was measured in; compared, never followed.
    const void* _measure_panel_doc = nullptr;
    // Starts false along with the null panel and lives as long as the host, so it carries over
    // from one tool to the next.
    bool _measure_panel_positioned = false;
};

} // namespace pelmio
