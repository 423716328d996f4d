/*
 * Moves and turns the selection from four clicks, scaling it too when the user agrees. Each press
 * adds to the point list kept by the host, in the order source 1, target 1, source 2, target 2;
 * the fourth copies the points out, clears the tool state, settles the scaling question and runs
 * one batch over the selection. Between clicks the preview reads the same list and treats the
 * cursor as the point still to come. The preview's boxes are measured once and dropped when a new
 * pick starts, on cancel and after the batch has run.
 */
#include "app/modify/align_tool.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/canvas/overlays.h"
#include "app/modify/base_point_steps.h"
#include "app/modify/modify_clicks.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/history/batch_command.h"
#include "core/commands/transform_commands.h"
#include "core/history/document_context.h"
#include "modules/edit/align_geom/align_geom.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio {
namespace {

using align_geom::AlignError;
using align_geom::AlignTransform;
using dxf::Vec2;

/// `value` with `digits` significant digits in the short general form.
QString significant(double value, int digits) {
    // The g form drops trailing zeros, so with 4 digits 1.5 stays "1.5" and 1.23456 becomes
    // "1.235"; large values switch to an exponent, 20000 giving "2e+04".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return QString::fromLatin1(buffer);
}

} // namespace

const QString ALIGN_NEED_SELECTION = QStringLiteral(
    "[位置合わせ] 先に図形を選んでください — 動かす図形をクリックすると選べます (複数のときは Esc で [選択] "
    "に戻り、まとめて選んでから 変形 → 位置合わせ)");

const std::array<QString, 4> ALIGN_STEPS = {
    QStringLiteral("[位置合わせ 1/4] 元の点 1 (動かす図形の上の点) をクリック"),
    QStringLiteral("[位置合わせ 2/4] 先の点 1 (合わせる先の点) をクリック — 元の点 1 がここに重なります"),
    QStringLiteral("[位置合わせ 3/4] 元の点 2 (動かす図形の上の、もう 1 つの点) をクリック"),
    QStringLiteral("[位置合わせ 4/4] 先の点 2 (向きを合わせる先の点) をクリック — 移動と回転を実行します"),
};

QString align_step_text(std::size_t collected) {
    return ALIGN_STEPS[std::min<std::size_t>(collected, 3)] + QStringLiteral(" | 右クリックで端点・頂点へ吸着 | Esc: 中止");
}

void AlignTool::press(Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return;
    host_.prune_selection();
    std::vector<dxf::Vec3>& points = host_.tool_points();
    if (ctx->selected_entities.empty()) {
        // Points collected earlier belonged to another selection, so the sequence restarts at
        // source 1 and the boxes are measured anew for what this click picks.
        points.clear();
        boxes_.reset();
        host_.select_at(at);
        host_.show_status(ctx->selected_entities.empty() ? ALIGN_NEED_SELECTION
                                                         : QStringLiteral("図形を選びました → ") + align_step_text(0),
                          0);
        return;
    }
    // With two points held, this click is source 2. On top of source 1 it would give no direction
    // to turn from, so it is not stored and the tool goes on waiting for the same point.
    if (points.size() == 2 && at.distance(points[0].xy()) <= align_geom::EPS) {
        host_.show_status(
            QStringLiteral("[位置合わせ] 元の点 2 が元の点 1 と同じ位置です。離れた点をクリックしてください"), 0);
        return;
    }
    // The same rule for target 2 against target 1: the three points stay, and only this click has
    // to be repeated.
    if (points.size() == 3 && at.distance(points[1].xy()) <= align_geom::EPS) {
        host_.show_status(
            QStringLiteral("[位置合わせ] 先の点 2 が先の点 1 と同じ位置です。離れた点をクリックしてください"), 0);
        return;
    }
    points.push_back({at.x, at.y, 0.0});
    // The new count selects the next prompt: after the first click one point is held and the 2/4
    // text shows.
    if (points.size() < 4) {
        host_.show_status(align_step_text(points.size()), 0);
        return;
    }
    // The points are copied by value because clear_tool_state() empties the very list that
    // `points` refers to. Clearing before the question also means that the next click is source 1
    // again, whatever apply() returns.
    const Vec2 src1 = points[0].xy(), dst1 = points[1].xy(), src2 = points[2].xy();
    clear_tool_state(host_, host_);
    const bool scale = ask_scale(src1, dst1, src2, at);
    apply(src1, dst1, src2, at, scale);
}

bool AlignTool::ask_scale(Vec2 src1, Vec2 dst1, Vec2 src2, Vec2 dst2) {
    double ratio = 1.0;
    try {
        // scale_ratio() takes both sources and then both targets, whereas solve() takes them in
        // click order.
        ratio = align_geom::scale_ratio(src1, src2, dst1, dst2);
    } catch (const AlignError&) {  // boundary: no scale to ask about; apply() refuses the points with its own message
        return false;
    }
    // Lengths that agree to within a millionth count as equal: a ratio of 1.0000005 raises no
    // question and the selection is only moved and turned.
    if (std::abs(ratio - 1.0) <= 1e-6) return false;
    const auto mm = [](double value) { return QString::fromStdString(format_thousands(value, 1)); };
    const QStringList lines{
        QStringLiteral("2 点の間の長さが違います。"),
        QStringLiteral("　元の 2 点の間: %1 mm").arg(mm(align_geom::distance(src1, src2))),
        QStringLiteral("　先の 2 点の間: %1 mm").arg(mm(align_geom::distance(dst1, dst2))),
        QString(),
        QStringLiteral("図形の大きさも合わせますか？ (合わせると %1 倍になります)").arg(significant(ratio, 4)),
        QString(),
        QStringLiteral("「いいえ」= 大きさは変えず、移動と回転だけを行います。"),
    };
    return host_.ask_yes_no(QStringLiteral("位置合わせ"), lines.join(QLatin1Char('\n')));
}

bool AlignTool::apply(Vec2 src1, Vec2 dst1, Vec2 src2, Vec2 dst2, bool scale) {
    // Document and selection are looked up afresh, since a dialog may have run after press()
    // checked them.
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return false;
    host_.prune_selection();
    if (ctx->selected_entities.empty()) {
        host_.show_status(ALIGN_NEED_SELECTION, 0);
        return false;
    }
    AlignTransform transform;
    std::pair<dxf::Matrix44, dxf::Matrix44> m;
    try {
        // Solving comes before any command is built, so points that are refused leave the drawing
        // and the history untouched.
        transform = align_geom::solve(src1, dst1, src2, dst2, scale);
        m = align_geom::matrices(transform);
    } catch (const AlignError& e) {  // boundary: the refusal is the status text
        host_.show_status(QStringLiteral("[位置合わせ] ") + QString::fromUtf8(e.what()), 0);
        return false;
    }
    CommandList commands;
    commands.reserve(ctx->selected_entities.size());
    // Each entity gets its own command but the same pair of matrices, which keeps the arrangement
    // within the selection.
    for (const EntityPtr& e : ctx->selected_entities)
        commands.push_back(std::make_shared<TransformEntityCommand>(e, m.first, m.second));
    // The list is moved into the batch and must not be read afterwards; the final message
    // therefore takes its count from the batch.
    const auto batch = std::make_shared<AtomicBatchCommand>(std::move(commands), "位置合わせ");
    bool taken = false;
    try {
        // The refresh shows the kept selection at its new place.
        taken = host_.run_edit(batch);
    } catch (const std::exception& e) {
        log_line("位置合わせ", std::string("the alignment was taken back: ") + e.what());
        host_.show_status(
            QStringLiteral("[位置合わせ] 変形できない図形が選択に含まれています。図面は変えていません (%1)")
                .arg(QString::fromUtf8(e.what())),
            0);
        return false;
    }
    // The entities now lie elsewhere while the selection stays, so the old boxes would start the
    // next preview from the wrong place.
    boxes_.reset();
    // Every selected entity lay on a locked layer: the gate refused the step and says so.
    if (!taken) return false;
    // The size is mentioned only when the solved scale differs from 1; after a plain move and turn
    // this part of the message is empty.
    const QString size = std::abs(transform.scale - 1.0) > 1e-12
                             ? QStringLiteral("・大きさ %1 倍").arg(significant(transform.scale, 4))
                             : QString();
    host_.show_status(QStringLiteral("位置合わせ完了: %1 個 — 回転 %2°%3 — 選択は維持 | Ctrl+Z: 戻す | Esc: 終了")
                          .arg(batch->members().size())
                          .arg(QString::number(transform.angle_deg(), 'f', 2))
                          .arg(size),
                      0);
    return true;
}

const std::vector<std::array<double, 4>>& AlignTool::preview_boxes() {
    // An empty list is a valid result too: the optional tells "not measured yet" from "nothing has
    // a box", so the latter is not measured again on each cursor move.
    if (boxes_) return *boxes_;
    std::vector<std::array<double, 4>> boxes;
    if (const DocumentContext* ctx = host_.document()) {
        boxes.reserve(ctx->selected_entities.size());
        ExtentCache cache;
        for (const EntityPtr& e : ctx->selected_entities)
            if (e)
                if (const std::optional<Box> box = entity_box(*e, cache))
                    boxes.push_back({box->xmin, box->ymin, box->xmax, box->ymax});
    }
    if (boxes.size() > ALIGN_PREVIEW_MAX_BOXES) {
        // The bounds start inverted so that the first box replaces them all. Boxes (0, 0, 10, 5)
        // and (20, -3, 25, 4) join to (0, -3, 25, 5). This runs only above the limit: 300 boxes
        // are still drawn one by one, 301 become one.
        std::array<double, 4> all{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        for (const auto& b : boxes) {
            all[0] = std::min(all[0], b[0]);
            all[1] = std::min(all[1], b[1]);
            all[2] = std::max(all[2], b[2]);
            all[3] = std::max(all[3], b[3]);
        }
        boxes = {all};
    }
    boxes_ = std::move(boxes);
    return *boxes_;
}

bool AlignTool::move(Vec2 cursor) {
    ToolPreview* preview = host_.preview();
    const DocumentContext* ctx = host_.document();
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    if (!preview || !ctx || points.empty() || ctx->selected_entities.empty()) return false;
    const Vec2 src1 = points[0].xy();
    // Until target 1 is clicked the cursor stands in for it and the boxes follow the mouse;
    // afterwards they rest at the moved place while source 2 is chosen.
    const Vec2 dst1 = points.size() >= 2 ? points[1].xy() : cursor;
    const AlignTransform move_only{src1, dst1, 0.0, 1.0};
    AlignTransform transform = move_only;
    // Only with three points is there a turn to show, the cursor acting as target 2. Scaling is
    // left out because the user is asked about it only after the fourth click.
    if (points.size() == 3 && cursor.distance(dst1) > align_geom::EPS) {
        try {
            transform = align_geom::solve(src1, dst1, points[2].xy(), cursor, false);
        } catch (const AlignError&) {  // boundary: the turn cannot be read from the points; the move alone shows
            transform = move_only;
        }
    }
    QPainterPath path;
    for (const auto& box : preview_boxes()) {
        // A turned box is no longer parallel to the axes, so its four corners are joined as an
        // outline.
        const std::array<Vec2, 4> corners = align_geom::transform_box(transform, box);
        path.moveTo(corners[0].x, corners[0].y);
        for (std::size_t i = 1; i < 4; ++i) path.lineTo(corners[i].x, corners[i].y);
        path.closeSubpath();
    }
    // The guide line joins the pair being worked on: source 1 to the cursor, then source 1 to
    // target 1, then target 1 to the cursor as the new direction.
    const auto [from, to] = points.size() == 1   ? std::pair{src1, cursor}
                            : points.size() == 2 ? std::pair{src1, dst1}
                                                 : std::pair{dst1, cursor};
    path.moveTo(from.x, from.y);
    path.lineTo(to.x, to.y);
    preview->show_path(path, false);
    return true;
}

} // namespace pelmio
