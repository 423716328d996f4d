#pragma once
// The batch text-size change of the window: it counts the model space's
// TEXT, MTEXT and dimension values, asks through TextSizeBatchDialog what to
// change and how, and sets the new heights as one undo step. Texts in blocks
// and in paper-space layouts stay as they are.
#include <optional>

#include "app/text/text_size_batch_dialog.h"
#include "dxf/model/entity.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DimensionSettingsController;
class DocumentAccess;
class StatusSink;
class TempHideController;

class TextSizeBatchController {
public:
    /// `dims` gives the symbol scale and unit; `temp_hide` says what of the texts is hidden.
    TextSizeBatchController(DocumentAccess& documents, StatusSink& status, DialogHost& dialogs,
                            DimensionSettingsController& dims, TempHideController& temp_hide);
    /// Registers the menu, canvas-menu and TEXTSIZE / TS operation.
    void register_commands(CommandTable& table);

    /// The menu action: gathers the statistics, opens the dialog, applies it.
    void batch_text_size();
    /// Sets the heights the parameters ask for as one command; the number of
    /// texts changed (0 without a drawing, without a text to change, or when
    /// the locked-layer gate left none).
    int apply_text_size(const TextSizeParams& params);

    /// The height a text is drawn at: a TEXT's height, an MTEXT's character
    /// height, a dimension's largest picture text, else its dimtxt × its
    /// dimension scale; none for anything else or when unreadable.
    static std::optional<double> text_height_of(const dxf::EntityPtr& entity);


private:
    /// What one application built and what of it ran.
    struct Applied {
        int built = 0;
        int changed = 0;
    };
    Applied apply(const TextSizeParams& params);

    DocumentAccess& documents_;
    StatusSink& status_;
    DialogHost& dialogs_;
    DimensionSettingsController& dims_;
    TempHideController& temp_hide_;
};

} // namespace pelmio
