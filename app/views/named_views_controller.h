#pragma once
// Named views and the view history of the window. Going to a named view
// changes only the canvas and is remembered in the view history, so zoom
// previous comes back; storing, renaming and deleting a named view are each
// one undoable change of the drawing's VIEW table. The history itself lives
// in each document (DocumentContext::view_history) and goes with its tab.
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

#include "app/views/named_items_dialog.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class SceneAccess;
class StatusSink;

class NamedViewsController {
public:
    NamedViewsController(DocumentAccess& documents, SceneAccess& scene, StatusSink& status, DialogHost& dialogs);
    /// Registers the operations its menu entries, buttons and aliases run.
    void register_commands(CommandTable& table);

    /// The view history keeps this many earlier views per document.
    static constexpr std::size_t VIEW_HISTORY_MAX = 20;
    /// Pushes the canvas's current view onto the active document's history.
    void push_view_history();
    /// Shift+Home: back to the newest earlier view.
    void zoom_previous();
    /// (centre x, centre y, width, height) of the visible area in world coordinates.
    struct ViewRect {
        double cx = 0.0, cy = 0.0, width = 0.0, height = 0.0;
    };
    std::optional<ViewRect> current_view_rect() const;
    /// Shows the area whole, centred, Y up; false (nothing changed) when it cannot be shown.
    bool apply_view_rect(double cx, double cy, double width, double height);

    /// The list dialog of the drawing's named views.
    void named_views_dialog();
    /// Shows the view's area, remembering the view left; false, with the status text, when it cannot.
    bool named_view_goto(const QString& name);
    /// Stores the visible area under `name` (asked for when not given); true when stored.
    bool named_view_add(std::optional<QString> name = std::nullopt);
    bool named_view_rename(const QString& name, std::optional<QString> new_name = std::nullopt);
    bool named_view_delete(const QString& name);

private:
    /// False, with the status text, without a drawing or in a paper layout.
    bool _named_view_ready(const QString& label);
    std::vector<NamedItemsDialog::Row> _named_view_rows();

    DocumentAccess& documents_;
    SceneAccess& scene_;
    StatusSink& status_;
    DialogHost& dialogs_;
};

} // namespace pelmio
