#pragma once
// The two break tools on the canvas. The segment break ("節間消し") erases,
// at each raw click on a line, arc, circle or light-weight polyline, the part
// between the crossings on either side of the click. The two-point break
// ("部分消し") takes the line with a raw click, then the points where erasing
// starts and ends with snapped clicks. Each break replaces the entity by its
// remaining pieces in one undo step; the pointer shows in red what the next
// click would erase. The geometry is the break module's.
#include <QString>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/modify/break_history.h"
#include "app/tools/tool.h"
#include "modules/edit/break_trim/break_plan.h"
#include "modules/state/layer_visibility/pick_scope.h"

namespace pelmio {

/// The kinds the break tools take, as their messages name them.
inline const QString BREAK_KINDS_TEXT = QStringLiteral("線・円弧・円・折れ線");

class BreakTool final : public Tool {
public:
    /// BREAK_SEG or BREAK_2P.
    BreakTool(ToolHost& host, ToolMode mode) : Tool(host), mode_(mode) {}
    /// A click: raw while a line is to be chosen, snapped for the two points.
    void press(dxf::Vec2 at) override;
    /// Shows what the next click would erase; never changes the drawing.
    bool move(dxf::Vec2 at) override;
    /// Forgets the chosen line, its first point, the caches and the count.
    void cancel() override;

    /// The line the two-point break works on; null while one is to be chosen.
    const dxf::EntityPtr& target() const { return target_; }
    /// The first point of the two-point break, on the line.
    const std::optional<dxf::Vec2>& first() const { return first_; }
    /// The breaks made since the tool was entered.
    int count() const { return count_; }

private:
    /// The hovered entity with its curve, and the crossings on it once gathered.
    struct Hover {
        dxf::EntityPtr entity;
        std::optional<HistoryKey> key;
        break_trim::Curve curve;
        /// The layers the crossings were gathered under; none before they were.
        std::optional<PickFilter> layers;
        std::vector<double> cuts;
        bool exhausted = false;
    };
    /// The nearest breakable entity and its curve.
    struct Picked {
        dxf::EntityPtr entity;
        break_trim::Curve curve;
    };
    /// Cutter pieces and whether their budget ran out.
    struct Cutters {
        std::vector<break_trim::CurvePiece> segs;
        bool exhausted = false;
    };

    /// True, with the reason in the status bar, when no break can run now.
    bool refused();
    void seg_click(dxf::Vec2 at);
    void two_point_click(dxf::Vec2 at);
    /// Back to choosing a line in the two-point break.
    void restart();
    /// The breakable entity nearest to `at` within the pick distance; a
    /// `hover` pick takes the curves built since the drawing last changed.
    std::optional<Picked> pick(dxf::Vec2 at, bool hover);
    /// The curve of a breakable entity, from the hover's memory when `hover`; none when it has none.
    std::optional<break_trim::Curve> curve_of(const dxf::EntityPtr& e, bool hover);
    /// The entities drawn beyond their index box, as of the drawing's last change.
    const std::vector<WideEntry>& wide_list();
    /// The line a click at `at` takes; none,
    /// with the reason in the status bar, for a miss or a locked line.
    std::optional<Picked> choose(dxf::Vec2 at);
    /// Why a click at `at` found no breakable line.
    QString miss_text(dxf::Vec2 at);
    /// The refusal for an entity on a locked layer, else empty.
    QString locked_text(const dxf::EntityPtr& e);
    /// The pieces of every shown entity around the curve that can cut it.
    Cutters cutters(const dxf::EntityPtr& target, const break_trim::Curve& curve, const break_trim::CurveIndex& index);
    /// Replaces the entity by the plan's pieces as one undo step; false when that did not happen.
    bool execute(const dxf::EntityPtr& e, const break_trim::Plan& plan, const QString& description);
    QString result_text(const dxf::EntityPtr& e, const break_trim::Plan& plan) const;
    /// Shows the points as one polyline: red for a span to erase, else as the chosen line.
    void show(const std::vector<dxf::Vec2>& points, bool removed);
    void show_whole(const break_trim::Curve& curve);
    void clear_preview();
    void preview(dxf::Vec2 at);
    QString tag() const;

    ToolMode mode_;
    dxf::EntityPtr target_;
    std::optional<dxf::Vec2> first_;
    std::optional<Hover> hover_;
    BreakWideCache wide_;
    /// The curves the hover built (none: the entity has none) and the history key they belong to.
    std::unordered_map<const dxf::Entity*, std::pair<dxf::EntityPtr, std::optional<break_trim::Curve>>> curves_;
    std::optional<HistoryKey> curves_key_;
    int count_ = 0;
};

/// Adds the two break tools to `tools`, each seeing the application through `host`.
void add_break_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
