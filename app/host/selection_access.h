#pragma once
// The active drawing's selection and its marks on the canvas.
#include <QString>

#include <optional>
#include <vector>

#include "app/canvas/canvas_interfaces.h"
#include "core/history/document_context.h"

namespace pelmio {

class SelectionAccess {
public:
    virtual ~SelectionAccess() = default;
    /// Keeps, in order, only the selected entities still in the drawing.
    virtual void prune_dead_selection() = 0;
    /// Prunes, then highlights the selection, shows its grips where the tool
    /// wants them and refreshes the properties panel.
    virtual void show_selection_visuals() = 0;
    /// Clears highlight and grips; the selection itself stays.
    virtual void clear_selection_visuals() = 0;
    /// Replaces the selection and shows `message` until the next one.
    virtual void set_selection(const std::vector<EntityPtr>& entities, const QString& message) = 0;
    /// Empties the selection and says so.
    virtual void clear_selection() = 0;
    /// The union of the selection's pick boxes, or none.
    virtual std::optional<WorldBox> selection_bbox() = 0;
    /// The drawn extents of `entities` (default the selection), or none.
    virtual std::optional<WorldBox> selection_true_bbox(std::optional<std::vector<EntityPtr>> entities = std::nullopt) = 0;
};

} // namespace pelmio
