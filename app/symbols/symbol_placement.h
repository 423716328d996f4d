#pragma once
// The window's side of placing library symbols and registered figures: an
// insert request of the symbol panel becomes a block definition in the
// drawing (outside the undo history) and a pending placement of the
// BLOCK_INSERT tool; changes of angle, scale and display mode made in the
// panel while placing follow at once. Also the drawing's placement context
// (coordinate basis and unit) the panel and the scale read.
#include <QVariantMap>

#include <functional>

#include "app/symbols/symbol_library_panel.h"

namespace pelmio {

class BlockInsertTool;
class DimensionSettingsController;
class DocumentAccess;
class StatusSink;
class ToolRegistry;
class ToolSwitch;

class SymbolPlacement {
public:
    SymbolPlacement(DocumentAccess& documents, ToolSwitch& tools, StatusSink& status, const ToolRegistry& registry,
                    DimensionSettingsController& dims);

    /// The panel whose figures the requests name; null before the docks exist.
    std::function<SymbolLibraryPanel*()> panel;
    /// Gives the keyboard focus back to the canvas.
    std::function<void()> focus_canvas;

    /// The placement context of the active drawing (defaults without one).
    PlacementContext placement_context();
    /// A request of the panel: prepares the block and records the placement;
    /// `live` follows a change of the running placement (count and ghost kept).
    void on_symbol_insert_requested(const QVariantMap& request, bool live = false);
    /// A change of angle, scale or mode of the item being placed.
    void on_symbol_placement_changed(const QVariantMap& request);
    /// Escape in the panel: a library placement ends.
    void cancel_symbol_placement();
    /// The BLOCK_INSERT tool object.
    BlockInsertTool* tool() const;

private:
    DocumentAccess& documents_;
    ToolSwitch& tools_;
    StatusSink& status_;
    const ToolRegistry& registry_;
    DimensionSettingsController& dims_;
};

} // namespace pelmio
