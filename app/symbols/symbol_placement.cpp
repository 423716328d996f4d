/*
 * Turns a request of the panel into a pending block placement that the BLOCK_INSERT tool carries
 * out. The insert handler checks the drawing and the numbers, reads the placement context, has the
 * block made in the document, stores a BlockPending in the tool and explains the resulting scale
 * in the status line. Changes made in the panel during a placement run through the same handler
 * with `live` set, once their kind and key match the pending item. The tool's `pending` is the
 * shared state, and its `symbol_source` marks the placements that the change and cancel handlers
 * may touch.
 */
#include "app/symbols/symbol_placement.h"

#include <cmath>
#include <exception>

#include "app/dimensions/dimension_settings_controller.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/symbols/block_insert_tool.h"
#include "app/tools/tool.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "modules/draw/symbol_library/symbol_blocks.h"
#include "modules/state/coord_basis/coord_basis.h"

namespace pelmio {
namespace sl = symbol_library;
namespace {

// Six significant digits, trailing zeros dropped: 0.03937007874 reads 0.0393701, and 1000000 turns
// into 1e+06.
QString plain_number(double value) {
    return QString::number(value, 'g', 6);
}

} // namespace

SymbolPlacement::SymbolPlacement(DocumentAccess& documents, ToolSwitch& tools, StatusSink& status,
                                 const ToolRegistry& registry, DimensionSettingsController& dims)
    : documents_(documents), tools_(tools), status_(status), registry_(registry), dims_(dims) {}

// Null when the registry has no BLOCK_INSERT tool or holds one of another type, so callers test
// the result before use.
BlockInsertTool* SymbolPlacement::tool() const {
    return dynamic_cast<BlockInsertTool*>(registry_.find(ToolMode::BLOCK_INSERT));
}

PlacementContext SymbolPlacement::placement_context() {
    PlacementContext ctx;
    dxf::Document* doc = documents_.document();
    if (!doc || !sl::library_available()) return ctx;
    try {
        const std::optional<std::string> basis = dims_.current_coord_basis();
        // A basis given by the dimension settings wins; the drawing's metadata is asked only when
        // they give none.
        if ((basis && *basis == coord_basis::BASIS_PAPER) || (!basis && sl::paper_coordinates_from_metadata(doc))) {
            ctx.on_paper = true;
            QString scale = dims_.drawing_scale();
            if (scale.trimmed().isEmpty()) scale = QStringLiteral("1:1");
            // Only a denominator above 1 is kept: 1:50 gives 50, while 1:1, which also stands in
            // for an empty scale text, leaves `paper_denom` unset.
            if (const std::optional<double> d = coord_basis::parse_denom(scale.toStdString()); d && *d > 1.0)
                ctx.paper_denom = d;
            // On paper the unit fields keep their defaults (1.0, "mm"); the drawing unit below
            // matters only for the other basis.
            return ctx;
        }
    } catch (const std::exception& e) {
        log_line("symbols", std::string("coordinate basis: ") + e.what());
    }
    if (const std::optional<scale_hint::DrawingUnit> unit = dims_.symbol_drawing_unit()) {
        ctx.unit_mm = unit->mm;
        ctx.unit_label = QString::fromStdString(unit->label);
        ctx.unit_note = QString::fromStdString(unit->note);
    }
    return ctx;
}

void SymbolPlacement::on_symbol_insert_requested(const QVariantMap& request, bool live) {
    BlockInsertTool* place = tool();
    if (!place) return;
    if (!sl::library_available()) {
        status_.show_status(QStringLiteral("図形ライブラリを読み込めません (modules/symbol_library)"), 4000);
        return;
    }
    dxf::Document* doc = documents_.document();
    if (!doc) {
        status_.show_status(QStringLiteral("図面を開いて (または新規作成して) から配置してください"), 4000);
        return;
    }
    if (documents_.in_paperspace()) {
        status_.show_status(
            QStringLiteral("紙空間 (レイアウト) には記号を置けません。モデルタブに切り替えてから [配置] を押してください"), 6000);
        return;
    }
    const double angle = request.value(QStringLiteral("angle"), 0.0).toDouble();
    double scale = request.value(QStringLiteral("scale"), 1.0).toDouble();
    // NaN would pass the `scale <= 0` test below, since comparisons with it are false, so
    // non-finite numbers are refused first.
    if (!std::isfinite(angle) || !std::isfinite(scale)) {
        status_.show_status(QStringLiteral("図形の倍率・回転には有限の数値を入力してください"), 5000);
        return;
    }
    if (scale <= 0) scale = 1.0;
    const QString kind = request.value(QStringLiteral("kind")).toString();
    const QString key = request.value(QStringLiteral("key")).toString();
    const PlacementContext ctx = placement_context();
    std::string block;
    QString label;
    double insert_scale = 1.0;
    std::optional<sl::Symbol> symbol;
    sl::Polylines outline;
    try {
        if (kind == QStringLiteral("sym")) {
            const sl::Symbol* found = sl::find_symbol(key.toStdString());
            if (!found) return;
            QString mode = request.value(QStringLiteral("display_mode")).toString();
            if (mode.isEmpty()) mode = QString::fromUtf8(sl::UNIT_REAL);
            // The unit tested below and again for the notes is that of the symbol returned here
            // for the display mode, not that of the library entry.
            symbol = sl::symbol_for_placement(*found, mode.toStdString());
            // A real-size symbol on paper coordinates has to be shrunk by the drawing scale;
            // without a denominator there is nothing to shrink it by, so the request ends in the
            // SELECT tool.
            if (symbol->unit == sl::UNIT_REAL && ctx.on_paper && !ctx.paper_denom) {
                tools_.set_tool(ToolMode::SELECT);
                status_.show_status(
                    QStringLiteral("用紙 mm の図面に実寸図形を置くには、表示→図面縮尺設定で縮尺を設定してください"), 8000);
                return;
            }
            // The scale goes into the block definition and `insert_scale` stays 1. With scale 50 a
            // symbol gets a block made for 50 and inserted at 1, whereas a figure's block takes no
            // scale and is inserted at 50.
            block = sl::ensure_symbol_block(*doc, *symbol, scale);
            label = QString::fromStdString(symbol->name);
        } else if (kind == QStringLiteral("fig")) {
            // Figures are looked up in the panel's last rebuilt list, so a request for one is
            // dropped without a message when there is no panel or the path is no longer listed.
            SymbolLibraryPanel* p = panel ? panel() : nullptr;
            const sl::UserFigure* fig = p ? p->figure(key) : nullptr;
            if (!fig) return;
            block = sl::ensure_figure_block(*doc, *fig).first;
            label = QString::fromStdString(fig->name);
            insert_scale = scale;
        } else {
            return;
        }
        outline = sl::block_polylines(*doc, block);
    } catch (const std::exception& e) {
        // The tool's `pending` has not been written yet, so an error while making the block leaves
        // a placement already under way as it was.
        status_.show_status(QStringLiteral("図形の読込エラー: ") + QString::fromUtf8(e.what()), 6000);
        return;
    }
    BlockPending next;
    next.symbol_source = std::pair{kind, key};
    next.name = block;
    next.scale = {insert_scale, insert_scale};
    next.angle = angle;
    next.layer = documents_.draw_layer();
    next.preview = std::move(outline);
    next.label = label;
    next.follow_layer = true;
    // A live change counts as running only while the tool is active with something pending;
    // otherwise it starts a placement like a fresh request.
    const bool running = live && place->pending && tools_.tool_mode() == ToolMode::BLOCK_INSERT;
    if (running) {
        next.count = place->pending->count;
        next.ghost_pos = place->pending->ghost_pos;
        place->pending = std::move(next);
        // Redrawing at the carried-over position shows the new angle or scale at once, without
        // waiting for the mouse to move.
        if (place->pending->ghost_pos) place->show_ghost(*place->pending->ghost_pos);
    } else {
        // The placement is stored before the switch so that it is in place when the tool becomes
        // active; a refused switch takes it back.
        place->pending = std::move(next);
        if (!tools_.set_tool(ToolMode::BLOCK_INSERT)) {
            place->pending.reset();
            return;
        }
        // The switch itself may end with `pending` cleared, and then there is no placement to
        // announce.
        if (!place->pending) return;
    }
    QStringList notes;
    if (symbol) {
        const bool paper_symbol = symbol->unit == sl::UNIT_PAPER;
        // At most one of these notes appears. On paper at 1:50 a real-size symbol is reported as
        // reduced to 1/50; in other coordinates a unit other than 1 mm is reported before any
        // general unit note.
        if (ctx.on_paper && !paper_symbol && ctx.paper_denom)
            notes << QStringLiteral("※座標が用紙 mm の図面 (1:%1) のため、実寸の記号を 1/%1 に縮めて倍率 %2 で置きます")
                         .arg(plain_number(*ctx.paper_denom), plain_number(scale));
        else if (!ctx.on_paper && ctx.unit_mm != 1.0)
            notes << QStringLiteral("※図面の単位が%1のため、mm で決めた大きさを%1に直して倍率 %2 で置きます")
                         .arg(ctx.unit_label, plain_number(scale));
        else if (!ctx.on_paper && !ctx.unit_note.isEmpty())
            notes << QStringLiteral("※") + ctx.unit_note;
        // A paper-size symbol needs a drawing scale to be sized. When none is known, the note
        // names the inferred scale or says that paper millimetres were kept; on paper coordinates
        // neither note applies.
        if (paper_symbol && !ctx.paper_denom && !dims_.known_scale_denominator()) {
            std::optional<scale_hint::InferredScale> inferred;
            if (!ctx.on_paper) inferred = dims_.inferred_scale_denominator();
            if (inferred)
                notes << QStringLiteral("※図面縮尺が未設定のため、%1して倍率 %2 にしました。表示→図面縮尺設定 で確定できます")
                             .arg(QString::fromStdString(inferred->reason), plain_number(scale));
            else if (!ctx.on_paper)
                notes << QStringLiteral(
                    "※図面縮尺が未設定のため用紙 mm のまま。表示→図面縮尺設定 で縮尺を入れると記号が自動で縮尺に合います");
        }
    }
    if (angle != 0.0) notes << QStringLiteral("(回転 %1° — パネルの 0° ボタンで戻せます)").arg(plain_number(angle));
    QString text = QStringLiteral("「%1」を置く位置をクリック (続けて何個でも) | Esc: 終了").arg(label);
    for (const QString& note : notes) text += QChar(0x3000) + note;
    status_.show_status(text, 0);
}

// Choosing another item in the panel must not alter the one being placed, so the change counts
// only if kind and key equal those stored with the pending placement.
void SymbolPlacement::on_symbol_placement_changed(const QVariantMap& request) {
    BlockInsertTool* place = tool();
    if (!place || !place->pending || !place->pending->symbol_source) return;
    const std::pair<QString, QString> source{request.value(QStringLiteral("kind")).toString(),
                                             request.value(QStringLiteral("key")).toString()};
    if (*place->pending->symbol_source != source) return;
    on_symbol_insert_requested(request, true);
}

// A pending block without a `symbol_source` came from elsewhere and is left running.
void SymbolPlacement::cancel_symbol_placement() {
    BlockInsertTool* place = tool();
    if (!place || !place->pending || !place->pending->symbol_source) return;
    tools_.set_tool(ToolMode::SELECT);
    place->pending.reset();
    if (focus_canvas) focus_canvas();
    status_.show_status(QStringLiteral("図形の配置を終了しました"), 3000);
}

} // namespace pelmio
