// The offset tool's clicks with its distance dialog and the both-sides
// switch.
#include "app/modify/offset_tool.h"

#include <cmath>
#include <set>
#include <string>

#include "app/modify/base_point_steps.h"
#include "app/modify/offset_dialog.h"
#include "app/modify/transform_dialogs.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/base/settings.h"
#include "core/history/batch_command.h"
#include "core/commands/entity_commands.h"
#include "core/commands/transform_commands.h"
#include "core/history/document_context.h"
#include "modules/geom/click_pick/click_pick.h"
#include "modules/edit/offset_geom/offset_mutator.h"
#include "modules/geom/pick_geom/extents.h"
#include "dxf/document/entity_types.h"

namespace pelmio {
namespace {

using dxf::Vec2;

QString general(double value) { return QString::fromStdString(format_general(value)); }

/// The point a copy without an offset rule moves away from: the entity's
/// centre where it has a rule for one, else the middle of its pick box (the
/// origin would move the copy along origin → click); nothing without a box.
std::optional<Vec2> reference_point(const EntityPtr& e) {
    static const std::set<std::string> CENTRED{"LINE", "CIRCLE", "ARC", "ELLIPSE", "INSERT", "TEXT", "MTEXT", "IMAGE"};
    const std::string& type = e->dxftype();
    const auto* poly = dynamic_cast<const dxf::LWPolyline*>(e.get());
    if (CENTRED.count(type) || (poly && !poly->vertices().empty())) return entity_centroid(*e);
    if (const std::optional<Box> box = entity_box(*e)) return Vec2{(box->xmin + box->xmax) / 2.0, (box->ymin + box->ymax) / 2.0};
    return std::nullopt;
}

/// What one offset action made and what it could not.
struct OffsetTally {
    CommandList commands;
    int fallbacks = 0;
    int skipped = 0;
    QStringList errors;
};

/// The mutator for one side, or nothing; an inward offset that cannot be
/// made is noted and gives nothing. `refused` tells which of the two it was.
std::optional<OffsetMutator> mutator_for(const EntityPtr& e, double d, Vec2 side, OffsetTally& tally, bool& refused) {
    try {
        return build_offset_mutator(e, d, side);
    } catch (const OffsetError& error) {  // boundary: the refusal is counted for the tally's message
        tally.errors << QString::fromUtf8(error.what());
        refused = true;
    } catch (const std::exception& error) {
        log_line("オフセット", std::string("an entity could not be read for its offset: ") + error.what());
    }
    return std::nullopt;
}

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
    if (!made && !refused) ++tally.skipped;
}

void offset_one_side(dxf::Document* doc, const EntityPtr& e, double d, Vec2 side,
                     OffsetTally& tally) {
    bool refused = false;
    if (const auto mutator = mutator_for(e, d, side, tally, refused)) {
        tally.commands.push_back(std::make_shared<OffsetEntityCommand>(doc, e, *mutator));
        return;
    }
    if (refused) return;
    // No rule for this kind: a copy moved by the distance towards the click.
    const std::optional<Vec2> from = reference_point(e);
    if (!from) {
        log_line("オフセット", "a " + e->dxftype() + " without a pick box was not copied");
        return;
    }
    const Vec2 towards = side - *from;
    const double length = std::hypot(towards.x, towards.y);
    if (!(length > 1e-9)) return;
    tally.commands.push_back(
        std::make_shared<CopyEntityCommand>(doc, e, towards.x / length * d, towards.y / length * d));
    ++tally.fallbacks;
}

const QString OFFSET_BOTH_SETTING = QStringLiteral("edit/offset_both_sides");

} // namespace

bool stored_offset_both_sides() { return setting_bool(OFFSET_BOTH_SETTING, false); }

OffsetTool::OffsetTool(ToolHost& host) : Tool(host), both_(stored_offset_both_sides()) {}

void OffsetTool::start() {
    cancel();
    // Entered with a selection, the distance is asked at once.
    const DocumentContext* ctx = host_.document();
    if (!ctx || ctx->selected_entities.empty()) return;
    ready_ = ask_distance();
    offset_on_entry_ = ready_ && both_;
}

void OffsetTool::entered() {
    if (!offset_on_entry_) return;
    offset_on_entry_ = false;
    execute(std::nullopt);
}

bool OffsetTool::ask_distance() {
    OffsetDialog dialog(host_.dialog_parent(), dist_ > 0.0 ? dist_ : 100.0, both_, true);
    if (host_.exec_dialog(dialog) != QDialog::Accepted) {
        host_.show_status(QStringLiteral("[オフセット] キャンセル — 距離を入力すると方向クリックに進みます"), 3000);
        return false;
    }
    dist_ = dialog.distance();
    // Through the command, so that the menu's check follows.
    if (const std::optional<bool> both = dialog.both_sides(); both && *both != both_)
        if (!host_.run(CommandId::set_offset_both)) set_both_sides(*both);
    const DocumentContext* ctx = host_.document();
    const qsizetype n = ctx ? static_cast<qsizetype>(ctx->selected_entities.size()) : 0;
    const QString d = general(dist_);
    host_.show_status(both_ ? QStringLiteral("[オフセット] 距離=%1 両側 (%2件)").arg(d).arg(n)
                            : QStringLiteral("[オフセット] 距離=%1 (%2件) → オフセットしたい側をクリック "
                                             "(直線=どちら側か・円/弧=内側/外側)")
                                  .arg(d)
                                  .arg(n),
                      0);
    return true;
}

void OffsetTool::execute(std::optional<Vec2> side) {
    DocumentContext* ctx = host_.document();
    dxf::Document* doc = ctx ? ctx->doc().get() : nullptr;
    if (!ctx || !doc) return;
    host_.prune_selection();
    const double d = dist_;
    OffsetTally tally;
    for (const EntityPtr& e : ctx->selected_entities) {
        if (side) offset_one_side(doc, e, d, *side, tally);
        else offset_both_sides(doc, e, d, tally);
    }
    qsizetype made = 0;
    if (!tally.commands.empty()) {
        const auto batch = std::make_shared<BatchCommand>(std::move(tally.commands), "Offset");
        const bool ran = host_.run_command(batch, QStringLiteral("[オフセット] オフセットできませんでした: "));
        // A batch that failed has undone itself and its error is shown; one
        // the lock gate emptied completes with nothing made.
        if (!ran && !batch->members().empty()) {
            clear_tool_state(host_, host_);
            return;
        }
        if (ran) made = static_cast<qsizetype>(batch->members().size());
    }
    clear_tool_state(host_, host_);
    ctx->selected_entities.clear();
    ready_ = false;
    host_.show_selection();
    QString text = QStringLiteral("オフセット完了: %1件 (距離 %2").arg(made).arg(general(d)) +
                   (side ? QStringLiteral(")") : QStringLiteral(" 両側)"));
    if (tally.fallbacks > 0) text += QStringLiteral(" ※%1件は対応外の図形のため平行移動コピー").arg(tally.fallbacks);
    if (tally.skipped > 0) text += QStringLiteral(" ※%1件は両側にできない図形のため作っていません").arg(tally.skipped);
    if (!tally.errors.isEmpty()) text += QStringLiteral(" ※") + tally.errors.join(QStringLiteral(" / "));
    host_.show_status(text + QStringLiteral(" | 次の図形は右クリックで同じ距離"), 5000);
}

void OffsetTool::set_both_sides(bool on) {
    both_ = on;
    set_setting(OFFSET_BOTH_SETTING, on);
    host_.show_status(QStringLiteral("オフセット: 両側に作る = ") +
                          (on ? QStringLiteral("ON (方向クリック不要)") : QStringLiteral("OFF (片側・方向をクリック)")),
                      3000);
}

void OffsetTool::press(Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx) return;
    host_.prune_selection();
    if (ctx->selected_entities.empty()) {
        host_.select_at(at);
        if (ctx->selected_entities.empty()) {
            host_.show_status(QStringLiteral("[オフセット] エンティティをクリックして選択してください"), 0);
            return;
        }
        ready_ = ask_distance();
        if (!ready_) {
            ctx->selected_entities.clear();
            host_.show_selection();
        } else if (both_) {
            execute(std::nullopt);
        }
        return;
    }
    if (!ready_) {
        ready_ = ask_distance();
        if (ready_ && both_) execute(std::nullopt);
        return;
    }
    host_.tool_points().push_back({at.x, at.y, 0.0});
    execute(at);
}

bool OffsetTool::right_pick(Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc() || !(dist_ > 0.0)) return false;
    host_.prune_selection();
    // A side click is awaited: the canvas's own right click may give it.
    if (!ctx->selected_entities.empty() && ready_) return false;
    ctx->selected_entities.clear();
    host_.show_selection();
    // The pick replaces the selection, whatever keys were held.
    host_.select_only_at(at);
    if (ctx->selected_entities.empty()) return false;
    ready_ = true;
    host_.tool_points().clear();
    if (both_) {
        execute(std::nullopt);
    } else {
        host_.show_status(QStringLiteral("[オフセット] 前回の距離 %1 で選択 → オフセットしたい側をクリック | "
                                         "距離を変える: 左クリックで選び直す")
                              .arg(general(dist_)),
                          0);
    }
    return true;
}

} // namespace pelmio
