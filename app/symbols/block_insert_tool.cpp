/*
 * Stamps the block held in `pending` at each clicked point. The caller fills `pending` before the
 * tool is activated; moving the mouse reads it to draw the ghost, and a press turns it into one
 * command for the host to run. It stays set after a placement, so further clicks repeat the block
 * and raise its count. Without it there is no ghost, and a press only shows a hint and opens the
 * library.
 */
#include "app/symbols/block_insert_tool.h"

#include <cmath>
#include <exception>

#include "app/canvas/overlays.h"
#include "core/base/log.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/history/batch_command.h"
#include "core/history/document_context.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/factories.h"
#include "dxf/geometry/explode.h"
#include "dxf/math/angles.h"
#include "modules/edit/explode_parts/explode_parts.h"

namespace pelmio {
namespace sl = symbol_library;

namespace {

/// The definition's attribute definitions among the exploded parts become
/// texts: the default value, or the tag when there is none, as the
/// definition shows itself; hidden ones are left out. Left as they are they
/// would stand in the model space as fields waiting for a value that no
/// insertion will ever give.
std::vector<dxf::EntityPtr> attributes_as_texts(std::vector<dxf::EntityPtr> parts) {
    std::vector<dxf::EntityPtr> out;
    out.reserve(parts.size());
    for (dxf::EntityPtr& part : parts) {
        if (part->dxftype() != "ATTDEF") {
            out.push_back(std::move(part));
            continue;
        }
        // Bit 1 of the DXF attribute flags means invisible, so flags of 1 or 5 drop the part while
        // 4 keeps it.
        if ((part->get_int(dxf::keys::attdef.FLAGS, 0) & 1) != 0) continue;
        dxf::EntityPtr text = dxf::attrib_to_text(*part);
        if (part->get_text(dxf::keys::attdef.TEXT).empty())
            text->set("text", std::string(part->get_text(dxf::keys::attdef.TAG)));
        out.push_back(std::move(text));
    }
    return out;
}

} // namespace

QPainterPath BlockInsertTool::ghost_path(dxf::Vec2 at) {
    QPainterPath path;
    if (!pending) return path;
    BlockPending& p = *pending;
    // The outline is worked out once per pending block and then reused for each mouse move. A
    // failure stores an empty outline, so it is neither retried nor logged again with the next
    // move.
    if (!p.preview) {
        DocumentContext* ctx = host_.document();
        try {
            p.preview = ctx ? sl::block_polylines(*ctx->doc(), p.name) : sl::Polylines{};
        } catch (const std::exception& e) {
            log_line("symbols", std::string("block outline: ") + e.what());
            p.preview = sl::Polylines{};
        }
    }
    // With no outline to draw, a square of 2 by 2 drawing units centred on the point still shows
    // where the block would go.
    if (p.preview->empty()) {
        path.addRect(at.x - 1, at.y - 1, 2, 2);
        return path;
    }
    const double a = p.angle * dxf::DEG;
    const double c = std::cos(a), s = std::sin(a);
    // Scales first, then rotates, then moves; with unequal scales another order would skew the
    // shape. For v (1,0), scales 2 and 1, angle 90 and a point at (10,5), x becomes 2 and the
    // result is (10,7).
    const auto place = [&](const dxf::Vec2& v) {
        const double x = v.x * p.scale.first, y = v.y * p.scale.second;
        return QPointF(at.x + x * c - y * s, at.y + x * s + y * c);
    };
    for (const sl::Polyline& line : *p.preview) {
        // A line needs two points; a shorter one has no segment to draw, and skipping it keeps
        // front() from being called on an empty one.
        if (line.size() < 2) continue;
        path.moveTo(place(line.front()));
        for (std::size_t i = 1; i < line.size(); ++i) path.lineTo(place(line[i]));
    }
    return path;
}

bool BlockInsertTool::show_ghost(dxf::Vec2 at) {
    ToolPreview* preview = host_.preview();
    if (!pending || !preview) return false;
    pending->ghost_pos = at;
    preview->show_path(ghost_path(at));
    return true;
}

bool BlockInsertTool::move(dxf::Vec2 at) { return show_ghost(at); }

void BlockInsertTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!pending) {
        host_.show_status(QStringLiteral(
            "[図形・ブロック配置] 図形ライブラリで記号を選んで [配置] (図面内のブロックは ブロック ブラウザ) — 選ぶまで図面をクリックしても置けません | Esc: 終了"));
        if (open_library) open_library();
        return;
    }
    if (!ctx) return;
    BlockPending& p = *pending;
    // Read again at each press, so a change of the drawing layer between two clicks applies to the
    // next placement.
    if (p.follow_layer) p.layer = host_.draw_layer();
    dxf::Document* doc = ctx->doc().get();
    // Both branches use the same attributes, so exploded parts come out with the position, scale
    // and rotation that an insertion would have.
    dxf::DxfAttribs attribs;
    attribs["layer"] = p.layer.empty() ? std::string("0") : p.layer;
    attribs["xscale"] = p.scale.first;
    attribs["yscale"] = p.scale.second;
    attribs["rotation"] = p.angle;
    // Copied before the command runs: running it may clear `pending`, and `p` refers into it.
    const QString shown = p.label.value_or(QString::fromStdString(p.name));
    CommandPtr command;
    if (p.explode) {
        std::vector<dxf::EntityPtr> parts;
        try {
            // The parts of an insertion made only to read them: it leaves the
            // drawing before anything else can see it.
            dxf::BlockLayout& msp = doc->modelspace();
            const dxf::EntityPtr temp = dxf::add_blockref(msp, p.name, dxf::Vec3{at.x, at.y, 0.0}, attribs);
            // The inner handler removes the temporary insertion when exploding throws, then passes
            // the exception on to the outer one, which tells the user. On either path the
            // insertion is gone before the command is built.
            try {
                parts = attributes_as_texts(explode_parts::block_ref_parts(*temp));
            } catch (...) {
                msp.delete_entity(temp);
                throw;
            }
            msp.delete_entity(temp);
        } catch (const std::exception& e) {
            host_.show_status(QStringLiteral("ブロックを分解できませんでした: ") + QString::fromUtf8(e.what()), 5000);
            return;
        }
        // Also reached when the block holds nothing but hidden attribute definitions, as those
        // have been dropped by now.
        if (parts.empty()) {
            host_.show_status(QStringLiteral("ブロック '%1' は空です").arg(QString::fromStdString(p.name)), 3000);
            return;
        }
        // One batch per click, so all parts of the block are added as a single command.
        CommandList adds;
        for (const dxf::EntityPtr& part : parts) adds.push_back(std::make_shared<AddEntityCopyCommand>(doc, part));
        command = std::make_shared<BatchCommand>(std::move(adds), "Insert exploded " + p.name);
    } else {
        RecipeKeywords keywords;
        keywords.dxfattribs = attribs;
        command = std::make_shared<AddEntityDirectCommand>(
            doc, "add_blockref", RecipeArgs{p.name, dxf::Vec3{at.x, at.y, 0.0}}, std::move(keywords));
    }
    if (!host_.run_command(command, QStringLiteral("配置できませんでした: "))) return;
    // Tested again because the command has run since the first test; `p` must not be used from
    // here on.
    if (!pending) return;
    ++pending->count;
    host_.show_status(QStringLiteral("「%1」を配置 (計 %2) — 続けてクリックで配置 | Esc: 終了").arg(shown).arg(pending->count));
}

} // namespace pelmio
