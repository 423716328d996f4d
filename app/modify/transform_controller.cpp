// The rotate, scale and mirror features that are not canvas tools: the quick
// rotate and the number dialogs; mirroring the selection about a line as one
// undo step, the in-place flips of its panel, the ghost of a mirror, the
// keep-source setting and the panel's life with the tool.
#include "app/modify/transform_controller.h"

#include <QAction>
#include <QDialog>
#include <QGraphicsView>
#include <QPainterPath>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/command_table/command_table.h"
#include "app/canvas/cad_viewport.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/modify/array_tool.h"
#include "app/modify/mirror_panel.h"
#include "app/modify/base_point_steps.h"
#include "app/modify/rotate_scale_tools.h"
#include "app/modify/transform_dialogs.h"
#include "app/modify/world_boxes.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/history/batch_command.h"
#include "core/history/entity_refs.h"
#include "core/commands/transform_commands.h"
#include "core/edit/dim_transform.h"
#include "core/dims/dimension_drive.h"
#include "dxf/geometry/bbox.h"
#include "dxf/math/angles.h"
#include "modules/geom/canvas_aids/grips.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio {
namespace {

using dxf::Matrix44;
using dxf::Vec2;

using dxf::DEG;
/// Above this many selected entities the ghost is the box of them all.
constexpr std::size_t GHOST_OUTLINE_MAX = 300;
// Read once by the constructor and written at each change of the switch.
const QString KEEP_KEY = QStringLiteral("edit/mirror_keep_source");

/// The reflection about the line through p1 in the direction d: (a, b) are
/// the cosine and sine of twice the axis direction.
struct Reflection {
    // Any point on the axis will do; it is the one the mapping leaves in place.
    Vec2 p1;
    // The defaults describe a horizontal axis, which keeps x and flips y.
    double a = 1.0;
    double b = 0.0;
    // The same axis in degrees, needed only to work out the new direction of texts.
    double axis_deg = 0.0;
    // For an axis through the origin at 45 degrees, a is 0 and b is 1, so (3,1) goes to (1,3).
    Vec2 operator()(Vec2 p) const {
        const double dx = p.x - p1.x, dy = p.y - p1.y;
        return {p1.x + a * dx + b * dy, p1.y + b * dx - a * dy};
    }
    // The same mapping as the call operator, for commands that take a matrix. The two must stay in
    // step, or the ghost would differ from the result.
    Matrix44 matrix() const {
        Matrix44 linear;
        linear.set(0, 0, a);
        linear.set(0, 1, b);
        linear.set(1, 0, b);
        linear.set(1, 1, -a);
        return Matrix44::chain({Matrix44::translate(-p1.x, -p1.y, 0.0), linear, Matrix44::translate(p1.x, p1.y, 0.0)});
    }
};

/// None when the two points coincide (squared length below 1e-12).
std::optional<Reflection> reflection_through(Vec2 p1, Vec2 p2) {
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    const double l2 = dx * dx + dy * dy;
    // The limit equals a distance of 1e-6 and also keeps the divisions by l2 meaningful.
    if (l2 < 1e-12) return std::nullopt;
    // The double-angle formulas give the cosine and sine without trigonometry: for a direction of
    // (1,1), a is 0, b is 1 and the axis lies at 45 degrees.
    return Reflection{p1, (dx * dx - dy * dy) / l2, 2.0 * dx * dy / l2, std::atan2(dy, dx) / DEG};
}

/// The direction of a TEXT (its rotation) or an MTEXT (its direction vector
/// when stored, else its rotation), in degrees.
double text_direction_deg(const dxf::Entity& text) {
    if (text.dxftype() == "MTEXT") {
        // A zero vector has no direction, so it falls through to the rotation.
        if (const std::optional<Vec2> dir = present_point(text, "text_direction"))
            if (dir->x != 0.0 || dir->y != 0.0) return std::atan2(dir->y, dir->x) / DEG;
    }
    return number_or_default(text, "rotation", 0.0);
}

// Starts a new subpath each time, so many outlines can share one path. It also serves for open
// lines, with `closed` false.
void add_ring(QPainterPath& path, const std::vector<Vec2>& points, bool closed) {
    if (points.empty()) return;
    path.moveTo(points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
    if (closed) path.closeSubpath();
}

void add_reflected_box(QPainterPath& path, const Reflection& r, const WorldBox& box) {
    // All four corners are reflected and joined in order round the box, because about a slanted
    // axis the image is no longer parallel to x and y.
    add_ring(path, {r({box.xmin, box.ymin}), r({box.xmax, box.ymin}), r({box.xmax, box.ymax}), r({box.xmin, box.ymax})}, true);
}

/// The cheap reflected outline of one entity for the ghost.
void add_reflected_outline(QPainterPath& path, const Reflection& r, const EntityPtr& entity) {
    const std::string& type = entity->dxftype();
    if (type == "LINE" || type == "LWPOLYLINE" || type == "CIRCLE") {
        // Read through the world view, so that an entity stored under a −Z extrusion is drawn
        // where it is seen.
        const EntityPtr view = wcs_view(entity);
        if (type == "LINE") {
            add_ring(path, {r(point_or_default(*view, "start")), r(point_or_default(*view, "end"))}, false);
        } else if (type == "CIRCLE") {
            // A reflection keeps lengths, so only the centre moves and the radius is used as it
            // is.
            const Vec2 c = r(point_or_default(*view, "center"));
            const double radius = number_or_default(*view, "radius", 0.0);
            path.addEllipse(QPointF(c.x, c.y), radius, radius);
        } else {
            LwShape shape = lwpolyline_shape(*view);
            for (Vec2& p : shape.points) p = r(p);
            add_ring(path, shape.points, shape.closed);
        }
        return;
    }
    // An entity without a usable box adds nothing to the ghost.
    if (const std::optional<Box> box = entity_box(*entity))
        if (const std::optional<WorldBox> world = as_world_box(*box)) add_reflected_box(path, r, *world);
}

/// Forward and inverse matrices of one entity: texts turn and move, everything else reflects.
std::pair<Matrix44, Matrix44> mirror_matrices_for(const EntityPtr& entity, const Matrix44& reflection, double x1,
                                                  double y1, double a, double b, double axis_deg) {
    // A text without a usable box falls through to the plain reflection at the end.
    const std::string& type = entity->dxftype();
    if (type == "TEXT" || type == "MTEXT") {
        const std::optional<Box> box = entity_box(*entity);
        const std::optional<WorldBox> world = box ? as_world_box(*box) : std::nullopt;
        if (world) {
            // A text never becomes mirror writing: it turns and moves to its reflected place.
            const Reflection r{{x1, y1}, a, b, axis_deg};
            // The middle of the box is the pivot, so the turned text stays centred on its mirrored
            // place however it is aligned.
            const Vec2 c{(world->xmin + world->xmax) / 2.0, (world->ymin + world->ymax) / 2.0};
            const Vec2 c2 = r(c);
            const double old_dir = text_direction_deg(*entity);
            // Reflecting a direction gives twice the axis angle minus the old angle. A horizontal
            // axis and a text at 30 give −30, which the next line brings to 330, since fmod keeps
            // the sign.
            double new_dir = std::fmod(2.0 * axis_deg - old_dir, 360.0);
            if (new_dir < 0.0) new_dir += 360.0;
            // Directions that would read upside down are turned by half a circle. With a vertical
            // axis, a text at 30 becomes 150 and then 330. The small margin leaves texts at 90 and
            // 270 alone despite rounding.
            if (new_dir > 90.000001 && new_dir < 270.000001) new_dir = std::fmod(new_dir + 180.0, 360.0);
            const double delta = (new_dir - old_dir) * DEG;
            const Matrix44 forward = Matrix44::chain(
                {Matrix44::translate(-c.x, -c.y, 0.0), Matrix44::z_rotate(delta), Matrix44::translate(c2.x, c2.y, 0.0)});
            // Undoes the steps in reverse: from the new centre to the origin, back by the same
            // angle, and out to the old centre.
            const Matrix44 inverse = Matrix44::chain(
                {Matrix44::translate(-c2.x, -c2.y, 0.0), Matrix44::z_rotate(-delta), Matrix44::translate(c.x, c.y, 0.0)});
            return {forward, inverse};
        }
    }
    // Reflecting twice restores each point, so the same matrix serves for undo.
    return {reflection, reflection};
}

/// The point the quick rotate takes as an entity's centre; none for types
/// without one and for entities that cannot be read.
std::optional<Vec2> rotate_center(const EntityPtr& entity) {
    // A failure here is logged and counts as no centre, so one unreadable entity does not stop the
    // quick rotate.
    try {
        if (!entity || !entity->is_alive()) return std::nullopt;
        const std::string& type = entity->dxftype();
        if (type == "IMAGE") {
            // An image is measured by the middle of its box, not by its insertion point.
            const std::optional<Box> box = entity_box(*entity);
            if (!box) return std::nullopt;
            return Vec2{(box->xmin + box->xmax) / 2.0, (box->ymin + box->ymax) / 2.0};
        }
        // Entities stored under a −Z extrusion are read through their upright copy.
        const EntityPtr view = wcs_view(entity);
        if (type == "LINE") return point_or_default(*view, "start").lerp(point_or_default(*view, "end"), 0.5);
        if (type == "CIRCLE" || type == "ARC" || type == "ELLIPSE") return point_or_default(*view, "center");
        // Blocks and texts count by their insertion point, which need not be their middle.
        if (type == "INSERT" || type == "TEXT" || type == "MTEXT") return point_or_default(*view, "insert");
        if (type == "LWPOLYLINE") {
            // The mean of the vertices, not the centre of area, so closely set vertices pull it
            // towards them. The empty case is left out to avoid dividing by zero.
            const LwShape shape = lwpolyline_shape(*view);
            if (shape.points.empty()) return std::nullopt;
            Vec2 sum{0.0, 0.0};
            for (const Vec2& p : shape.points) sum = sum + p;
            return sum / static_cast<double>(shape.points.size());
        }
    } catch (const std::exception& e) {
        log_line("modify", std::string("the centre of an entity could not be read: ") + e.what());
    }
    return std::nullopt;
}

} // namespace

// The keep switch starts from the stored setting, with false as the default. The menu action is
// reached through a function asked at each change, which may be empty or return null.
TransformController::TransformController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene,
                                         StatusSink& status, DialogHost& dialogs, ToolSwitch& tools,
                                         HostDocument& tool_documents, HostPicking& tool_picking,
                                         HostCanvas& tool_canvas, HostPrompts& tool_prompts,
                                         std::function<QAction*()> keep_action)
    : documents_(documents), selection_(selection), scene_(scene), status_(status), dialogs_(dialogs), tools_(tools),
      tool_documents_(tool_documents), tool_picking_(tool_picking), tool_canvas_(tool_canvas),
      tool_prompts_(tool_prompts), keep_action_(std::move(keep_action)),
      mirror_keep_source_(setting_bool(KEEP_KEY, false)) {}

// The handlers capture this controller, so it must live as long as the table can call them.
void TransformController::register_commands(CommandTable& table) {
    table.add_run(CommandId::quick_rotate_selection, [this] { quick_rotate_selection(); });
    table.add_run(CommandId::apply_array_rect,
                  [this] { apply_array_rect(tool_documents_, tool_picking_, tool_prompts_, dialogs_); });
    // A call without a value flips the current switch, while one with a value sets it.
    table.add_toggle(CommandId::set_mirror_keep_source,
                     [this](std::optional<bool> on) { set_mirror_keep_source(on.value_or(!mirror_keep_source_)); });
}

// Anything but acceptance gives no value, which callers must take as a cancel and not as an angle
// of 0.
std::optional<double> TransformController::ask_rotate_angle() {
    RotateDialog dialog(dialogs_.dialog_parent());
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.angle();
}

std::optional<double> TransformController::ask_scale_factor() {
    ScaleDialog dialog(dialogs_.dialog_parent());
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.factor();
}

QString TransformController::mirror_mode_text() const {
    return mirror_keep_source_ ? QStringLiteral("反転コピー・元を残す") : QStringLiteral("反転移動");
}

// The menu command and the panel both end here, which keeps the member, the stored setting, the
// menu check and the panel in agreement.
void TransformController::set_mirror_keep_source(bool on) {
    mirror_keep_source_ = on;
    set_setting(KEEP_KEY, on);
    if (QAction* action = keep_action_ ? keep_action_() : nullptr) {
        // Without the blocker, setting the check mark would emit the action's toggle signals and
        // could lead back into this method.
        const QSignalBlocker quiet(action);
        action->setChecked(on);
    }
    // No panel may exist yet; it receives the current value when it is built and again when it is
    // shown.
    if (mirror_panel_widget_) mirror_panel_widget_->set_keep(on);
    status_.show_status(on ? QStringLiteral("鏡像: 元の図形を残す (反転コピー) = ON")
                           : QStringLiteral("鏡像: 元の図形を残す (反転コピー) = OFF (反転移動)"),
                        3000);
}

// Mirrors as one undo step and reports through the returned text instead of the status line.
// flip_selection tells success by how that text begins, so the wording of the success messages
// must keep its start.
QString TransformController::mirror_selection_about(Vec2 p1, Vec2 p2, std::optional<bool> keep,
                                                    std::optional<std::vector<EntityPtr>> entities) {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc || (!entities && ctx->selected_entities.empty()) || (entities && entities->empty()))
        return QStringLiteral("鏡像: 図形が選択されていません");
    const std::optional<Reflection> r = reflection_through(p1, p2);
    if (!r) return QStringLiteral("鏡像: 軸の2点が同じ位置です (取り消し)");
    // A value from the caller holds for this call only and does not change the stored switch.
    const bool keep_source = keep.value_or(mirror_keep_source_);
    // Entities passed in are used as they are; flip_selection has already taken the locked ones
    // out. Only the selection is filtered here.
    const std::vector<EntityPtr> targets = entities ? *entities : documents_.lock_exclude(ctx->selected_entities);
    if (targets.empty()) return QStringLiteral("鏡像: 反転できる図形がありません");

    const Matrix44 reflection = r->matrix();
    CommandList commands;
    // Dimensions changed in place are gathered here and become a single command after the loop,
    // while copies and other entities get a command each.
    EditPlan dim_plan;
    int skipped_dims = 0;
    for (const EntityPtr& e : targets) {
        if (!e || !e->is_alive()) continue;
        if (is_dimension(*e)) {
            // A linear dimension built alike on both sides is mirrored by its
            // points and redrawn, so its text stays readable.
            if (std::optional<AttrMap> attrs = mirrored_dimension_attrs(e, p1.x, p1.y, r->a, r->b)) {
                if (keep_source) {
                    commands.push_back(std::make_shared<MirrorDimensionCopyCommand>(doc, e, std::move(*attrs)));
                } else {
                    // The values before the change are read here because the next step moves the
                    // new ones away. An attribute the dimension does not hold gets no old value.
                    AttrMap old_values;
                    for (const auto& [name, value] : *attrs)
                        if (std::optional<dxf::DxfValue> before = e->get(name)) old_values.emplace(name, *before);
                    dim_plan.dim_updates.push_back({e, std::move(*attrs), std::move(old_values)});
                    dim_plan.touched.push_back(e);
                }
                continue;
            }
            // These dimensions are left unchanged and counted, and the number is added to the
            // message.
            if (!dim_matrix_ok(*e)) {
                ++skipped_dims;
                continue;
            }
        }
        // Reached by other entities and by dimensions that have no point-based mirror but can take
        // a matrix.
        const auto [forward, inverse] = mirror_matrices_for(e, reflection, p1.x, p1.y, r->a, r->b, r->axis_deg);
        if (keep_source) {
            // The matrix goes into the lambda by value, since the command runs after this
            // iteration has ended. It is applied to the copy, and the source stays as it is.
            commands.push_back(std::make_shared<OffsetEntityCommand>(
                doc, e, [m = forward](const EntityPtr& copy) { apply_matrix(copy, m); }, "MirrorCopy"));
        } else {
            commands.push_back(std::make_shared<TransformEntityCommand>(e, forward, inverse));
        }
    }
    const QString note = skipped_dims > 0
                             ? QStringLiteral(" | 寸法 %1 個は反転しませんでした (図面の面から傾いた寸法)").arg(skipped_dims)
                             : QString();
    // Read before the plan is moved away. Three dimensions share one drive command, so the count
    // further down adds 2 to the number of batch members.
    const int dim_updates = static_cast<int>(dim_plan.dim_updates.size());
    if (dim_updates > 0) commands.push_back(std::make_shared<DimensionDriveCommand>(doc, std::move(dim_plan)));
    if (commands.empty()) return QStringLiteral("鏡像: 反転できる図形がありません") + note;

    auto batch = std::make_shared<AtomicBatchCommand>(std::move(commands), keep_source ? "MirrorCopy" : "Mirror");
    // Set before the batch runs, so that a notice about locked layers raised during the run
    // reaches the user.
    ctx->cmd_history.lock_notice = [this](int count, const std::vector<std::string>& layers, bool refused) {
        documents_.lock_notice(count, layers, refused);
    };
    // An exception ends here: its text goes to the log, and the caller gets a message with the
    // type name only.
    try {
        ctx->cmd_history.execute(batch);
    } catch (const std::exception& e) {
        log_line("mirror", std::string("the mirror was taken back: ") + e.what());
        scene_.refresh();
        return QStringLiteral("鏡像: 反転できない図形がありました — 何も変えていません (%1)")
                   .arg(QString::fromStdString(short_type_name(typeid(e)))) +
               note;
    }
    // If the batch is not on top of the history it was not recorded, so the result is reported as
    // nothing mirrored.
    if (ctx->cmd_history.top() != batch) {
        scene_.refresh();
        return QStringLiteral("鏡像: 反転できる図形がありません") + note;
    }
    // The drive command carries every queued dimension; each counts once.
    const int count = static_cast<int>(batch->members().size()) + (dim_updates > 0 ? dim_updates - 1 : 0);
    // The list is replaced only after a successful copy run; flip_selection reads it to select the
    // new entities. Members that made no copy are passed over.
    if (keep_source) {
        last_mirror_copies_.clear();
        for (const CommandPtr& member : batch->members())
            if (const auto* copy = dynamic_cast<const CopyEntityCommand*>(member.get()); copy && copy->copied)
                last_mirror_copies_.push_back(copy->copied);
    }
    scene_.refresh();
    return (keep_source ? QStringLiteral("鏡像完了 (反転コピー: %1件・元の図形は残しました)").arg(count)
                        : QStringLiteral("鏡像完了 (反転移動: %1件)").arg(count)) +
           note;
}

// Flips about an axis worked out from the selection's box, so no axis needs to be clicked. "v"
// flips top to bottom about a horizontal line, and any other value flips left to right.
void TransformController::flip_selection(const QString& direction) {
    DocumentContext* ctx = documents_.context();
    if (ctx) selection_.prune_dead_selection();
    if (!documents_.document() || !ctx || ctx->selected_entities.empty()) {
        status_.show_status(QStringLiteral("[鏡像] 先に反転したい図形を選択してください (図形をクリック)"), 4000);
        return;
    }
    // Locked entities are removed before the box is measured, so the axis fits the entities that
    // will be flipped.
    const std::vector<EntityPtr> remaining = documents_.lock_exclude(ctx->selected_entities);
    if (remaining.empty()) return;
    std::optional<WorldBox> box = selection_.selection_true_bbox(remaining);
    if (!box) {
        // The fallback joins the separate boxes of the entities that have one; if none has,
        // `picks` stays empty and the user is asked for an axis.
        std::optional<WorldBox> picks;
        for (const EntityPtr& e : remaining)
            if (const std::optional<Box> pick = entity_box(*e))
                if (const std::optional<WorldBox> world = as_world_box(*pick)) unite(picks, *world);
        box = picks;
    }
    if (!box) {
        status_.show_status(
            QStringLiteral("[鏡像] この図形は外形を測れません — 鏡 (軸) の 2 点を図面上でクリックしてください"), 4000);
        return;
    }
    // Read once, so that the axis, the mirror call and the message all follow the same choice.
    const bool keep = mirror_keep_source_;
    const double cx = (box->xmin + box->xmax) / 2.0, cy = (box->ymin + box->ymax) / 2.0;
    Vec2 p1, p2;
    QString word, side;
    if (direction == QLatin1String("v")) {
        // With the source kept, the axis is the top edge and the copy lands beside it: a box from
        // y 0 to 40 gives a copy from 40 to 80. Without it, the axis is the middle at 20 and the
        // box stays where it was.
        const double y = keep ? box->ymax : cy;
        // Two points on the line are enough; their spacing of 2 only has to be clear of the
        // coincidence limit.
        p1 = {cx - 1.0, y};
        p2 = {cx + 1.0, y};
        word = QStringLiteral("上下");
        side = QStringLiteral("上隣");
    } else {
        // The same choice for the vertical axis: the right edge for a copy, the middle for a flip
        // in place.
        const double x = keep ? box->xmax : cx;
        p1 = {x, cy - 1.0};
        p2 = {x, cy + 1.0};
        word = QStringLiteral("左右");
        side = QStringLiteral("右隣");
    }
    const QString result = mirror_selection_about(p1, p2, keep, remaining);
    // Done whatever the result, so that an axis point already clicked does not carry over into the
    // next mirror.
    clear_tool_state(tool_documents_, tool_canvas_);
    if (!result.startsWith(QStringLiteral("鏡像完了"))) {
        status_.show_status(result, 6000);
        return;
    }
    QString tail;
    if (keep) {
        // Only copies still in the drawing may enter the selection.
        std::vector<EntityPtr> copies;
        for (const EntityPtr& e : last_mirror_copies_)
            if (still_in_drawing(e)) copies.push_back(e);
        if (!copies.empty()) {
            // The copies replace the sources as the selection, so the move tool can be used on
            // them at once.
            ctx->selected_entities = copies;
            selection_.show_selection_visuals();
            tail = QStringLiteral("反転した複製を元の図形の%1に作りました (複製を選択中 — 位置は移動ツールで調整)").arg(side);
        } else {
            tail = QStringLiteral("反転した複製を元の図形の%1に作りました (位置は移動ツールで調整)").arg(side);
        }
    } else {
        // The selected entities are the same but have moved, so their markers must be drawn again.
        selection_.show_selection_visuals();
        tail = QStringLiteral("もう一度押すと元の向きに戻ります");
    }
    status_.show_status(QStringLiteral("%1に反転しました — %2 | %3 | Ctrl+Z: 戻す").arg(word, result, tail), 6000);
}

// Draws the axis well past both points and then the reflected selection. Coinciding points give an
// empty path, and without a context only the axis is drawn.
QPainterPath TransformController::mirror_ghost_path(Vec2 p1, Vec2 p2) {
    QPainterPath path;
    const std::optional<Reflection> r = reflection_through(p1, p2);
    if (!r) return path;
    const double length = p1.distance(p2);
    // Used when there is no viewport or its visible area is not valid.
    double reach = 4.0 * length;
    if (const CadViewport* view = &scene_.canvas(); view->viewport()) {
        const QRectF seen = view->mapToScene(view->viewport()->rect()).boundingRect();
        // The line has to cross the visible area at any zoom. A view of 400 by 300 with points 50
        // apart gives 800 beyond each point.
        if (seen.isValid()) reach = 2.0 * std::max({seen.width(), seen.height(), length});
    }
    // The length cannot be zero here, because coinciding points have already returned.
    const Vec2 along = (p2 - p1) / length;
    add_ring(path, {p1 - along * reach, p2 + along * reach}, false);

    const DocumentContext* ctx = documents_.context();
    if (!ctx) return path;
    const std::vector<EntityPtr>& selected = ctx->selected_entities;
    if (selected.size() > GHOST_OUTLINE_MAX) {
        // The ghost is built anew for each call, so a large selection is shown by one box to keep
        // the cost down.
        if (const std::optional<WorldBox> all = selection_.selection_bbox()) add_reflected_box(path, *r, *all);
        return path;
    }
    for (const EntityPtr& e : selected) {
        if (!e || !e->is_alive()) continue;
        // Caught for each entity, so that one failure does not lose the rest of the ghost.
        try {
            add_reflected_outline(path, *r, e);
        } catch (const std::exception& error) {
            log_line("mirror", std::string("an entity's ghost could not be drawn: ") + error.what());
        }
    }
    return path;
}

// Builds the panel on first use and returns the same one afterwards. A failed build is logged and
// gives null, and the next call tries again.
MirrorPanel* TransformController::mirror_panel() {
    if (mirror_panel_widget_) return mirror_panel_widget_;
    try {
        auto* panel = new MirrorPanel(dialogs_.dialog_parent());
        // Set before the signals are connected, so that filling in the start value cannot come
        // back as a change by the user.
        panel->set_keep(mirror_keep_source_);
        // The dialog parent is the context object, so these connections end when it is destroyed.
        // The lambdas also use this controller, which has to exist as long as they can fire.
        QObject::connect(panel, &MirrorPanel::flip_requested, dialogs_.dialog_parent(),
                         [this](const QString& direction) { flip_selection(direction); });
        QObject::connect(panel, &MirrorPanel::keep_changed, dialogs_.dialog_parent(), [this](bool on) { set_mirror_keep_source(on); });
        QObject::connect(panel, &MirrorPanel::closed, dialogs_.dialog_parent(), [this] {
            // Closing the panel leaves the mirror tool. The test keeps a close under another tool
            // from switching that tool off.
            if (tools_.tool_mode() == ToolMode::MIRROR) tools_.set_tool(ToolMode::SELECT);
        });
        // Stored last, so a build that throws does not leave a half-connected panel behind.
        mirror_panel_widget_ = panel;
    } catch (const std::exception& e) {
        log_line("mirror", std::string("the mirror panel could not be built: ") + e.what());
    }
    return mirror_panel_widget_;
}

void TransformController::show_mirror_panel() {
    MirrorPanel* panel = mirror_panel();
    if (!panel) return;
    panel->set_keep(mirror_keep_source_);
    // Placed only on the first showing; later ones keep the position the user gave it.
    if (!mirror_panel_placed_) {
        // The panel has not been shown yet, so its size is settled first and the larger of hint
        // and actual size is used in the placing.
        panel->adjustSize();
        const QSize size = panel->sizeHint().expandedTo(panel->size());
        const CadViewport* view = &scene_.canvas();
        const QPoint left_top = view->mapToGlobal(QPoint(0, 0));
        // Puts the panel 24 pixels inside the right edge: a view at x 200 with width 1000 and a
        // panel of 300 give 876. If the panel is wider than the view, it starts at the left edge.
        const int x = std::max(left_top.x(), left_top.x() + view->width() - 24 - size.width());
        panel->move(x, left_top.y() + 24);
        mirror_panel_placed_ = true;
    }
    panel->show();
    panel->raise();
}

MirrorPanel* TransformController::mirror_panel_widget() const { return mirror_panel_widget_; }

// Hidden and not destroyed, so its place and connections remain for the next showing.
void TransformController::hide_mirror_panel() {
    if (mirror_panel_widget_) mirror_panel_widget_->hide();
}

// Rotates the selection about the mean of its entities' centres, so no base point is clicked.
// Entities without a centre do not count towards the base but are rotated with the others.
void TransformController::quick_rotate_selection() {
    DocumentContext* ctx = documents_.context();
    if (ctx) selection_.prune_dead_selection();
    if (!documents_.document() || !ctx || ctx->selected_entities.empty()) {
        status_.show_status(QStringLiteral("先にエンティティを選択してください"), 3000);
        return;
    }
    // A copy, so the base point and the batch use the same entities even if the selection changes
    // while the dialog is open.
    const std::vector<EntityPtr> entities = ctx->selected_entities;
    Vec2 sum{0.0, 0.0};
    int counted = 0;
    for (const EntityPtr& e : entities) {
        if (const std::optional<Vec2> c = rotate_center(e)) {
            sum = sum + *c;
            ++counted;
        }
    }
    // Tested before the division below and before the dialog, so the user is not asked for an
    // angle that could not be used.
    if (counted == 0) {
        status_.show_status(QStringLiteral("回転基点を計算できません"), 3000);
        return;
    }
    const Vec2 base = sum / static_cast<double>(counted);
    const std::optional<double> angle = ask_rotate_angle();
    if (!angle) return;
    // Uses the same batch as the rotate tool, so undo treats both alike. On failure it returns
    // before the message that reports success.
    if (!documents_.run_tool_command(rotation_batch(entities, base, *angle), QStringLiteral("回転できませんでした: "))) return;
    selection_.show_selection_visuals();
    status_.show_status(QStringLiteral("回転完了: %1° (基点 中心 %2,%3) — 選択は維持")
                            .arg(short_decimal(*angle), number_text(base.x), number_text(base.y)),
                        3000);
}

} // namespace pelmio
