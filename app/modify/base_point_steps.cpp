/*
 * Handles the clicks that modify tools have in common, with the state between clicks held by the
 * host. While the point list is empty a click becomes the base; later clicks are measured against
 * it until the list is cleared.
 */
#include "app/modify/base_point_steps.h"

#include <cmath>

#include "app/canvas/overlays.h"
#include "app/tools/host_canvas.h"
#include "app/tools/host_document.h"
#include "app/tools/host_picking.h"
#include "app/tools/host_prompts.h"
#include "app/tools/tool_clicks.h"
#include "core/history/document_context.h"

namespace pelmio {
namespace {

/// Shifts smaller than this in both directions are no shift at all.
constexpr double BASE_SAME_POINT = 1e-9;

} // namespace

bool pick_when_empty(HostDocument& documents, HostPicking& picking, HostPrompts& prompts, dxf::Vec2 at,
                     const QString& picked, const QString& missed) {
    // Callers need a document context, as its selection is read directly.
    const DocumentContext* ctx = documents.document();
    picking.prune_selection();
    if (!ctx->selected_entities.empty()) return false;
    picking.select_at(at);
    // The selection itself tells whether the pick hit something.
    prompts.show_status(ctx->selected_entities.empty() ? missed : picked);
    return true;
}

std::optional<dxf::Vec2> shift_from_base(HostDocument& documents, HostCanvas& canvas, HostPrompts& prompts,
                                         dxf::Vec2 at, const QString& base_prompt, const QString& same_point) {
    std::vector<dxf::Vec3>& points = documents.tool_points();
    if (points.empty()) {
        points.assign(1, dxf::Vec3{at.x, at.y, 0.0});
        canvas.set_ortho_anchor(at);
        prompts.show_status(base_prompt.arg(number_text(at.x) + QLatin1Char(',') + number_text(at.y)));
        return std::nullopt;
    }
    // The base stays stored, so base (100, 50) and a click at (130, 50) give (30, 0), and a
    // rejected click can simply be repeated.
    const double dx = at.x - points.front().x, dy = at.y - points.front().y;
    // Both directions must be tiny; a purely horizontal or vertical shift is valid.
    if (std::abs(dx) < BASE_SAME_POINT && std::abs(dy) < BASE_SAME_POINT) {
        prompts.show_status(same_point);
        return std::nullopt;
    }
    return dxf::Vec2{dx, dy};
}

void clear_tool_state(HostDocument& documents, HostCanvas& canvas) {
    documents.tool_points().clear();
    canvas.set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = canvas.preview()) preview->clear();
}

} // namespace pelmio
