#pragma once
// The two-line tools (corner, chamfer, fillet): two LINEs clicked on the
// sides they keep, then the edit of each. Also the steps they share:
// gathering the two lines with their clicks and the distance dialog.
#include <QString>

#include <optional>

#include "app/tools/tool_values.h"
#include "app/tools/tool.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// CORNER, CHAMFER or FILLET, as constructed. Only the fillet keeps its first
/// line while it is entered again.
class TwoLineTool final : public Tool {
public:
    TwoLineTool(ToolHost& host, ToolMode mode) : Tool(host), mode_(mode) {}
    void start() override;
    void press(dxf::Vec2 at) override;
    void cancel() override;
    /// The first line has been taken and the second is awaited.
    bool has_first_line() const { return first_.has_value(); }

private:
    ToolMode mode_;
    std::optional<LinePick> first_;
    std::optional<dxf::Vec2> first_click_;
};

/// Both lines and the points of the clicks that chose them.
struct TwoLines {
    dxf::EntityPtr a;
    dxf::Vec2 click_a;
    dxf::EntityPtr b;
    dxf::Vec2 click_b;
};

/// What the tool says at each step: nothing picked, not a LINE, the first
/// line taken, the same line twice.
struct TwoLineTexts {
    QString missing, not_line, first_taken, same;
};

/// One click of a two-line tool: empties the selection and picks at `at`.
/// The first LINE is held in `first` and `first_click`; the second hands
/// both over and forgets the first. Nothing while the tool waits or refuses.
std::optional<TwoLines> take_two_lines(HostDocument& documents, HostPicking& picking, HostPrompts& prompts,
                                       dxf::Vec2 at, std::optional<LinePick>& first,
                                       std::optional<dxf::Vec2>& first_click, const TwoLineTexts& texts);

/// The distance dialog without the both-sides check, proposing 100 every time.
std::optional<double> ask_line_distance(HostPrompts& prompts, const QString& title);

/// Joins two LINEs at their intersection, keeping the clicked sides; the status text shown.
QString apply_corner(HostDocument& documents, HostPrompts& prompts, const dxf::EntityPtr& a, dxf::Vec2 click_a,
                     const dxf::EntityPtr& b, dxf::Vec2 click_b);
/// Cuts the corner of two LINEs by `distance` with a new line; the status text shown.
QString apply_chamfer(HostDocument& documents, HostPrompts& prompts, const dxf::EntityPtr& a, const dxf::EntityPtr& b,
                      double distance);
/// Rounds the corner of two LINEs with an arc of `radius` (the clicks only
/// chose the lines); the status text to show, empty when the locked-layer
/// gate refused and told so itself.
QString apply_fillet(HostDocument& documents, const dxf::EntityPtr& a, dxf::Vec2 click_a, const dxf::EntityPtr& b,
                     dxf::Vec2 click_b, double radius);

} // namespace pelmio
