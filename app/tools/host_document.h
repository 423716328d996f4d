#pragma once
// The tool's role of the active document: its context, history and layers.
// A tool adds, edits and reports through it; the layer-off, layer-current
// and centre-line tools also reach the layer panel here.
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "core/history/command.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/annotate/scale_hint/scale_hint.h"

namespace pelmio {

class DocumentContext;

/// A layer the layer-off tool hid: its name as the layer panel spells it, the
/// warning when it is the draw target (else empty) and how to take it back.
struct HiddenLayer {
    std::string name;
    QString note;
    QString undo_hint;
};

class HostDocument {
public:
    virtual ~HostDocument() = default;

    /// The active document; null while none is open.
    virtual DocumentContext* document() = 0;
    /// The unfinished points of the active tool, kept with the active document.
    virtual std::vector<dxf::Vec3>& tool_points() = 0;
    /// Runs `command` on the active document's history; false, with
    /// `failure` and the reason in the status bar, when it fails.
    virtual bool run_command(const CommandPtr& command, const QString& failure) = 0;
    /// Runs `command` on the active history with the lock notice bound, then
    /// refreshes. True when the history took it, false when the locked-layer
    /// gate refused it. Throws what the command threw (it has undone itself).
    virtual bool run_edit(const CommandPtr& command) = 0;
    /// Brings the canvas, the panels and the undo buttons up to date after a
    /// step the tool ran on the history itself.
    virtual void refresh() = 0;
    /// The layer new shapes go on: the current layer, or "0" once it is gone.
    virtual std::string draw_layer() = 0;
    /// The paper space is shown, where nothing is drawn or edited.
    virtual bool in_paper_space() = 0;
    /// Tells the user of entities left out for their locked layers; `refused`
    /// when nothing else was done.
    virtual void tell_locked(const std::vector<dxf::EntityPtr>& left_out, bool refused) = 0;

    /// Makes `layer` the draw target, its outcome in the status bar; false
    /// for a missing or frozen layer.
    virtual bool make_layer_current(const std::string& layer) = 0;
    /// Hides `layer`, remembered so that it can be shown again.
    virtual HiddenLayer hide_layer(const std::string& layer) = 0;
    /// Whether the layer panel shows `layer`; true while it restricts nothing.
    virtual bool layer_shown(const std::string& layer) {
        (void)layer;
        return true;
    }
    /// Gives the layer panel rows for the table layers it does not list yet.
    virtual void list_new_layers() {}

    /// The drawing's scale denominator (100 for 1:100): the set or stored one, else the one
    /// its texts' heights suggest; none when neither is found.
    virtual std::optional<double> scale_denominator() { return std::nullopt; }
    /// The unit of the active drawing when its header names one other than
    /// millimetres (as the symbol placement takes it); none for millimetres,
    /// an unknown unit or no drawing.
    virtual std::optional<scale_hint::DrawingUnit> symbol_drawing_unit() { return std::nullopt; }
};

} // namespace pelmio
