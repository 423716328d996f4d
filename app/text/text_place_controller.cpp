/*
 * Runs the start of the text tools: it asks for the text in a dialog, turns the answers into a
 * pending record, switches the tool and hands the record over. The drawing may be absent at first,
 * so defaults fill in for its layer, style and scale, and a chosen font may be planned only after
 * the switch. The order of dialog, switch, handover and font plan matters, because the tool's
 * record does not survive a change of drawing.
 */
#include "app/text/text_place_controller.h"

#include "app/command_table/command_table.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/text/text_input_dialog.h"
#include "app/text/text_pending.h"
#include "app/text/text_place_tool.h"
#include "core/text/text_anchor.h"
#include "core/text/text_style_edits.h"

namespace pelmio {

TextPlaceController::TextPlaceController(DocumentAccess& documents, ToolSwitch& tools, StatusSink& status,
                                         DialogHost& dialogs, const ToolRegistry& registry,
                                         DimensionSettingsController& dims)
    : documents_(documents), tools_(tools), status_(status), dialogs_(dialogs), registry_(registry), dims_(dims) {}

void TextPlaceController::register_commands(CommandTable& table) {
    // The commands capture this controller, so it must still exist whenever the table runs them.
    table.add_run(CommandId::start_text_tool, [this] { start_text_tool(false); });
    table.add_run(CommandId::start_mtext_tool, [this] { start_text_tool(true); });
}

// The result is null when the registry has no tool for the mode or holds one of another type;
// callers must check it.
TextPlaceTool* TextPlaceController::tool(bool mtext) const {
    return dynamic_cast<TextPlaceTool*>(registry_.find(mtext ? ToolMode::MTEXT : ToolMode::TEXT));
}

void TextPlaceController::start_text_tool(bool mtext) {
    dxf::Document* doc = documents_.document();
    const std::optional<std::string> draw_style = text_draw_style(doc);
    const std::string layer = doc ? documents_.draw_layer() : std::string("0");
    TextInputDialog dialog(mtext, dialogs_.dialog_parent(),
                           QString::fromStdString(layer.empty() ? std::string("0") : layer), doc,
                           QString::fromStdString(draw_style.value_or(std::string(text_style::STANDARD))),
                           doc ? dims_.symbol_scale_hint().value_or(1.0) : 1.0, font_choices);
    const int answer = dialogs_.exec_dialog(dialog);
    // Only a truly empty text counts as no answer; one made of spaces goes on to placement.
    if (answer != QDialog::Accepted || dialog.text().isEmpty()) {
        tools_.sync_tool_buttons();
        return;
    }
    TextPending pending;
    pending.text = dialog.text();
    pending.height = dialog.height();
    pending.rotation = dialog.rotation();
    pending.layer = dialog.layer();
    pending.anchor = QString::fromStdString(text_anchor::normalize(dialog.anchor().toStdString(), mtext));
    pending.font_choice = dialog.appearance->chosen_font();
    // Planning is skipped only when the font is kept and there is no drawing; the style then stays
    // unset. A plan yields the style name and, when a new style is needed, the edit that makes it.
    if (!dialog.appearance->keeps_font() || doc) {
        auto [name, edit] = dialog.appearance->plan();
        pending.style = name;
        pending.font_edit = std::move(edit);
    }
    TextPlaceTool* place = tool(mtext);
    // Checked before the switch, so a missing tool object leaves the running tool as it is.
    if (!place) return;
    // The switch may make a new drawing, and a change of drawing ends the
    // tool's text: it is handed over once the tool runs.
    if (!tools_.set_tool(mtext ? ToolMode::MTEXT : ToolMode::TEXT)) return;
    place->pending = std::move(pending);
    // The local record has been moved from, so everything below works on the tool's own copy.
    TextPending& p = *place->pending;
    // Without a drawing the font could not be planned in the dialog: the
    // drawing the tool switch made is the one the style is planned against.
    if (p.font_choice && !p.font_edit && documents_.document()) {
        auto [name, edit] = text_style::font_plan(*documents_.document(), *p.font_choice);
        p.style = std::move(name);
        p.font_edit = std::move(edit);
    }
    status_.show_status((mtext ? QStringLiteral("複数行の文字を置く位置をクリック")
                               : QStringLiteral("テキスト配置点をクリック")) +
                            text_anchor_note(p, mtext) + text_style_note(&p),
                        0);
}

} // namespace pelmio
