#pragma once
// The centre-line tool: a click on a circle, arc, ellipse or closed polyline
// draws its centre lines; a click on one line and then another draws the mid
// line between them (the axis of a wall). The lines go on their own dash-dot
// layer with a linetype scale that reads in paper millimetres; the lines of
// one shape are one undo step.
#include <QString>

#include <string>
#include <vector>

#include "app/tools/tool.h"
#include "dxf/model/entity.h"
#include "modules/annotate/centerline/centerline.h"

namespace pelmio {

class CenterlineTool final : public Tool {
public:
    using Tool::Tool;
    void start() override { entries_ += 1; }
    void press(dxf::Vec2 at) override;
    void cancel() override { first_.reset(); }
    /// How often the tool has been entered: a refused entry leaves it as it was.
    int entries() const { return entries_; }

    /// Draws the centre lines of `entity`; the number of lines added.
    int apply_entity(const dxf::EntityPtr& entity, bool quiet = false);
    /// Draws the mid line of two LINEs; the number of lines added (0 or 1).
    int pair(const dxf::EntityPtr& a, const dxf::EntityPtr& b, bool quiet = false);
    /// Adds the segments longer than 1e-09 as centre lines, as one undo step.
    int add_centerlines(const std::vector<centerline::Segment>& segments, const QString& label, bool quiet = false);
    /// The note that the lines' layer is frozen or hidden; empty when it shows.
    QString hidden_note(const std::string& layer);
    /// Draws the centre lines of the selection, as the tool's menu entry does
    /// on entering; a single selected line becomes the first line.
    void apply_selection();
    /// The first line of a mid line, null while none is waiting.
    const dxf::EntityPtr& first() const { return first_; }

private:
    dxf::EntityPtr first_;
    int entries_ = 0;
};

/// Enters the centre-line tool and draws the selection's centre lines first.
void start_centerline_tool(HostDocument& documents, HostFeatures& features, CenterlineTool& tool);

} // namespace pelmio
