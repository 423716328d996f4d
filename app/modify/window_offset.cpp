// The offset tool's clicks with its distance dialog and the both-sides
// switch, and the polar array tool's click with its count and angle.
#include <cmath>
#include <numbers>
#include <set>
#include <string>

#include <QSignalBlocker>

#include "app/main_window.h"
#include "app/modify/modify_clicks.h"
#include "app/modify/offset_dialog.h"
#include "app/modify/transform_dialogs.h"
#include "app/status_bar.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/base/settings.h"
#include "core/batch_command.h"
#include "core/commands/entity_commands.h"
#include "core/commands/transform_commands.h"
#include "modules/offset_geom/offset_mutator.h"
#include "modules/pick_geom/extents.h"

namespace pelmio {
namespace {

using dxf::Vec2;

QString general(double value) { return QString::fromStdString(format_general(value)); }

/// The point a copy without an offset rule moves away from: the entity's
/// centre where it has a rule for one, else the middle of its pick box (the
/// origin would move the copy along origin → click); nothing without a box.
std::optional<Vec2> reference_point(const MainWindow& w, const EntityPtr& e) {
    // An LWPOLYLINE takes the centroid route only when it has vertices. An empty one, like any
    // type outside this set, goes on to the pick box.
    static const std::set<std::string> CENTRED{"LINE", "CIRCLE", "ARC", "ELLIPSE", "INSERT", "TEXT", "MTEXT", "IMAGE"};
    const std::string& type = e->dxftype();
    const auto* poly = dynamic_cast<const dxf::LWPolyline*>(e.get());
    if (CENTRED.count(type) || (poly && !poly->vertices().empty())) return w._entity_centroid(e);
    // The middle of the box is the mean of its edges: x from 0 to 10 and y from 2 to 6 give (5,
    // 4).
    if (const std::optional<Box> box = _entity_bbox(*e)) return Vec2{(box->xmin + box->xmax) / 2.0, (box->ymin + box->ymax) / 2.0};
    return std::nullopt;
}

/// What one offset action made and what it could not.
struct OffsetTally {
    // One command per copy to be made, so a both-sides run can add two for one entity.
    CommandList commands;
    // Entities that were copied by a plain shift because no mutator came back for them.
    int fallbacks = 0;
    // Entities of a both-sides run that gave no copy and no refusal either.
    int skipped = 0;
    // The texts of the refusals, joined into the closing status message.
    QStringList errors;
};

/// The mutator for one side, or nothing; an inward offset that cannot be
/// made is noted and gives nothing. `refused` tells which of the two it was.
std::optional<OffsetMutator> mutator_for(const EntityPtr& e, double d, Vec2 side, OffsetTally& tally, bool& refused) {
    // Three outcomes leave here: a mutator, a refusal with its text in the tally, or nothing with
    // `refused` untouched. The callers depend on telling the last two apart.
    try {
        return build_offset_mutator(e, d, side);
    } catch (const OffsetError& error) {
        tally.errors << QString::fromUtf8(error.what());
        // The flag is only ever raised here, so a caller can pass the same one for both sides and
        // learn afterwards whether either was refused.
        refused = true;
    } catch (const std::exception& error) {
        // A read failure goes to the log alone and does not count as a refusal. A one-sided offset
        // therefore goes on to the shifted copy, and a both-sides one may count the entity as
        // skipped.
        log_line("オフセット", std::string("an entity could not be read for its offset: ") + error.what());
    }
    return std::nullopt;
}

// Each probe point stands in for a click on its side, and the two are tried independently: if one
// side is refused, the other is still made and the refusal's text is reported. There is no shifted
// copy here, since without a click there is no direction to shift in.
void offset_both_sides(dxf::Document* doc, const EntityPtr& e, double d, OffsetTally& tally) {
    bool made = false, refused = false;
    if (const auto probes = offset_side_probes(e)) {
        for (const Vec2 probe : {probes->first, probes->second}) {
            if (const auto mutator = mutator_for(e, d, probe, tally, refused)) {
                tally.commands.push_back(std::make_shared<OffsetEntityCommand>(doc, e, *mutator));
                made = true;
            }
        }
    }
    // A refusal already shows up through its error text, so counting the entity here as well would
    // report it twice.
    if (!made && !refused) ++tally.skipped;
}

// A real offset is tried first, and the shifted copy is only for entities that gave neither a
// mutator nor a refusal.
void offset_one_side(const MainWindow& w, dxf::Document* doc, const EntityPtr& e, double d, Vec2 side,
                     OffsetTally& tally) {
    bool refused = false;
    if (const auto mutator = mutator_for(e, d, side, tally, refused)) {
        tally.commands.push_back(std::make_shared<OffsetEntityCommand>(doc, e, *mutator));
        return;
    }
    // A refused offset must not turn into a shifted copy, which would put a shape of the wrong
    // size in the drawing.
    if (refused) return;
    // No rule for this kind: a copy moved by the distance towards the click.
    const std::optional<Vec2> from = reference_point(w, e);
    if (!from) {
        log_line("オフセット", "a " + e->dxftype() + " without a pick box was not copied");
        return;
    }
    const Vec2 towards = side - *from;
    const double length = std::hypot(towards.x, towards.y);
    // A click on the reference point gives no direction, and dividing by its length would not
    // yield a usable shift. The negated test also stops a NaN length, which `length <= 1e-9` would
    // let through.
    if (!(length > 1e-9)) return;
    // The direction is scaled to unit length and then to the distance: from (0, 0) with a click at
    // (30, 40) and d = 10, the length is 50 and the shift is (6, 8).
    tally.commands.push_back(
        std::make_shared<CopyEntityCommand>(doc, e, towards.x / length * d, towards.y / length * d));
    ++tally.fallbacks;
}

} // namespace

// Returns whether a distance is now set; callers store the result in `progress._offset_ready`. The
// distance and the both-sides switch are assigned only after the dialog is accepted, so cancelling
// keeps the earlier values.
bool MainWindow::_ask_offset_distance() {
    OffsetDialog dialog(this, _offset_dist > 0.0 ? _offset_dist : 100.0, _offset_both, true);
    if (run_modify_dialog(*this, dialog) != QDialog::Accepted) {
        status->showMessage(QStringLiteral("[オフセット] キャンセル — 距離を入力すると方向クリックに進みます"), 3000);
        return false;
    }
    _offset_dist = dialog.distance();
    // An empty answer leaves the switch alone. The setter runs only on a change because it also
    // writes the setting and posts its own message, which the one below then replaces.
    if (const std::optional<bool> both = dialog.both_sides(); both && *both != _offset_both) _set_offset_both(*this, *both);
    const qsizetype n = _ctx() ? static_cast<qsizetype>(_ctx()->selected_entities.size()) : 0;
    const QString d = general(_offset_dist);
    status->showMessage(_offset_both ? QStringLiteral("[オフセット] 距離=%1 両側 (%2件)").arg(d).arg(n)
                                     : QStringLiteral("[オフセット] 距離=%1 (%2件) → オフセットしたい側をクリック "
                                                      "(直線=どちら側か・円/弧=内側/外側)")
                                           .arg(d)
                                           .arg(n),
                        0);
    return true;
}

// A given `side` means one copy towards that point, an empty one means both sides. The whole
// selection goes into one batch, and a finished run drops the selection and the ready flag, so the
// next picked entity asks for the distance again.
void MainWindow::_execute_offset(std::optional<Vec2> side) {
    DocumentContext* ctx = _ctx();
    dxf::Document* doc = _doc();
    if (!ctx || !doc) return;
    _prune_dead_selection();
    const double d = _offset_dist;
    OffsetTally tally;
    for (const EntityPtr& e : ctx->selected_entities) {
        if (side) offset_one_side(*this, doc, e, d, *side, tally);
        else offset_both_sides(doc, e, d, tally);
    }
    qsizetype made = 0;
    if (!tally.commands.empty()) {
        // The batch takes over the commands and the pointer is kept, because its members are
        // looked at again after the run.
        const auto batch = std::make_shared<BatchCommand>(std::move(tally.commands), "Offset");
        const bool ran = _run_tool_command(batch, QStringLiteral("[オフセット] オフセットできませんでした: "));
        // A batch that failed has undone itself and its error is shown; one
        // the lock gate emptied completes with nothing made.
        if (!ran && !batch->members().empty()) {
            // Leaving here skips the clearing of the selection and the completion message, which
            // would cover the error just shown.
            clear_tool_state(*this);
            return;
        }
        // This counts the copies left in the batch, not the source entities: three entities offset
        // to both sides give 6, or 5 when one side was refused.
        if (ran) made = static_cast<qsizetype>(batch->members().size());
    }
    clear_tool_state(*this);
    ctx->selected_entities.clear();
    progress._offset_ready = false;
    _clear_selection_visuals();
    QString text = QStringLiteral("オフセット完了: %1件 (距離 %2").arg(made).arg(general(d)) +
                   (side ? QStringLiteral(")") : QStringLiteral(" 両側)"));
    if (tally.fallbacks > 0) text += QStringLiteral(" ※%1件は対応外の図形のため平行移動コピー").arg(tally.fallbacks);
    if (tally.skipped > 0) text += QStringLiteral(" ※%1件は両側にできない図形のため作っていません").arg(tally.skipped);
    if (!tally.errors.isEmpty()) text += QStringLiteral(" ※") + tally.errors.join(QStringLiteral(" / "));
    status->showMessage(text + QStringLiteral(" | 次の図形は右クリックで同じ距離"), 5000);
}

// Keeps the field, the saved setting and the checkable action in step, so changes to the switch
// should go through here.
void _set_offset_both(MainWindow& w, bool on) {
    w._offset_both = on;
    set_setting(QStringLiteral("edit/offset_both_sides"), on);
    if (w._act_offset_both) {
        // Setting the check mark would emit the action's signals, and a handler connected to them
        // could call back into this function.
        const QSignalBlocker quiet(w._act_offset_both);
        w._act_offset_both->setChecked(on);
    }
    w.status->showMessage(QStringLiteral("オフセット: 両側に作る = ") +
                              (on ? QStringLiteral("ON (方向クリック不要)") : QStringLiteral("OFF (片側・方向をクリック)")),
                          3000);
}

// A click means one of three things: with nothing selected it picks an entity and asks for the
// distance, with a selection but no distance it only asks, and with both it gives the side.
void offset_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx) return;
    // Pruning comes before the empty test, so that a selection of deleted entities counts as none
    // and the click picks anew.
    w._prune_dead_selection();
    if (ctx->selected_entities.empty()) {
        w._pick_entity(x, y);
        if (ctx->selected_entities.empty()) {
            w.status->showMessage(QStringLiteral("[オフセット] エンティティをクリックして選択してください"), 0);
            return;
        }
        w.progress._offset_ready = w._ask_offset_distance();
        if (!w.progress._offset_ready) {
            // Cancelling drops the entity this click picked, so the next click picks again. A
            // selection that was there before the click is kept when its dialog is cancelled
            // further down.
            ctx->selected_entities.clear();
            w._clear_selection_visuals();
        } else if (w._offset_both) {
            // With both sides on there is no direction to wait for, so the offset runs within the
            // same click.
            w._execute_offset(std::nullopt);
        }
        return;
    }
    // The position of this click is not used as a side; it only brings up the dialog.
    if (!w.progress._offset_ready) {
        w.progress._offset_ready = w._ask_offset_distance();
        if (w.progress._offset_ready && w._offset_both) w._execute_offset(std::nullopt);
        return;
    }
    w._tool_points().push_back({x, y, 0.0});
    w._execute_offset(Vec2{x, y});
}

// Both dialogs are answered before any command is built, so cancelling either leaves the drawing
// as it was.
void MainWindow::_apply_array_polar(Vec2 centre) {
    DocumentContext* ctx = _ctx();
    if (ctx) _prune_dead_selection();
    if (!ctx || ctx->selected_entities.empty()) {
        ask(QMessageBox::Information, QStringLiteral("極座標配列"), QStringLiteral("先に複写するエンティティを選択してください。"),
            QMessageBox::Ok);
        return;
    }
    // The count includes the original and must be at least 2, because a part turn divides by count
    // - 1.
    _ExprNumberDialog count_dialog(this, QStringLiteral("極座標配列"), QStringLiteral("個数 (元を含む):"), 6.0, 2.0,
                                   360.0, 0);
    if (run_modify_dialog(*this, count_dialog) != QDialog::Accepted) return;
    _ExprNumberDialog angle_dialog(this, QStringLiteral("極座標配列"), QStringLiteral("全体の角度(°):"), 360.0, -360.0,
                                   360.0, 2);
    if (run_modify_dialog(*this, angle_dialog) != QDialog::Accepted) return;
    const int count = static_cast<int>(std::lround(count_dialog.field()->value()));
    // With a count of 6, a total of 360 gives a step of 60 and the last copy lands at 300, not on
    // top of the original. A total of 90 gives 18 and the last copy lands at 90. A negative total
    // turns the other way.
    const double total = angle_dialog.field()->value();
    // A full turn spreads the copies evenly; a part turn puts the last one at its end.
    const double step = std::abs(std::abs(total) - 360.0) < 1e-9 ? total / count : total / (count - 1);
    CommandList commands;
    // k starts at 1 because the original already stands at angle 0: a count of 6 with two entities
    // makes 10 commands. Each angle is worked out from k, so rounding does not build up from copy
    // to copy.
    for (int k = 1; k < count; ++k)
        for (const EntityPtr& e : ctx->selected_entities)
            commands.push_back(std::make_shared<PolarArrayCopyCommand>(_doc(), e, centre.x, centre.y,
                                                                       step * k * std::numbers::pi / 180.0));
    if (_run_tool_command(std::make_shared<BatchCommand>(std::move(commands), "PolarArrayCopy"),
                          QStringLiteral("[極座標配列] エラー: ")))
        status->showMessage(QStringLiteral("[極座標配列] %1 個 (全体 %2°) を配置しました").arg(count).arg(short_decimal(total)),
                            3000);
}

// The click is the centre of the array. The selection is checked here first, so an empty one gives
// a status message and not the message box of `_apply_array_polar`.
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
