// The clicks of the text tools (the pending text at every click, its new
// font style made with the first one) and of the block placement (the
// pending block at every click, as one reference or exploded into loose
// entities).
#include "app/annotate/annotate_clicks.h"
#include "app/layers/layer_ops_controller.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "core/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/text/text_anchor.h"
#include "core/text/text_codes.h"
#include "core/text/text_style_edits.h"
#include "dxf/entities/factories.h"
#include "dxf/geometry/explode.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

// The style name without surrounding blanks, or nothing when none is left, in which case the text
// gets no style attribute at all.
std::optional<std::string> pending_style(const TextPending& pending) {
    if (pending.style.trimmed().isEmpty()) return std::nullopt;
    return pending.style.trimmed().toStdString();
}

/// Deletes the temporary reference of an exploded placement on every way out.
class TemporaryReference {
public:
    // Holds the layout by reference, so the layout must outlive the guard; it takes its own share
    // of the entity.
    TemporaryReference(dxf::BlockLayout& space, EntityPtr reference) : _space(space), _reference(std::move(reference)) {}
    ~TemporaryReference() {
        try {
            // Something else may have deleted the reference in the meantime, so only a living one
            // is removed.
            if (_reference && _reference->is_alive()) _space.delete_entity(_reference);
        } catch (const std::exception& e) {
            // An exception leaving a destructor would end the program, so a failed removal is
            // logged instead of passed on.
            log_line("blocks", std::string("the temporary block reference could not be removed: ") + e.what());
        }
    }
    // A copy would try to delete the same reference a second time.
    TemporaryReference(const TemporaryReference&) = delete;
    TemporaryReference& operator=(const TemporaryReference&) = delete;
    const EntityPtr& get() const { return _reference; }

private:
    dxf::BlockLayout& _space;
    EntityPtr _reference;
};

} // namespace

std::vector<EntityPtr> block_ref_parts(const EntityPtr& reference) {
    std::vector<EntityPtr> parts;
    for (const EntityPtr& insert : dxf::multi_insert(*reference)) {
        // The geometry of an insert comes before its attributes, insert by insert, and the
        // placement adds the parts in that order.
        for (const EntityPtr& part : dxf::virtual_entities(*insert)) parts.push_back(part);
        // Attributes hang on the insert rather than in the block, so they are added separately,
        // turned into plain texts that can stand without it.
        for (const EntityPtr& sub : insert->sub_entities())
            if (sub && sub->dxftype() == "ATTRIB") parts.push_back(dxf::attrib_to_text(*sub));
    }
    return parts;
}

void MainWindow::_ensure_pending_text_font(TextPending& pending) {
    const std::optional<std::string> style = pending_style(pending);
    dxf::Document* doc = _doc();
    // Called at every text click, so it must do nothing when there is no style name, no font, no
    // document, an edit already planned or a style of that name already in the drawing.
    if (!style || !pending.font || pending.font_edit || !doc || doc->styles().find(*style)) return;
    pending.font_edit = std::make_shared<NewStyle>(*style, *pending.font);
}

dxf::Document* MainWindow::_text_measure_doc(TextPending& pending) {
    // Without a planned edit the cast gives null, and the text is measured in the real drawing.
    const auto* planned = dynamic_cast<const NewStyle*>(pending.font_edit.get());
    if (!planned) return _doc();
    // Made once and kept with the pending text, so that repeated measuring does not build a new
    // drawing each time.
    if (!pending.measure_doc) {
        // A drawing of its own, so that measuring never adds the style to the real one.
        std::shared_ptr<dxf::Document> scratch = dxf::new_document();
        NewStyle(planned->name, planned->choice).apply(*scratch);
        pending.measure_doc = std::move(scratch);
    }
    return pending.measure_doc.get();
}

void text_place_click(MainWindow& w, ToolMode mode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx || !ctx->doc() || !w.progress._text_pending) return;
    TextPending& pending = *w.progress._text_pending;
    const bool mtext = mode == ToolMode::MTEXT;
    // Has to come before the measuring below, since _text_measure_doc decides by the planned style
    // which drawing to use.
    w._ensure_pending_text_font(pending);
    const std::string anchor = pending.anchor.toStdString();
    const QString note = text_anchor::is_default(anchor, mtext)
                             ? QString()
                             : QStringLiteral(" (基点: %1)").arg(QString::fromStdString(text_anchor::label(anchor, mtext)));
    const std::optional<std::string> style = pending_style(pending);
    const std::string text = pending.text.toStdString();
    std::shared_ptr<AddEntityDirectCommand> cmd;
    try {
        dxf::DxfAttribs attribs;
        if (mtext) {
            attribs = text_anchor::mtext_attribs(anchor, {x, y});
        } else {
            // Only a single-line text is measured, because its position is worked out from the
            // text, height and rotation. MTEXT gets its attributes from the anchor and the point
            // alone.
            dxf::Document* measure = w._text_measure_doc(pending);
            attribs = text_anchor::text_attribs(*(measure ? measure : ctx->doc().get()), text, pending.height,
                                                pending.rotation, anchor, {x, y}, style);
        }
        if (style) attribs["style"] = *style;
        // DXF names the text height differently for the two entities: char_height for MTEXT and
        // height for TEXT.
        attribs[mtext ? "char_height" : "height"] = pending.height;
        attribs["rotation"] = pending.rotation;
        // An empty layer means the current drawing layer, looked up at each click, so a layer
        // change between two clicks takes effect.
        attribs["layer"] = pending.layer.isEmpty() ? w._draw_layer() : pending.layer.toStdString();
        RecipeKeywords keywords;
        keywords.dxfattribs = std::move(attribs);
        cmd = std::make_shared<AddEntityDirectCommand>(ctx->doc().get(), mtext ? "add_mtext" : "add_text",
                                                       RecipeArgs{mtext ? mtext_from_plain(text) : text_from_plain(text)},
                                                       std::move(keywords));
        // The command shares the planned style edit with the pending text instead of taking it
        // away, which lets a refused placement be tried again.
        cmd->font_edit = pending.font_edit;
    } catch (const std::exception& e) {
        log_line("text", std::string("a text could not be prepared: ") + e.what());
        w.status->showMessage(QStringLiteral("文字を配置できませんでした: ") + QString::fromUtf8(e.what()), 5000);
        return;
    }
    // A refused placement keeps the planned style for the next try.
    if (!w._run_tool_command(cmd, QStringLiteral("文字を配置できませんでした: "))) return;
    // The placed command now holds the edit, so the next text must not carry it again. Should the
    // style be missing at a later click, _ensure_pending_text_font plans a new one.
    pending.font_edit.reset();
    pending.measure_doc.reset();
    w.status->showMessage(
        (mtext ? QStringLiteral("マルチテキストを配置しました%1 — 続けて配置 / 文字上で左ドラッグ: 移動・右ドラッグ: 複製 / "
                                "別ツールまたはEscで終了")
               : QStringLiteral("テキストを配置しました%1 — 続けて配置 / 文字上で左ドラッグ: 移動・右ドラッグ: 複製 / "
                                "別ツールまたはEscで終了"))
            .arg(note),
        0);
}

void block_insert_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx || !ctx->doc()) return;
    if (!w.progress._block_pending) {
        w.status->showMessage(QStringLiteral("[図形・ブロック配置] 図形ライブラリで記号を選んで [配置] (図面内のブロックは ブロック "
                                             "ブラウザ) — 選ぶまで図面をクリックしても置けません | Esc: 終了"),
                              0);
        w.tool_delegates->settle_tool_panels(ToolMode::BLOCK_INSERT);
        return;
    }
    BlockPending& pending = *w.progress._block_pending;
    // Done before anything is placed, and only for a named layer; an empty one leaves the current
    // layer alone.
    if (pending.follow_layer && !pending.layer.isEmpty()) w.layer_ops().set_current_layer(pending.layer.toStdString());
    const std::string name = pending.name.toStdString();
    dxf::DxfAttribs attribs;
    attribs["xscale"] = pending.scale;
    // Without its own y scale the block is scaled evenly: a scale of 2 alone gives 2 by 2, while 2
    // with a y scale of -2 also mirrors it.
    attribs["yscale"] = pending.scale_y.value_or(pending.scale);
    attribs["rotation"] = pending.angle;
    attribs["layer"] = pending.layer.isEmpty() ? w._draw_layer() : pending.layer.toStdString();
    dxf::Document* doc = ctx->doc().get();
    CommandPtr cmd;
    if (pending.explode) {
        std::vector<EntityPtr> parts;
        try {
            dxf::BlockLayout& space = doc->modelspace();
            // The reference is real only while its parts are collected. The guard goes at the end
            // of the try block, so the reference is deleted before the commands that add the parts
            // run, and also when collecting throws.
            const TemporaryReference reference(space, dxf::add_blockref(space, name, {x, y, 0.0}, attribs));
            parts = block_ref_parts(reference.get());
        } catch (const std::exception& e) {
            log_line("blocks", std::string("a block could not be exploded for placing: ") + e.what());
            w.status->showMessage(QStringLiteral("ブロック '%1' を分解できませんでした").arg(pending.name), 3000);
            return;
        }
        // An empty block is reported here rather than placed as an empty batch, which would count
        // as a placement with nothing to see.
        if (parts.empty()) {
            w.status->showMessage(QStringLiteral("ブロック '%1' は空です").arg(pending.name), 3000);
            return;
        }
        // Parts drawn on layer "0" take the layer of the placement, as in the reference.
        const std::string placed_layer = std::get<std::string>(attribs.at("layer"));
        CommandList commands;
        for (const EntityPtr& part : parts) {
            const std::string_view layer = part->layer();
            // Placed on layer "A", a part on "0" or without a layer is given "A", while a part on
            // "B" is passed an empty name instead of a replacement.
            commands.push_back(std::make_shared<AddEntityCopyCommand>(
                doc, part, layer.empty() || layer == "0" ? placed_layer : std::string()));
        }
        // All parts go into one batch, so a single undo takes the whole exploded block away.
        cmd = std::make_shared<BatchCommand>(std::move(commands), "Insert exploded " + name);
    } else {
        RecipeKeywords keywords;
        keywords.dxfattribs = std::move(attribs);
        cmd = std::make_shared<AddEntityDirectCommand>(doc, "add_blockref", RecipeArgs{name, Vec3{x, y, 0.0}},
                                                       std::move(keywords));
    }
    if (!w._run_tool_command(cmd, QStringLiteral("ブロックを配置できませんでした: "))) return;
    // Counted only after the command has run, so a refused placement does not raise the total
    // shown.
    ++pending.placed;
    w.status->showMessage(QStringLiteral("「%1」を配置 (計 %2) — 続けてクリックで配置 | Esc: 終了")
                              .arg(pending.label.isEmpty() ? pending.name : pending.label)
                              .arg(pending.placed),
                          0);
}

} // namespace pelmio
