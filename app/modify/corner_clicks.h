#pragma once
// The steps the two-line tools (corner, chamfer, fillet) share: gathering the
// two LINEs with their clicks, the distance dialog, and running one edit
// through the history.
#include <QString>

#include <optional>

#include "app/tool_progress.h"
#include "core/command.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

class MainWindow;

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

/// One click of a two-line tool: empties the selection and picks at (x, y).
/// The first LINE is held in `first` and `first_click`; the second hands
/// both over and forgets the first. Nothing while the tool waits or refuses.
std::optional<TwoLines> take_two_lines(MainWindow& w, double x, double y, std::optional<LinePick>& first,
                                       std::optional<dxf::Vec2>& first_click, const TwoLineTexts& texts);

/// The distance dialog without the both-sides check, proposing 100 every time.
std::optional<double> ask_line_distance(MainWindow& w, const QString& title);

/// Runs one edit through the active document's history with the lock notice
/// bound, then refreshes. True when the history took it; false when the
/// locked-layer gate refused it. Throws what the edit threw (it is undone).
bool run_line_edit(MainWindow& w, const CommandPtr& cmd);

} // namespace pelmio
