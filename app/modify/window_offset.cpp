// The offset tool's clicks with its distance dialog, and the polar array
// tool's click with its count and angle.
#include <cmath>
#include <numbers>

#include "app/main_window.h"
#include "app/modify/modify_clicks.h"
#include "app/modify/offset_shapes.h"
#include "app/modify/transform_dialogs.h"
#include "app/status_bar.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/batch_command.h"
#include "core/commands/transform_commands.h"

namespace pelmio {
namespace {

using dxf::Vec2;

/// A parallel copy towards the side point for an entity without an offset rule.
OffsetChange shifted_copy(Vec2 shift) {
    return [shift](const EntityPtr& copy) { _move_entity(copy, shift.x, shift.y); };
}

/// The offset copies of one entity: one towards `side`, or one on each side.
void add_offsets(MainWindow& w, const EntityPtr& e, double d, std::optional<Vec2> side, CommandList& out, int& skipped) {
    dxf::Document* doc = w._doc();
    std::vector<OffsetSide> sides;
    if (side) {
        if (const std::optional<OffsetSide> s = offset_side_of(*e, *side)) sides.push_back(*s);
    } else {
        sides = {OffsetSide::Left, OffsetSide::Right};
    }
    if (sides.empty()) {
        // No rule: moved by the distance towards the click, or nothing for both sides.
        const Vec2 from = w._entity_centroid(e);
        const Vec2 towards = side ? *side - from : Vec2{0.0, 0.0};
        const double length = std::hypot(towards.x, towards.y);
        if (!side || !(length > 0.0)) {
            ++skipped;
            return;
        }
        out.push_back(std::make_shared<OffsetEntityCommand>(doc, e, shifted_copy(towards * (d / length))));
        return;
    }
    for (const OffsetSide s : sides) {
        if (const std::optional<OffsetChange> change = offset_change(*e, d, s))
            out.push_back(std::make_shared<OffsetEntityCommand>(doc, e, *change));
        else ++skipped;
    }
}

} // namespace

bool MainWindow::_ask_offset_distance() {
    OffsetDialog dialog(this, _offset_dist > 0.0 ? _offset_dist : 100.0, _offset_both, true);
    if (run_modify_dialog(*this, dialog) != QDialog::Accepted) {
        status->showMessage(QStringLiteral("[オフセット] キャンセル — 距離を入力すると方向クリックに進みます"), 3000);
        return false;
    }
    _offset_dist = dialog.distance();
    _offset_both = dialog.both_sides().value_or(_offset_both);
    set_setting(QStringLiteral("edit/offset_both_sides"), _offset_both);
    const qsizetype n = _ctx() ? static_cast<qsizetype>(_ctx()->selected_entities.size()) : 0;
    const QString d = short_decimal(_offset_dist);
    status->showMessage(_offset_both ? QStringLiteral("[オフセット] 距離=%1 両側 (%2件)").arg(d).arg(n)
                                     : QStringLiteral("[オフセット] 距離=%1 (%2件) → オフセットしたい側をクリック "
                                                      "(直線=どちら側か・円/弧=内側/外側)")
                                           .arg(d)
                                           .arg(n),
                        0);
    return true;
}

void MainWindow::_execute_offset(std::optional<Vec2> side) {
    DocumentContext* ctx = _ctx();
    if (!ctx || !_doc()) return;
    _prune_dead_selection();
    CommandList commands;
    int skipped = 0;
    for (const EntityPtr& e : ctx->selected_entities) {
        try {
            add_offsets(*this, e, _offset_dist, side, commands, skipped);
        } catch (const std::exception& error) {
            log_line("offset", std::string("an entity could not be offset: ") + error.what());
            ++skipped;
        }
    }
    const qsizetype made = static_cast<qsizetype>(commands.size());
    bool ran = false;
    if (!commands.empty())
        ran = _run_tool_command(std::make_shared<BatchCommand>(std::move(commands), "Offset"),
                                QStringLiteral("オフセットできませんでした: "));
    clear_tool_state(*this);
    ctx->selected_entities.clear();
    _clear_selection_visuals();
    if (!ran) {
        if (made == 0) status->showMessage(QStringLiteral("[オフセット] オフセットできる図形がありません"), 3000);
        return;
    }
    const QString note = skipped > 0 ? QStringLiteral(" (オフセットできない図形 %1 件)").arg(skipped) : QString();
    status->showMessage(
        QStringLiteral("オフセット完了: %1件 (距離 %2)").arg(made).arg(short_decimal(_offset_dist)) + note, 3000);
}

void offset_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx) return;
    w._prune_dead_selection();
    if (ctx->selected_entities.empty()) {
        w.tool_delegates->plain_pick(x, y);
        if (ctx->selected_entities.empty()) {
            w.status->showMessage(QStringLiteral("[オフセット] エンティティをクリックして選択してください"), 0);
            return;
        }
        w.progress._offset_ready = w._ask_offset_distance();
        if (!w.progress._offset_ready) {
            ctx->selected_entities.clear();
            w._clear_selection_visuals();
        } else if (w._offset_both) {
            w._execute_offset(std::nullopt);
        }
        return;
    }
    if (!w.progress._offset_ready) {
        w.progress._offset_ready = w._ask_offset_distance();
        if (w.progress._offset_ready && w._offset_both) w._execute_offset(std::nullopt);
        return;
    }
    w._execute_offset(Vec2{x, y});
}

void MainWindow::_apply_array_polar(Vec2 centre) {
    DocumentContext* ctx = _ctx();
    if (ctx) _prune_dead_selection();
    if (!ctx || ctx->selected_entities.empty()) {
        ask(QMessageBox::Information, QStringLiteral("極座標配列"), QStringLiteral("先に複写するエンティティを選択してください。"),
            QMessageBox::Ok);
        return;
    }
    _ExprNumberDialog count_dialog(this, QStringLiteral("極座標配列"), QStringLiteral("個数 (元を含む):"), 6.0, 2.0,
                                   360.0, 0);
    if (run_modify_dialog(*this, count_dialog) != QDialog::Accepted) return;
    _ExprNumberDialog angle_dialog(this, QStringLiteral("極座標配列"), QStringLiteral("全体の角度(°):"), 360.0, -360.0,
                                   360.0, 2);
    if (run_modify_dialog(*this, angle_dialog) != QDialog::Accepted) return;
    const int count = static_cast<int>(std::lround(count_dialog.field()->value()));
    const double total = angle_dialog.field()->value();
    // A full turn spreads the copies evenly; a part turn puts the last one at its end.
    const double step = std::abs(std::abs(total) - 360.0) < 1e-9 ? total / count : total / (count - 1);
    CommandList commands;
    for (int k = 1; k < count; ++k)
        for (const EntityPtr& e : ctx->selected_entities)
            commands.push_back(std::make_shared<PolarArrayCopyCommand>(_doc(), e, centre.x, centre.y,
                                                                       step * k * std::numbers::pi / 180.0));
    if (_run_tool_command(std::make_shared<BatchCommand>(std::move(commands), "PolarArrayCopy"),
                          QStringLiteral("[極座標配列] エラー: ")))
        status->showMessage(QStringLiteral("[極座標配列] %1 個 (全体 %2°) を配置しました").arg(count).arg(short_decimal(total)),
                            3000);
}

void array_polar_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx) return;
    w._prune_dead_selection();
    if (ctx->selected_entities.empty()) {
        w.status->showMessage(QStringLiteral("[極座標配列] 先に複写するエンティティを選択してください"), 3000);
        return;
    }
    try {
        w._apply_array_polar({x, y});
        w._show_selection_visuals();
    } catch (const std::exception& e) {
        w.status->showMessage(QStringLiteral("[極座標配列] エラー: ") + QString::fromUtf8(e.what()), 3000);
    }
}

} // namespace pelmio
