#pragma once
// The tool's role of talking with the user: the status bar, the number box
// beside the cursor, the dialogs a tool asks its values in, and the
// measuring result panel.
#include <QString>

#include <optional>

#include "app/tools/tool_mode.h"
#include "app/tools/tool_values.h"
#include "dxf/math/vec.h"

class QDialog;
class QWidget;

namespace pelmio {

class HostPrompts {
public:
    virtual ~HostPrompts() = default;

    /// Shows `text` in the status bar; 0 keeps it until the next message.
    virtual void show_status(const QString& text, int timeout_ms = 0) = 0;
    /// The status bar's present text.
    virtual QString status_text() = 0;
    /// Reads out distance, angle and deltas from `base` to `cursor` (marking
    /// the orthogonal lock), between `label` and `tail`.
    virtual void show_vector_status(const QString& label, dxf::Vec2 base, dxf::Vec2 cursor, const QString& tail) = 0;
    /// Opens the number box beside the cursor for the value of the next point.
    virtual void prompt_number() = 0;

    /// The parent of the dialogs a tool opens.
    virtual QWidget* dialog_parent() = 0;
    /// Runs a dialog of a tool modally (tests answer it instead); its result code.
    virtual int exec_dialog(QDialog& dialog) = 0;
    /// Asks a question with Yes and No over the window (No by default, closing it is No); true for Yes.
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    /// The regular polygon's side count and kind, asked in a dialog; nothing when cancelled.
    virtual std::optional<PolygonParams> ask_polygon_params() = 0;
    /// The hatch's short question, asked only where its settings panel cannot
    /// be shown: a pattern of three and a scale, starting from `last`; nothing when cancelled.
    virtual std::optional<HatchParams> ask_hatch_params(const HatchParams& last) = 0;
    /// Asks the angle of ROTATE or the factor of SCALE in its dialog; none when cancelled.
    virtual std::optional<double> ask_transform_value(ToolMode mode) = 0;
    /// Floating tool windows can be built and shown.
    virtual bool tool_windows_available() { return true; }
    /// Fills the measuring result panel and shows it beside the canvas.
    virtual void show_measure_result(const QString& title, const QString& text, const QString& detail) {
        (void)title, (void)text, (void)detail;
    }
};

} // namespace pelmio
