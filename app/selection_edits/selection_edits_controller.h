#pragma once
// The modify commands that act on the selection at once, without clicks on
// the canvas: divide one entity into equal lengths (points or pieces), clean
// up duplicated and collinear line work, explode references, polylines and
// dimensions into their parts, and join touching pieces into polylines. Each
// is one undo step; every refusal and cancel leaves the drawing unchanged
// and says so in the status bar.
#include <QString>

#include <optional>

#include "app/selection_edits/selection_edit_dialogs.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class PickAccess;
class SceneAccess;
class SelectionAccess;
class StatusSink;

class SelectionEditsController {
public:
    SelectionEditsController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene,
                             PickAccess& picking, StatusSink& status, DialogHost& dialogs);
    /// Registers the operations its menu entries, keys and aliases run.
    void register_commands(CommandTable& table);

    /// Divides the one selected line, arc, circle or polyline; with `parts`
    /// no dialog is shown and `split` chooses pieces over points.
    void apply_divide(std::optional<double> parts = std::nullopt, bool split = false);
    /// Cleans up the selection or the whole drawing after a confirmation;
    /// given `options` skip the settings dialog.
    void apply_overkill(std::optional<OverkillOptions> options = std::nullopt);
    /// Explodes the selected block references, polylines and dimensions.
    void apply_explode();
    /// Joins the selected lines, arcs and open polylines whose ends touch.
    void apply_join();

    /// The last number of parts and whether the last divide split.
    std::pair<int, bool> divide_last() const { return divide_last_; }
    /// The last clean-up options; none before the first run.
    const std::optional<OverkillOptions>& overkill_last() const { return overkill_last_; }

private:
    DocumentAccess& documents_;
    SelectionAccess& selection_;
    SceneAccess& scene_;
    PickAccess& picking_;
    StatusSink& status_;
    DialogHost& dialogs_;
    std::pair<int, bool> divide_last_{2, false};
    std::optional<OverkillOptions> overkill_last_;
};

} // namespace pelmio
