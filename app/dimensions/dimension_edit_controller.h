#pragma once
// Editing existing dimensions from the window: a new value typed for one
// dimension, after which the drawing follows (a double click on it, the Edit
// menu or DIMDRIVE/DD); and the structural axes drawn from what the drawing
// shows of them (the dimension menu or AXISGEN/GRID).
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/services/axis_grid.h"
#include "dxf/model/entity.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class SelectionAccess;
class StatusSink;

class DimensionEditController {
public:
    DimensionEditController(DocumentAccess& documents, SelectionAccess& selection, StatusSink& status,
                            DialogHost& dialogs);

    /// Registers the dimension edit in the window's command table.
    void register_commands(CommandTable& table);

    /// The first selected DIMENSION is edited; without one a box says how to pick it.
    void edit_selected_dimension();
    /// Asks for a new value of `dimension` and lets the drawing follow it.
    void edit_dimension_entity(const dxf::EntityPtr& dimension);
    /// Detects the axes (relaxed) and draws them as one undoable step.
    void generate_axis_grid();

private:
    std::optional<double> ask_value(double initial);

    DocumentAccess& documents_;
    SelectionAccess& selection_;
    StatusSink& status_;
    DialogHost& dialogs_;
};

/// The status line after the axes were drawn.
QString axis_grid_summary(const AxisGridResult& result);

/// The status line after a dimension-driven edit.
QString dimension_edit_summary(int axes_moved, double max_shift, const std::string& absorber,
                               const std::vector<std::string>& inconsistent);

} // namespace pelmio
