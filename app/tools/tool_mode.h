#pragma once
// The tools of the main window and what is known about each as data: its
// display name, its marks (draws new entities, works on a selection made
// beforehand, is a selection way, has a first-time guide, needs input before
// its first click), the tool whose toolbar button stands for it, its guide
// diagram, its prompt, and the canvas flags it sets.
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace pelmio {

enum class ToolMode {
    SELECT, STRETCH, ZOOM_WINDOW, SELECT_FENCE, SELECT_WPOLY, SELECT_CPOLY, SELECT_CHAIN, MEASURE_DIST,
    MEASURE_ID, POLYGON, ELLIPSE, CIRCLE_2P, CIRCLE_3P, ARC_3P, DIM_ANGULAR, LEADER, HATCH, COPY_BASE,
    PASTE_BASE, SPLINE, REVCLOUD, POINT_DRAW, LINE, POLYLINE, CIRCLE, ARC, RECTANGLE, MOVE, COPY, ROTATE,
    MIRROR, SCALE, OFFSET, DIM_LINEAR, DIM_ALIGNED, DIM_RADIUS, DIM_DIAMETER, REVIEW_PICK, TRIM, ERASE,
    LAYER_OFF_PICK, LAYER_CURRENT_PICK, CORNER, CHAMFER, CENTER_POINT, PLINE_ADD_VERTEX, PLINE_DEL_VERTEX,
    FILLET, ARRAY_POLAR, LENGTHEN, ALIGN,
    DIM_CONTINUE, DIM_BASELINE,
    DIM_ORDINATE, DIM_ARCLEN,
    DOUBLE_LINE,
    CENTERLINE,
    PARAMETRIC,
    MEASURE_AREA,
    MEASURE_ANGLE,
    BREAK_SEG,
    BREAK_2P,
    ENVELOPE,
    PRINT_FRAME_PICK,
    MATCH_PROP,
    TEXT,
    MTEXT,
    BLOCK_INSERT,
    IMAGE_PLACE,
};

inline constexpr int TOOL_COUNT = 69;

/// Marks of a tool, as bits.
enum ToolMark : unsigned {
    MARK_DRAW = 1,             ///< makes new entities: refused where new drawing is not allowed
    MARK_NEEDS_SELECTION = 2,  ///< works on a selection made beforehand
    MARK_SELECT_WAY = 4,       ///< a way of selecting (fence, polygon, chain)
    MARK_FIRST_GUIDE = 8,      ///< a first-time guide text exists
};

/// What `activate_tool` gathers before it enters the tool.
enum class EntryFirst { None, LayerCheck };

struct ToolInfo {
    ToolMode mode;
    const char* name;     ///< the member name
    const char* display;  ///< status-bar tool label, guide title, repeat message
    unsigned marks;
    EntryFirst first;
    const char* diagram;  ///< key of the tool's guide diagram, null for none
    const char* prompt;   ///< the entry prompt; MIRROR's carries {mode}
};

/// All tools in the order of ToolMode.
extern const std::array<ToolInfo, TOOL_COUNT> TOOL_TABLE;

const ToolInfo& tool_info(ToolMode mode);
QString tool_name(ToolMode mode);
/// The name the status bar, the guide and the repeat message show.
QString tool_display_name(ToolMode mode);
std::optional<ToolMode> tool_from_name(std::string_view name);

bool is_new_draw_tool(ToolMode mode);       ///< has MARK_DRAW
bool needs_selection(ToolMode mode);
bool is_select_way(ToolMode mode);          ///< has MARK_SELECT_WAY
bool has_first_time_guide(ToolMode mode);
/// The tool whose button stands for `mode` (itself for most).
ToolMode button_tool(ToolMode mode);
/// The guide diagram key, empty for none.
QString tool_diagram(ToolMode mode);

/// The label and least number of points of a fence or polygon way of selecting.
struct SelectShape {
    const char* label;
    int least_points;
};
std::optional<SelectShape> select_shape(ToolMode mode);

/// Whether `mode` is left, not entered again, when the active document changes.
bool ended_by_document_change(ToolMode mode);

/// Appended to the prompt of a needs-selection tool entered without a selection.
inline const QString SELECT_FIRST_SUFFIX = QStringLiteral(" ※ 先に［選択］で図形を選んでください");

/// The values the entry prompt of MIRROR reads.
struct PromptValues {
    bool mirror_keep_source = false;
};
/// The entry prompt of the tool, with its values filled in.
QString tool_prompt(ToolMode mode, const PromptValues& values = {});

/// The interaction flags of the canvas for a tool.
struct CanvasFlags {
    bool drag_move_active = false;
    double right_endpoint_boost = 2.0;
    bool stretch_edge_grab = false;
    bool erase_pick_mode = false;
    bool dblclick_stretch_enabled = false;
    bool drag_select_active = false;
    bool operator==(const CanvasFlags&) const = default;
};
CanvasFlags canvas_flags_for(ToolMode mode, bool has_selection);

} // namespace pelmio
