#pragma once
// The steps the modify tools share, each seeing only the roles of the tool
// host it uses: picking first while nothing is selected, the shift from a
// base point, and clearing a finished step.
#include <QString>

#include <optional>

#include "dxf/math/vec.h"

namespace pelmio {

class HostCanvas;
class HostDocument;
class HostPicking;
class HostPrompts;

/// The first step of the tools that work on a selection: with nothing
/// selected the click picks and shows `picked` or `missed`; true then, as the
/// click is used up.
bool pick_when_empty(HostDocument& documents, HostPicking& picking, HostPrompts& prompts, dxf::Vec2 at,
                     const QString& picked, const QString& missed);

/// The shift from the base point to the click at `at`. The first click is the
/// base (kept as the tool's one point and as the ortho anchor, `base_prompt`
/// shown with "%1" the point) and a click on the base shows `same_point`;
/// nothing in those two cases.
std::optional<dxf::Vec2> shift_from_base(HostDocument& documents, HostCanvas& canvas, HostPrompts& prompts,
                                         dxf::Vec2 at, const QString& base_prompt, const QString& same_point);

/// Clears the tool's points, the ortho anchor and the preview.
void clear_tool_state(HostDocument& documents, HostCanvas& canvas);

} // namespace pelmio
