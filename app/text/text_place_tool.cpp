/*
 * Shows the pending text as a ghost under the cursor and places a copy of it at each click. Moving
 * draws an outline that is measured once and then shifted to the cursor; pressing builds the
 * attributes and runs an add command. Both first bring the planned style in line with the drawing,
 * since undo or redo may have changed its style table. The pending record stays after a placement,
 * so the same text can be placed again and again.
 */
#include "app/text/text_place_tool.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/canvas/overlays.h"
#include "core/history/document_context.h"
#include "core/base/log.h"
#include "core/commands/add_commands.h"
#include "core/text/text_anchor.h"
#include "core/text/text_codes.h"

namespace pelmio {
namespace {

const QString PLACED_TAIL =
    QStringLiteral(" — 続けて配置 / 文字上で左ドラッグ: 移動・右ドラッグ: 複製 / 別ツールまたはEscで終了");

// For the ghost, a height of zero, infinity or NaN is replaced by 2.5; a negative one passes
// unchanged.
double usable_height(double h) { return std::isfinite(h) && h != 0.0 ? h : 2.5; }
double usable_rotation(double r) { return std::isfinite(r) ? r : 0.0; }

} // namespace

QString text_anchor_note(const TextPending& pending, bool mtext) {
    const std::string key = pending.anchor.toStdString();
    if (text_anchor::is_default(key, mtext)) return {};
    return QStringLiteral(" (基点: %1)").arg(QString::fromStdString(text_anchor::label(key, mtext)));
}

QPainterPath TextPlaceTool::ghost_path(dxf::Vec2 at) {
    QPainterPath path;
    DocumentContext* ctx = host_.document();
    dxf::Document* doc = ctx ? ctx->doc().get() : nullptr;
    if (!pending || !doc) return path;
    TextPending& p = *pending;
    // Must come before the ghost test, because a new plan discards the cached outline and the
    // measuring drawing.
    ensure_pending_text_font(doc, p);
    if (!p.ghost) {
        try {
            dxf::Document* measure = text_measure_doc(doc, p);
            const std::string typed = p.text.toStdString();
            const std::string stored = _mtext ? mtext_from_plain(typed) : text_from_plain(typed);
            p.ghost = text_anchor::ghost_outline(*measure, stored, usable_height(p.height), usable_rotation(p.rotation),
                                                 p.anchor.toStdString(), _mtext, p.style);
        } catch (const std::exception& e) {
            log_line("text", std::string("the text ghost could not be measured: ") + e.what());
            // An empty outline is stored so that a failed measurement is not repeated and logged
            // on every mouse move. The cross is still drawn.
            p.ghost = std::vector<dxf::Vec2>{};
        }
    }
    if (p.ghost->size() == 4) {
        const std::vector<dxf::Vec2>& c = *p.ghost;
        // The outline holds offsets from the anchor, so adding the cursor position is enough: a
        // corner at (10, 2) with the cursor at (100, 50) is drawn at (110, 52).
        path.moveTo(c[0].x + at.x, c[0].y + at.y);
        for (std::size_t i = 1; i < 4; ++i) path.lineTo(c[i].x + at.x, c[i].y + at.y);
        path.closeSubpath();
    }
    // The arms are six screen pixels long at any zoom: a pixel size of 0.5 gives 3 drawing units.
    // The lower limit keeps the cross from shrinking to a point when the pixel size is zero.
    const double r = 6.0 * std::max(host_.pixel_size(), 1e-12);
    path.moveTo(at.x - r, at.y);
    path.lineTo(at.x + r, at.y);
    path.moveTo(at.x, at.y - r);
    path.lineTo(at.x, at.y + r);
    return path;
}

bool TextPlaceTool::move(dxf::Vec2 at) {
    ToolPreview* preview = host_.preview();
    if (!pending || !preview || !host_.document()) return false;
    preview->show_path(ghost_path(at));
    return true;
}

void TextPlaceTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    dxf::Document* doc = ctx ? ctx->doc().get() : nullptr;
    if (!pending || !doc) return;
    TextPending& p = *pending;
    // The undo or redo may have come after the last mouse move, so the plan is checked again
    // before the style name is taken from it.
    ensure_pending_text_font(doc, p);
    const std::string typed = p.text.toStdString();
    const std::string stored = _mtext ? mtext_from_plain(typed) : text_from_plain(typed);
    const dxf::DxfAttribs style = text_style_attrib(doc, &p);
    std::optional<std::string> style_name;
    if (const auto it = style.find("style"); it != style.end())
        if (const auto* name = std::get_if<std::string>(&it->second)) style_name = *name;

    RecipeKeywords keywords;
    try {
        // MTEXT needs just the anchor and the point, while TEXT is also given a drawing to measure
        // in, which is the scratch one as long as its style is only planned.
        keywords.dxfattribs = _mtext ? text_anchor::mtext_attribs(p.anchor.toStdString(), at)
                                     : text_anchor::text_attribs(*text_measure_doc(doc, p), stored, p.height,
                                                                 p.rotation, p.anchor.toStdString(), at, style_name);
    } catch (const std::exception& e) {
        host_.show_status(QStringLiteral("テキストを配置できませんでした: ") + QString::fromUtf8(e.what()), 5000);
        return;
    }
    // These assignments come after the anchor attributes and replace entries of the same name.
    for (const auto& [key, value] : style) keywords.dxfattribs[key] = value;
    keywords.dxfattribs[_mtext ? "char_height" : "height"] = p.height;
    keywords.dxfattribs["rotation"] = p.rotation;
    keywords.dxfattribs["layer"] = p.layer.toStdString();
    auto command = std::make_shared<AddEntityDirectCommand>(doc, _mtext ? "add_mtext" : "add_text",
                                                            RecipeArgs{stored}, keywords);
    // The command receives the planned style along with the text. If it fails, the early return
    // keeps the plan for the next click.
    command->font_edit = p.font_edit;
    if (!host_.run_command(command, QStringLiteral("テキストを配置できませんでした: "))) return;
    // The planned style is in the drawing now: later texts use it as it is.
    p.font_edit.reset();
    // The scratch drawing served the plan just dropped. The style name, font choice and ghost
    // stay, so the next text reuses them, and the font can be planned again if an undo removes the
    // style.
    p.measure_doc.reset();
    host_.show_status((_mtext ? QStringLiteral("マルチテキストを配置しました") : QStringLiteral("テキストを配置しました")) +
                          text_anchor_note(p, _mtext) + PLACED_TAIL,
                      0);
}

} // namespace pelmio
