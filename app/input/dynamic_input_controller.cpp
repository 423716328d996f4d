// Dynamic input: the box beside the cursor where the next point of a tool,
// or the number of a clicked grip, is typed; reading what was typed into a
// world point relative to the tool's anchor; and the grip numeric input.
#include "app/input/dynamic_input_controller.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "app/input/dyn_input_edit.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/canvas/cad_viewport.h"
#include "app/support/number_fields.h"
#include "app/support/status_bar.h"
#include "app/tools/grip_edit.h"
#include "core/base/log.h"
#include "core/history/entity_refs.h"
#include "dxf/math/angles.h"
#include "modules/draw/expr_input/expr_input.h"

namespace pelmio {
namespace {

using dxf::Vec2;

// Pixel offsets of the box from the cursor. A grip's box sits closer below it than a point's box.
constexpr int BOX_RIGHT = 18;
constexpr int BOX_DOWN = 44;
constexpr int BOX_DOWN_GRIP = 24;

const QString PLACEHOLDER_EDGE = QStringLiteral("辺の移動量 +外/-内 例:500");
const QString PLACEHOLDER_RADIUS = QStringLiteral("新しい半径 例:750");
const QString PLACEHOLDER_SHIFT = QStringLiteral("移動量 dx,dy 例:100,50");
const QString PLACEHOLDER_UNKNOWN = QStringLiteral("数値を入力");

QString normalized(const QString& text) {
    return QString::fromStdString(expr_input::normalize(text.toStdString())).trimmed();
}

// Compares with the names grip_type_name gives, so both directions stay in step; a name outside
// these three kinds gives nullopt.
std::optional<GripType> grip_type_from(const QString& name) {
    for (const GripType t : {GripType::Vertex, GripType::Center, GripType::Edge})
        if (name == QLatin1String(grip_type_name(t))) return t;
    return std::nullopt;
}

/// A typed number with its commas taken out, so "1,000" reads as 1000.
double read_without_commas(const QString& text) {
    // Only for inputs that are a single number. Where a comma separates dx from dy, finite_num is
    // used on each side instead.
    QString plain = text;
    plain.remove(QLatin1Char(','));
    return finite_num(plain);
}

} // namespace

DynamicInputController::DynamicInputController(SceneAccess& scene, ToolSwitch& tools, SelectionAccess& selection,
                                               StatusSink& status, InputCalls calls)
    : scene_(scene), tools_(tools), selection_(selection), status_(status), calls_(std::move(calls)) {
    // receiver_ is the context object, so the connection ends when this controller is destroyed,
    // even if the canvas lives on.
    QObject::connect(&scene_.canvas(), &CadViewport::grip_clicked, &receiver_,
                     [this](const dxf::EntityPtr& entity, int index, const QString& type) {
                         on_grip_clicked(entity, index, type);
                     });
}

// edit_ is a QPointer, so it is already null if the viewport widget deleted the box first.
DynamicInputController::~DynamicInputController() {
    // A box losing the focus as the window goes would otherwise call into this.
    if (edit_) edit_->disconnect(&receiver_);
}

DynInputEdit* DynamicInputController::edit() const { return edit_; }

bool DynamicInputController::dyn_visible() const { return edit_ && edit_->isVisible(); }

DynInputEdit* DynamicInputController::ensure_dyn_edit() {
    // A box is reused only while it sits on the canvas's present viewport widget. If the former
    // viewport was deleted along with its box, edit_ is null and a new one is made directly.
    QWidget* host = scene_.canvas().viewport();
    if (edit_ && edit_->parentWidget() == host) return edit_;
    if (edit_) {
        // The canvas changed its viewport widget (OpenGL switch): the old box goes.
        DynInputEdit* old = edit_;
        // Disconnected before it is hidden, so a focus loss on the way out cannot reach dyn_cancel
        // and drop a grip that has just been set as pending. deleteLater puts off the deletion to
        // the event loop, in case one of the box's own handlers is still running.
        old->disconnect(&receiver_);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto* box = new DynInputEdit(host);
    box->resize(DynInputEdit::WIDTH, box->sizeHint().height());
    box->hide();
    // The receiver is this controller's own, so the disconnect above finds these connections.
    QObject::connect(box, &QLineEdit::textChanged, &receiver_, [this](const QString& text) { dyn_preview(text); });
    QObject::connect(box, &DynInputEdit::committed, &receiver_, [this](const QString& text) { dyn_commit(text); });
    QObject::connect(box, &DynInputEdit::cancelled, &receiver_, [this] { dyn_cancel(); });
    edit_ = box;
    return box;
}

namespace {

/// Places the box beside the cursor inside the viewport, shows it with the
/// focus and repaints where it stood before.
void show_box_at_cursor(CadViewport& view, DynInputEdit& box, int down) {
    QWidget* host = box.parentWidget();
    const bool was_visible = box.isVisible();
    const QRect before = box.geometry();
    if (view.last_cursor_world() && host) {
        // Clamped so the whole box stays in view: in a viewport 800 wide, a cursor at x 700 asks
        // for 718 but the 168-wide box is put at 632. The inner max keeps the upper bound from
        // going below 0 when the viewport is smaller than the box, which std::clamp does not
        // allow.
        const QPoint at = view.last_view_pos() + QPoint(BOX_RIGHT, down);
        const int x = std::clamp(at.x(), 0, std::max(0, host->width() - box.width()));
        const int y = std::clamp(at.y(), 0, std::max(0, host->height() - box.height()));
        box.move(x, y);
    }
    box.show();
    box.raise();
    // With this focus reason QLineEdit does not select its text, as it does on Tab. The character
    // put in by start_dyn_input therefore stays when the next one is typed.
    box.setFocus(Qt::OtherFocusReason);
    // Only a box moved while shown leaves an old place to repaint; the area covers both places
    // with a margin of 4 pixels.
    if (was_visible && host && box.geometry() != before)
        host->update(before.united(box.geometry()).adjusted(-4, -4, 4, 4));
}

} // namespace

// Without a first point there is no anchor to measure from, so no box is opened.
void DynamicInputController::prompt_dyn_input() {
    if (tools_.tool_points().empty()) return;
    DynInputEdit* box = ensure_dyn_edit();
    box->clear();
    show_box_at_cursor(scene_.canvas(), *box, BOX_DOWN);
}

void DynamicInputController::start_dyn_input(const QString& character) {
    if (tools_.tool_points().empty()) return;
    DynInputEdit* box = ensure_dyn_edit();
    box->setText(character);
    box->setCursorPosition(box->text().size());
    show_box_at_cursor(scene_.canvas(), *box, BOX_DOWN);
}

void DynamicInputController::on_grip_clicked(const dxf::EntityPtr& entity, int index, const QString& type) {
    // The entity may have left the drawing since its grip was drawn; the selection visuals are
    // then refreshed and no box opens.
    if (!still_in_drawing(entity)) {
        selection_.show_selection_visuals();
        return;
    }
    const std::optional<GripType> grip = grip_type_from(type);
    // This is what makes the next dyn_commit go to the grip rather than to the active tool. It
    // also holds the entity until the input is committed or cancelled.
    grip_numeric_pending_ = GripNumericPending{entity, index, grip.value_or(GripType::Vertex)};
    QString placeholder = PLACEHOLDER_SHIFT;
    try {
        if (grip == GripType::Edge) placeholder = PLACEHOLDER_EDGE;
        else if (grip == GripType::Vertex && entity->dxftype() == "CIRCLE") placeholder = PLACEHOLDER_RADIUS;
    } catch (const std::exception& e) {
        log_line("grip", std::string("the grip's entity could not be read: ") + e.what());
        placeholder = PLACEHOLDER_UNKNOWN;
    }
    DynInputEdit* box = ensure_dyn_edit();
    box->clear();
    box->setPlaceholderText(placeholder);
    show_box_at_cursor(scene_.canvas(), *box, BOX_DOWN_GRIP);
    status_.show_status(QStringLiteral("グリップ数値入力: %1 | Enter=適用 / Esc=取消").arg(placeholder), 0);
}

// Runs on each change of the text, including those made by code. Text that has no description
// leaves the status bar as it was.
void DynamicInputController::dyn_preview(const QString& text) {
    const std::optional<std::string> preview = expr_input::describe_point_input(text.toStdString(), DYN_INPUT_MAX);
    if (!preview) return;
    status_.show_status(QStringLiteral("数値入力: %1 %2  | Enter=確定 / Esc=取消")
                            .arg(text.trimmed(), QString::fromStdString(*preview)),
                        6000);
}

std::optional<Vec2> DynamicInputController::dyn_anchor() {
    const std::vector<dxf::Vec3>& points = tools_.tool_points();
    if (points.empty()) return std::nullopt;
    // These two steps ask for a radius: a typed length or angle is taken from the centre.
    const ToolMode mode = tools_.tool_mode();
    // With the points (0,0) and (100,0), an arc or ellipse measures from (0,0), while another tool
    // measures from (100,0).
    const bool from_centre = points.size() == 2 && (mode == ToolMode::ARC || mode == ToolMode::ELLIPSE);
    const dxf::Vec3& p = from_centre ? points.front() : points.back();
    return Vec2{p.x, p.y};
}

// Serves both the box and the command bar. The text is offered in a fixed order: a pending grip,
// the active tool's own reading, the end of a multipoint tool, and last a point relative to the
// anchor.
void DynamicInputController::dyn_commit(const QString& text) {
    QString rest = normalized(text);
    const bool had_at = rest.startsWith(QLatin1Char('@'));
    // The "@" does not change the value, since input is relative either way. It is remembered only
    // to tell a lone "@" from an empty entry.
    if (had_at) rest = rest.mid(1).trimmed();
    if (grip_numeric_pending_) {
        grip_numeric_commit(rest);
        return;
    }
    // tool_typed is the one callback that may be left unset; the others are called without a
    // check. When the tool takes the text but does not set done, the box stays open.
    if (bool done = false; calls_.tool_typed && calls_.tool_typed(rest, done)) {
        if (done) dyn_hide();
        return;
    }
    const std::optional<Vec2> anchor = dyn_anchor();
    if (had_at && rest.isEmpty() && anchor) {
        status_.show_status(QStringLiteral("動的入力: @ の後に値を入れてください (例: @1000,2000 / @1000<45)"), 2500);
        return;
    }
    // A plain Enter ends a multipoint tool. If none was running, the empty text falls through to
    // the cancel below.
    if (rest.isEmpty() && !had_at && calls_.finish_multipoint_tool()) return;
    if (rest.isEmpty() || !anchor) {
        dyn_cancel();
        return;
    }
    const std::optional<Vec2> cursor = scene_.canvas().last_cursor_world();
    Vec2 target;
    try {
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        const qsizetype angle_sign = rest.indexOf(QLatin1Char('<'));
        // A comma is looked for before "<". From the anchor (500,500), "1000,2000" gives
        // (1500,2500).
        if (comma >= 0) {
            target = *anchor + Vec2{finite_num(rest.left(comma)), finite_num(rest.mid(comma + 1))};
        } else if (angle_sign >= 0) {
            const QString length_text = rest.left(angle_sign).trimmed();
            const double degrees = finite_num(rest.mid(angle_sign + 1));
            // "<45" without a length keeps the cursor's distance from the anchor and changes only
            // the direction; with no cursor position the length is 0. From (0,0), "100<90" gives
            // (0,100).
            const double length = !length_text.isEmpty() ? finite_num(length_text)
                                  : cursor               ? anchor->distance(*cursor)
                                                         : 0.0;
            target = *anchor + Vec2::from_angle(degrees * dxf::PI / 180.0, length);
        } else {
            const double length = finite_num(rest);
            Vec2 direction{1.0, 0.0};
            // A lone length runs from the anchor towards the cursor: anchor (0,0), cursor (30,40)
            // and "100" give (60,80). The distance check avoids a division by zero when the cursor
            // is on the anchor; the direction is then +x.
            if (cursor && cursor->distance(*anchor) > 0.0) direction = (*cursor - *anchor) / cursor->distance(*anchor);
            target = *anchor + direction * length;
        }
    } catch (const std::exception& e) {  // boundary: the unreadable input is the status text
        // Returning from here leaves the box open with its text, so the entry can be corrected.
        const QString why = num_error_text(e);
        if (!why.isEmpty())
            status_.show_status(
                QStringLiteral("動的入力: %1 (例: 1820/2 / 910*3<45 / 幅,高さ=910*2,1820)").arg(why), 6000);
        else
            status_.show_status(QStringLiteral("動的入力: 数値が不正か大きすぎます (例: 100 / 100<45 / "
                                               "幅,高さ=1000,2000 / @1000,2000)"),
                                2500);
        return;
    }
    // Hidden before the point is handed on, so that a box opened for the next point during that
    // call is not closed again.
    dyn_hide();
    calls_.point_clicked(target.x, target.y);
}

void DynamicInputController::grip_numeric_commit(const QString& text) {
    // Taken out and cleared first, so the grip is used once whatever happens next. Unlike a point,
    // a grip entry closes its box before the text is read, so after an unreadable number the grip
    // has to be clicked again.
    const std::optional<GripNumericPending> grip = std::exchange(grip_numeric_pending_, std::nullopt);
    if (edit_) edit_->setPlaceholderText(DynInputEdit::PLACEHOLDER);
    dyn_hide();
    if (!grip || !still_in_drawing(grip->entity) || text.trimmed().isEmpty()) return;
    const dxf::EntityPtr& entity = grip->entity;
    try {
        if (grip->type == GripType::Edge) {
            const double d = read_without_commas(text);
            const std::optional<std::pair<Vec2, Vec2>> side = edge_segment(*entity, grip->index);
            const std::optional<Vec2> outward = edge_outward_normal(*entity, grip->index);
            if (!side || !outward) return;
            // The side's midpoint is moved along the outward normal: for a side from (0,0) to
            // (100,0) with normal (0,-1), 500 gives (50,-500). A negative number moves it inward.
            const Vec2 target = side->first.lerp(side->second, 0.5) + *outward * d;
            calls_.grip_edited(entity, grip->index, QStringLiteral("edge"), target.x, target.y);
            return;
        }
        if (grip->type == GripType::Vertex && entity->dxftype() == "CIRCLE") {
            // Zero or a negative number becomes 0.001, so the circle keeps a positive radius.
            const double radius = std::max(read_without_commas(text), 0.001);
            Vec2 center = point_or_default(*entity, "center");
            // With a mirrored extrusion the stored centre has its x reversed against the world, so
            // a stored 200 stands at -200.
            if (is_mirrored_extrusion(*entity)) center.x = -center.x;
            // The radius is handed on as a point: the vertex grip is placed that far to the right
            // of the centre.
            calls_.grip_edited(entity, grip->index, QStringLiteral("vertex"), center.x + radius, center.y);
            return;
        }
        const qsizetype comma = text.indexOf(QLatin1Char(','));
        if (comma < 0) {
            status_.show_status(QStringLiteral("数値入力: dx,dy 形式で入力してください (例: 100,50)"), 3000);
            return;
        }
        const Vec2 shift{finite_num(text.left(comma)), finite_num(text.mid(comma + 1))};
        // The displacement starts from where the grip is now, found again by index and type. If
        // the entity no longer has that grip, nothing is edited.
        std::optional<Vec2> base;
        const std::vector<GripPoint> grips = grip_points(*entity);
        for (const GripPoint& g : grips)
            if (g.ref == grip->index && g.type == grip->type) base = g.point;
        if (!base) return;
        const Vec2 target = *base + shift;
        calls_.grip_edited(entity, grip->index, QLatin1String(grip_type_name(grip->type)), target.x, target.y);
    } catch (const std::exception& e) {  // boundary: the unreadable input is the status text
        const QString why = num_error_text(e);
        if (!why.isEmpty()) status_.show_status(QStringLiteral("数値入力: ") + why, 6000);
        else status_.show_status(QStringLiteral("数値入力: 形式が不正か大きすぎます"), 3000);
    }
}

// The pending grip is dropped even when no box exists. The placeholder is put back because
// on_grip_clicked replaces it with the grip's own.
void DynamicInputController::dyn_cancel() {
    grip_numeric_pending_.reset();
    if (!edit_) return;
    edit_->setPlaceholderText(DynInputEdit::PLACEHOLDER);
    dyn_hide();
}

// Leaves a pending grip untouched; dyn_cancel and grip_numeric_commit clear it before they call
// this.
void DynamicInputController::dyn_hide() {
    if (!edit_) return;
    // Hidden before the canvas takes the focus: a focus loss while the box is still visible would
    // emit cancelled and lead back through dyn_cancel.
    edit_->hide();
    scene_.canvas().viewport()->update();
    scene_.canvas().setFocus(Qt::OtherFocusReason);
}

} // namespace pelmio
