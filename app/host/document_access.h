#pragma once
// The active drawing as the window's parts see it: its context and history,
// the layout on show, the layer new work goes to, and the lock gate every
// edit passes.
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "core/history/document_context.h"

namespace pelmio {

class DocumentAccess {
public:
    virtual ~DocumentAccess() = default;
    /// The active tab's context (never null while the window stands).
    virtual DocumentContext* context() const = 0;
    /// The active drawing, or null.
    virtual dxf::Document* document() const = 0;
    virtual bool in_paperspace() const = 0;
    /// The layout named `name` (the shown one when none), or null.
    virtual dxf::LayoutPtr layout_obj(const std::optional<std::string>& name) const = 0;
    /// Runs a command through the active history and refreshes; true when it
    /// ran (the lock gate may refuse it). A failing command is reported after `failure`.
    virtual bool run_tool_command(const CommandPtr& cmd,
                                  const QString& failure = QStringLiteral("作図できませんでした: ")) = 0;
    /// Brings the undo and redo buttons and the titles in line with the history.
    virtual void update_undo_redo_state() = 0;
    /// The draw-target layer; a layer gone from the drawing falls back to "0".
    virtual std::string draw_layer() = 0;
    /// The entities not on locked layers, in order; the others are reported.
    virtual std::vector<EntityPtr> lock_exclude(const std::vector<EntityPtr>& entities) = 0;
    /// Gathers the lock notices of one turn of the event loop into one message.
    virtual void lock_notice(int count, const std::vector<std::string>& layers, bool refused) = 0;
};

} // namespace pelmio
