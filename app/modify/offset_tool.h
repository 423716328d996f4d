#pragma once
// The offset tool as an object.
#include <optional>

#include "app/tools/tool.h"

namespace pelmio {

/// OFFSET: picks (and asks the distance) while nothing is selected; else the
/// side point, or the distance dialog while none was given. Entered with a
/// selection it asks the distance at once and, on both sides, offsets then. A
/// right click on an entity picks it at the last distance.
class OffsetTool final : public Tool {
public:
    /// Reads the stored both-sides switch.
    explicit OffsetTool(ToolHost& host);
    void start() override;
    void press(dxf::Vec2 at) override;
    void cancel() override { ready_ = false; }
    void entered() override;
    bool right_pick(dxf::Vec2 at) override;

    /// Whether offsets are made on both sides at once (no side click).
    bool both_sides() const { return both_; }
    /// Stores the switch in the settings and says so; the menu's check is the caller's.
    void set_both_sides(bool on);
    /// A distance was given for the selection: the next click is the side.
    bool ready() const { return ready_; }
    /// The last distance given; 0 before the first.
    double distance() const { return dist_; }

private:
    /// The distance dialog (start value the last distance, 100 the first
    /// time); accepted: the distance and the both-sides choice are stored.
    bool ask_distance();
    /// Offsets the selection towards `side`, or on both sides without one, as
    /// one batch "Offset"; clears the points and the selection.
    void execute(std::optional<dxf::Vec2> side);

    double dist_ = 0.0;
    bool both_ = false;
    bool ready_ = false;
    /// Entered with a selection and both sides: the offset waits for the entry to be shown.
    bool offset_on_entry_ = false;
};

/// The both-sides switch as stored in the settings.
bool stored_offset_both_sides();

} // namespace pelmio
