/*
 * Turns a dimension request into one command on the current document's history. Style and layer
 * are ensured first, the settings and the request's own values are merged next, and the scene is
 * refreshed once the command has run. An exception becomes a status message and a null result; a
 * missing document gives null without a message.
 */
#include "app/dimensions/dim_place.h"

#include "app/dimensions/dimension_settings_controller.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/commands/add_commands.h"

namespace pelmio {

std::shared_ptr<AddDimensionCommand> DimensionSettingsController::place_dimension(const DimRequest& request,
                                                                   const QString& error_prefix) {
    DocumentContext* ctx = documents_.context();
    if (!ctx || !ctx->doc()) return nullptr;
    try {
        const std::string style = ensure_dim_style();
        const std::string layer = ensure_dim_layer();
        const DimStyleSettings& s = dim_style_settings_;
        RecipeKeywords keywords;
        keywords.dxfattribs["layer"] = layer;
        keywords.options = request.geometry;
        keywords.options["dimstyle"] = style;
        dxf::DimOverrideMap values = {{"dimtxt", s.text_height}, {"dimasz", s.arrow_size}};
        if (request.measured) {
            keywords.options["text"] = (request.text_prefix + dim_value_text(*request.measured)).toStdString();
            values["dimdec"] = static_cast<std::int64_t>(s.precision);
            values["dimlfac"] = s.scale_factor;
        }
        // The settings go unchanged to the style attributes, while this copy also takes the
        // request's own entries, which win. With a text height of 2.5 in the settings and an own
        // dimtxt of 5, the override is 5 and the style attribute stays 2.5.
        dxf::DimOverrideMap overrides = values;
        for (const auto& [name, value] : request.own_override) overrides[name] = value;
        auto cmd = std::make_shared<AddDimensionCommand>(ctx->doc().get(), request.kind, RecipeArgs{}, keywords, style,
                                                         AddDimensionCommand::StyleAttribs(values.begin(), values.end()),
                                                         overrides);
        // Set before execute so that a lock met while the command runs can be reported. The
        // callback keeps `this`, so the controller must still exist whenever the history calls it.
        ctx->cmd_history.lock_notice = [this](int count, const std::vector<std::string>& layers, bool refused) {
            documents_.lock_notice(count, layers, refused);
        };
        ctx->cmd_history.execute(cmd);
        scene_.refresh();
        return cmd;
    } catch (const UserError& e) {  // boundary: the refusal is the status text
        status_.show_status(error_prefix + QString::fromUtf8(e.what()), request.error_ms);
    } catch (const std::exception& e) {
        log_line("dimensions", "a " + request.kind + " could not be written: " + e.what());
        status_.show_status(error_prefix + QStringLiteral("寸法を作図できませんでした。点の位置を確かめてください。"),
                            request.error_ms);
    }
    documents_.update_undo_redo_state();
    return nullptr;
}

} // namespace pelmio
