#pragma once
// The unfinished progress of the tools, held by the window besides the
// active tool, and the rule that says which fields survive entering a tool:
// a field kept for tool M is left alone when M is entered (also again) and
// reset when any other tool is entered; every other field is reset on every
// entry. The unfinished points themselves belong to the active document.
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/modify/break_history.h"
#include "app/pline/pline_tool_state.h"
#include "app/tools/tool_mode.h"
#include "core/command.h"
#include "core/text/text_style.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/click_pick/click_pick.h"

namespace pelmio::dxf {
class Document;
}

namespace pelmio {

class StyleEdit;

/// Side count and inscribed flag of the polygon tool.
struct PolygonParams {
    int sides = 6;
    bool inscribed = true;
    bool operator==(const PolygonParams&) const = default;
};

/// Pattern, scale and angle of the hatch tool.
struct HatchParams {
    std::string pattern = "ANSI31";
    double scale = 10.0;
    double angle = 0.0;
};

/// A text waiting to be placed.
struct TextPending {
    QString text;
    double height = 2.5;
    double rotation = 0.0;
    QString layer;
    QString anchor;
    QString style;
    /// The font chosen in the text dialog for a style the drawing may lack.
    std::optional<FontChoice> font;
    /// The new text style still to be created for that font; made with the first text.
    std::shared_ptr<StyleEdit> font_edit;
    /// A scratch drawing holding only the planned style, to measure the text with its font.
    std::shared_ptr<dxf::Document> measure_doc;
};

/// A block or symbol waiting to be placed.
struct BlockPending {
    QString name;
    /// The x scale, and the y scale when `scale_y` is absent.
    double scale = 1.0;
    std::optional<double> scale_y;
    double angle = 0.0;
    QString layer;
    bool explode = false;
    /// Placing it makes its layer the draw target.
    bool follow_layer = false;
    /// The name shown in the status bar; the block name when empty.
    QString label;
    int placed = 0;
};

/// A point request of the conversion review: the callback gets the points.
struct ReviewPick {
    int count = 1;
    QString prompt;
    QString next_prompt;
    std::function<void(const std::vector<dxf::Vec2>&)> callback;
};

/// A picked line of the trim, chamfer and fillet tools: the entity, the
/// picked segment in world coordinates, which end moves (0 start, 1 end) and,
/// for a polyline edge, the index of the segment's first vertex.
struct LinePick {
    dxf::EntityPtr entity;
    dxf::Vec2 seg_start;
    dxf::Vec2 seg_end;
    int moving_end = 0;
    std::size_t segment = 0;
};

/// The running continued or baseline dimension chain.
struct DimChain {
    dxf::EntityPtr source;
    std::vector<dxf::Vec2> points;
};

struct BreakState {
    dxf::EntityPtr target;
    std::optional<dxf::Vec2> first;
    std::optional<dxf::Vec2> hover;
    /// The wide-entity list of `_break_wide_list`.
    BreakWideCache wide;
    int count = 0;
};

/// TOOL_PROGRESS_STATE: every tool-progress field with its empty value.
struct ToolProgress {
    std::optional<TextPending> _text_pending;
    std::optional<PolygonParams> _polygon_params;
    std::optional<std::pair<dxf::Vec2, dxf::Vec2>> _angular_line1;
    std::optional<std::pair<dxf::Vec2, dxf::Vec2>> _angular_line2;
    std::optional<DimChain> _dim_chain;
    dxf::Vec2 _ord_base{0.0, 0.0};
    bool _ord_pick_base = false;
    dxf::EntityPtr _arc_chosen;
    std::optional<HatchParams> _hatch_params;
    int _copy_count = 0;
    /// The copy batches made from the current base point of the copy tool.
    std::vector<CommandPtr> _copy_cmds;
    std::optional<QString> _image_pending;
    std::optional<BlockPending> _block_pending;
    dxf::EntityPtr _centerline_first;
    std::vector<dxf::Vec2> _center_pts;
    std::optional<ReviewPick> _review_pick;
    std::vector<dxf::Vec2> _area_done_shape;
    dxf::EntityPtr _angle_first;
    std::vector<dxf::Vec2> _angle_pts;
    dxf::EntityPtr _match_src;
    /// The overlapping candidates a repeated SELECT click steps through; none between cycles.
    std::optional<PickCycle> _pick_cycle;
    bool _sel_add = false;
    std::optional<std::array<double, 4>> _param_win;
    std::vector<dxf::EntityPtr> _param_cands;
    std::optional<LinePick> _trim_boundary;
    /// The line of the trim tool whose end moves.
    std::optional<LinePick> _trim_target;
    std::optional<LinePick> _chamfer_a;
    std::optional<dxf::Vec2> _chamfer_a_click;
    std::optional<LinePick> _fillet_a;
    std::optional<dxf::Vec2> _fillet_a_click;
    bool _offset_ready = false;
    bool _move_retargeted = false;
    int _erase_count = 0;
    int _layer_off_count = 0;
    BreakState _break;
    std::optional<PlineAddPick> _pe_add;
    int _pe_count = 0;
    /// Why the nearest unusable polyline of the last vertex-tool pick was
    /// passed over; emptied by every pick, so it has no entry rule.
    QString _pe_skip_why;
    std::optional<std::vector<std::array<double, 4>>> _align_boxes;

    /// Applies the entry rule for `mode` to every field.
    void enter(ToolMode mode);
    /// Resets every field to its empty value (a change of the active document).
    void reset_all();
};

/// One field (or group of fields) of the progress and the tools it is kept for.
struct ProgressRule {
    const char* field;
    std::vector<ToolMode> kept_for;
    void (*reset)(ToolProgress&);
};

/// The rule of every field, in the order of the table of the tool modes.
const std::vector<ProgressRule>& progress_rules();

} // namespace pelmio
