// The move and copy tools' clicks: a base point, then a destination that
// moves the selection, or any number of destinations that each copy it.
// Every click that changes the drawing is one batch, so one undo takes it back.
#include <cmath>
#include <numbers>

#include "app/main_window.h"
#include "app/modify/modify_clicks.h"
#include "app/status_bar.h"
#include "app/tools/tool_clicks.h"
#include "core/batch_command.h"
#include "core/commands/transform_commands.h"

namespace pelmio {
namespace {

/// Shifts smaller than this in both directions are no shift at all.
constexpr double SAME_POINT = 1e-9;

bool no_shift(double dx, double dy) { return std::abs(dx) < SAME_POINT && std::abs(dy) < SAME_POINT; }

QString point_text(double x, double y) { return number_text(x) + QLatin1Char(',') + number_text(y); }

/// The direction of (dx, dy) in degrees, from 0 up to 360 counter-clockwise from +X.
double direction_deg(double dx, double dy) {
    double a = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    if (a < 0.0) a += 360.0;
    return a >= 360.0 ? 0.0 : a;
}

/// The shift from the base point to this click. The first click is the base
/// (stored as the tool's one point and as the ortho anchor, `base_prompt`
/// shown with "%1" the point) and a click on the base shows `same_point`;
/// nothing in those two cases.
std::optional<dxf::Vec2> shift_from_base(MainWindow& w, double x, double y, const QString& base_prompt,
                                         const QString& same_point) {
    std::vector<dxf::Vec3>& points = w._tool_points();
    if (points.empty()) {
        points.assign(1, dxf::Vec3{x, y, 0.0});
        w.viewport->set_ortho_anchor(dxf::Vec2{x, y});
        w.status->showMessage(base_prompt.arg(point_text(x, y)), 0);
        return std::nullopt;
    }
    const double dx = x - points.front().x, dy = y - points.front().y;
    if (no_shift(dx, dy)) {
        w.status->showMessage(same_point, 0);
        return std::nullopt;
    }
    return dxf::Vec2{dx, dy};
}

/// One command per selected entity, shifted by `shift`, in one batch named `name`.
template <typename ShiftCommand>
std::shared_ptr<BatchCommand> shift_selection(const DocumentContext& ctx, dxf::Vec2 shift, const char* name) {
    CommandList commands;
    commands.reserve(ctx.selected_entities.size());
    for (const EntityPtr& e : ctx.selected_entities)
        commands.push_back(std::make_shared<ShiftCommand>(ctx.doc().get(), e, shift.x, shift.y));
    return std::make_shared<BatchCommand>(std::move(commands), name);
}

} // namespace

void move_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx) return;
    if (pick_when_empty(w, x, y,
                        QStringLiteral("[移動] 選択済 — 基点をドラッグして移動先で離す / または基点クリック→移動先クリック / "
                                       "別の図形を押せばそちらに切り替え"),
                        QStringLiteral("[移動] エンティティをクリックして選択してください"))) {
        w.viewport->drag_move_active = !ctx->selected_entities.empty();
        return;
    }
    // The press that switched the move to another entity ends here.
    if (w.progress._move_retargeted) {
        w.progress._move_retargeted = false;
        return;
    }
    const std::optional<dxf::Vec2> shift =
        shift_from_base(w, x, y,
                        QStringLiteral("[移動 2/2] 基点(%1) → 移動先クリック | カーソル横に距離・角度 | F8: 直交 "
                                       "(水平/垂直)・Shift: 押している間だけ | 数値入力可"),
                        QStringLiteral("[移動] 基点と同じ位置です — 移動先をクリックしてください"));
    if (!shift) return;
    w._run_tool_command(shift_selection<MoveEntityCommand>(*ctx, *shift, "Move"), QStringLiteral("移動できませんでした: "));
    clear_tool_state(w);
    w._show_selection_visuals();
    w.viewport->drag_move_active = !ctx->selected_entities.empty();
    w.status->showMessage(
        QStringLiteral("移動完了 — 続けて移動可 (ドラッグ / 再度クリック / 別の図形を押せば切り替え)"), 3000);
}

void copy_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx || pick_when_empty(w, x, y,
                                QStringLiteral("[複写 1/2] 図形を選択済み → 基点（掴む位置）をクリック | 右クリック: "
                                               "近くの角を自動で読む"),
                                QStringLiteral("[複写] 図形をクリックして選択してください")))
        return;
    if (w._tool_points().empty()) {
        w.progress._copy_count = 0;
        w.progress._copy_cmds.clear();
    }
    // The base stays the tool's only point, so every further click copies again.
    const std::optional<dxf::Vec2> shift = shift_from_base(
        w, x, y,
        QStringLiteral("[複写 2/2] 基点(%1) → 複写先をクリック (続けて何個でも) | カーソル横に距離・角度 | F8: 直交 "
                       "(水平/垂直)・Shift: 押している間だけ | 数値入力可 | Esc: 終了"),
        QStringLiteral("[複写] 基点と同じ位置です — 複写先をクリックしてください"));
    if (!shift) return;
    const double dx = shift->x, dy = shift->y;
    const std::shared_ptr<BatchCommand> batch = shift_selection<CopyEntityCommand>(*ctx, *shift, "Copy");
    if (!w._run_tool_command(batch, QStringLiteral("複写できませんでした: "))) return;
    w.progress._copy_cmds.push_back(batch);
    const int n = w._copy_done_count();
    w._show_selection_visuals();
    w.status->showMessage(QStringLiteral("複写 %1 個目 (Δx=%2, Δy=%3・距離 %4・角度 %5°) — 続けて複写先をクリック | Esc: 終了")
                              .arg(n)
                              .arg(number_text(dx), number_text(dy), number_text(std::hypot(dx, dy), 1, true),
                                   QString::number(direction_deg(dx, dy), 'f', 1)),
                          3000);
}

} // namespace pelmio
