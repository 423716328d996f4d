/*
 * Turns clicks into moves or copies of the selection. Both tools let shared steps pick an entity
 * and record a base point in the host's point list; once these yield a shift, shift_selection
 * builds one batch for the host to run. Move then resets the points, while copy keeps its base and
 * remembers its batches so that it can number them. While the pointer moves, both draw the same
 * preview through show_base_shift.
 */
#include "app/modify/move_tool.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/canvas/overlays.h"
#include "app/modify/base_point_steps.h"
#include "app/tools/tool_clicks.h"
#include "core/history/batch_command.h"
#include "core/commands/transform_commands.h"
#include "core/history/document_context.h"
#include "dxf/math/angles.h"

namespace pelmio {
namespace {

/// The direction of (dx, dy) in degrees, from 0 up to 360 counter-clockwise from +X.
double shift_direction_deg(double dx, double dy) {
    // atan2 gives -180 to 180, so straight down comes out as -90 and becomes 270.
    double a = std::atan2(dy, dx) * 180.0 / dxf::PI;
    if (a < 0.0) a += 360.0;
    // A tiny negative angle such as -1e-15 rounds to exactly 360 when 360 is added; it is reported
    // as 0.
    return a >= 360.0 ? 0.0 : a;
}

/// One command per selected entity, shifted by `shift`, in one batch named `name`.
template <typename ShiftCommand>
std::shared_ptr<BatchCommand> shift_selection(const DocumentContext& ctx, dxf::Vec2 shift, const char* name) {
    // ShiftCommand must be constructible from document, entity, dx and dy. An empty selection
    // gives an empty batch.
    CommandList commands;
    commands.reserve(ctx.selected_entities.size());
    for (const EntityPtr& e : ctx.selected_entities)
        commands.push_back(std::make_shared<ShiftCommand>(ctx.doc().get(), e, shift.x, shift.y));
    return std::make_shared<BatchCommand>(std::move(commands), name);
}

/// After the base point: the selection's box shifted to the pointer and the
/// line from the base, with `label` and `tail` around the read-out. Nothing
/// before the base point.
bool show_base_shift(HostDocument& documents, HostPicking& picking, HostCanvas& canvas, HostPrompts& prompts,
                     dxf::Vec2 at, const QString& label, const QString& tail) {
    const std::vector<dxf::Vec3>& points = documents.tool_points();
    ToolPreview* preview = canvas.preview();
    if (points.empty() || !preview) return false;
    const dxf::Vec2 base = points.front().xy();
    const double dx = at.x - base.x, dy = at.y - base.y;
    QPainterPath path;
    // With base (10, 10) and pointer (15, 12) the shift is (5, 2), so a box from (0, 0) to (4, 3)
    // is drawn from (5, 2) to (9, 5). A selection without a box still gets the line.
    if (const std::optional<WorldBox> box = picking.selection_box()) {
        path.moveTo(box->xmin + dx, box->ymin + dy);
        path.lineTo(box->xmax + dx, box->ymin + dy);
        path.lineTo(box->xmax + dx, box->ymax + dy);
        path.lineTo(box->xmin + dx, box->ymax + dy);
        path.closeSubpath();
    }
    // Starts a separate subpath, so the line is not joined to the box.
    path.moveTo(base.x, base.y);
    path.lineTo(at.x, at.y);
    preview->show_path(path, false);
    prompts.show_vector_status(label, base, at, tail);
    return true;
}

} // namespace

void MoveTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx) return;
    // True means the press was spent on picking; it must not also set the base point.
    if (pick_when_empty(host_, host_, host_, at,
                        QStringLiteral("[移動] 選択済 — 基点をドラッグして移動先で離す / または基点クリック→移動先クリック / "
                                       "別の図形を押せばそちらに切り替え"),
                        QStringLiteral("[移動] エンティティをクリックして選択してください"))) {
        host_.arm_drag_move(!ctx->selected_entities.empty());
        return;
    }
    // The press that switched the move to another entity ends here.
    if (retargeted_) {
        // Used up by one press, so the next one can set the base point.
        retargeted_ = false;
        return;
    }
    const std::optional<dxf::Vec2> shift =
        shift_from_base(host_, host_, host_, at,
                        QStringLiteral("[移動 2/2] 基点(%1) → 移動先クリック | カーソル横に距離・角度 | F8: 直交 "
                                       "(水平/垂直)・Shift: 押している間だけ | 数値入力可"),
                        QStringLiteral("[移動] 基点と同じ位置です — 移動先をクリックしてください"));
    // This click completed no move, so there is nothing to run and the selection stays.
    if (!shift) return;
    host_.run_command(shift_selection<MoveEntityCommand>(*ctx, *shift, "Move"), QStringLiteral("移動できませんでした: "));
    clear_tool_state(host_, host_);
    host_.show_selection();
    // The selection survives the move and dragging is armed again, so the same entities can be
    // moved on without picking them anew.
    host_.arm_drag_move(!ctx->selected_entities.empty());
    host_.show_status(QStringLiteral("移動完了 — 続けて移動可 (ドラッグ / 再度クリック / 別の図形を押せば切り替え)"), 3000);
}

bool MoveTool::move(dxf::Vec2 at) {
    // A drag of the selection takes precedence over the preview from the base point.
    if (host_.show_selection_drag(at)) return true;
    return show_base_shift(host_, host_, host_, host_, at, QStringLiteral("[移動 2/2]"),
                           QStringLiteral("移動先をクリック | Esc: 解除"));
}

void CopyTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx || pick_when_empty(host_, host_, host_, at,
                                QStringLiteral("[複写 1/2] 図形を選択済み → 基点（掴む位置）をクリック | 右クリック: "
                                               "近くの角を自動で読む"),
                                QStringLiteral("[複写] 図形をクリックして選択してください")))
        return;
    // No base yet means this click may set a new one, and the count starts afresh. It must be
    // tested before shift_from_base, which works on the same point list.
    if (host_.tool_points().empty()) batches_.clear();
    // The base stays the tool's only point, so every further click copies again.
    const std::optional<dxf::Vec2> shift = shift_from_base(
        host_, host_, host_, at,
        QStringLiteral("[複写 2/2] 基点(%1) → 複写先をクリック (続けて何個でも) | カーソル横に距離・角度 | F8: 直交 "
                       "(水平/垂直)・Shift: 押している間だけ | 数値入力可 | Esc: 終了"),
        QStringLiteral("[複写] 基点と同じ位置です — 複写先をクリックしてください"));
    if (!shift) return;
    const double dx = shift->x, dy = shift->y;
    // Shifts are measured from the base, not from the last copy: with base (0, 0), clicks at (10,
    // 0) and (20, 0) place copies at 10 and 20 from the source.
    const std::shared_ptr<BatchCommand> batch = shift_selection<CopyEntityCommand>(*ctx, *shift, "Copy");
    // A batch that did not run is not remembered, so it does not raise the count.
    if (!host_.run_command(batch, QStringLiteral("複写できませんでした: "))) return;
    batches_.push_back(batch);
    // Taken after the push, so the new copy is included: with two earlier copies still in place
    // this is number 3.
    const int n = done_count();
    host_.show_selection();
    host_.show_status(QStringLiteral("複写 %1 個目 (Δx=%2, Δy=%3・距離 %4・角度 %5°) — 続けて複写先をクリック | Esc: 終了")
                          .arg(n)
                          .arg(number_text(dx), number_text(dy), number_text(std::hypot(dx, dy), 1, true),
                               QString::number(shift_direction_deg(dx, dy), 'f', 1)),
                      3000);
}

bool CopyTool::move(dxf::Vec2 at) {
    if (host_.tool_points().empty()) return false;
    QString label = QStringLiteral("[複写 2/2]");
    if (const int done = done_count(); done > 0) label += QStringLiteral(" %1 個済み ・").arg(done);
    return show_base_shift(host_, host_, host_, host_, at, label, QStringLiteral("複写先をクリック (続けて何個でも) | Esc: 終了"));
}

// Matches the remembered batches against the undo stack by identity and drops those no longer on
// it. A dropped batch is gone for good: a later redo does not bring it back into the count.
// Without a document the list is counted as it stands.
int CopyTool::done_count() {
    if (const DocumentContext* ctx = host_.document()) {
        const std::vector<CommandPtr>& stack = ctx->cmd_history.undo_stack();
        // Copies taken back with undo no longer count.
        std::erase_if(batches_, [&](const CommandPtr& batch) {
            return std::find(stack.begin(), stack.end(), batch) == stack.end();
        });
    }
    return static_cast<int>(batches_.size());
}

} // namespace pelmio
