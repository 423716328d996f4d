// The guard, the lock test, reading a polyline and running one edit: shared
// by the two vertex tools and the polyline edit menu.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "app/pline/pline_tools.h"
#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/commands/geometry_commands.h"
#include "core/history/lock_gate.h"
#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "modules/geom/select_filter/select_filter.h"

namespace pelmio {
namespace {

namespace pe = pline_edit;

// Turns one polyline edit into a single history command and brings both polyline formats to the
// same plain vertex list first. pline_state reads an entity into vertices and a closed flag, or
// into a refusal text; the caller changes a copy and hands the new and the old values to
// pline_apply. That builds the command through pline_command, executes it and returns the
// resulting entity with a text for the user. An LWPOLYLINE is edited in place, while an old
// POLYLINE is swapped for a new entity. pline_apply does not call pline_refusal or
// pline_locked_text, so their wording appears only if the caller asks for it beforehand.
const QString PAPER_SPACE_TEXT =
    QStringLiteral("紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。");

/// The attributes an old POLYLINE hands on to its replacement, when it carries them.
constexpr const char* CARRIED[] = {"layer",        "color",     "true_color", "linetype", "lineweight",
                                   "ltscale",      "transparency", "thickness", "extrusion"};

// A missing attribute or one of another type counts as 0, so flag tests on the result simply fail.
// A double is cut toward zero: 1.9 gives 1.
std::int64_t int_attr(const dxf::Entity& e, const char* name) {
    const std::optional<dxf::DxfValue> v = e.get(name);
    if (!v) return 0;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
    if (const auto* d = std::get_if<double>(&*v)) return static_cast<std::int64_t>(*d);
    return 0;
}

// Only the reason is set; vertices and the closed flag keep their defaults, so a refused state
// carries no partly read geometry.
PlineState refused(const QString& reason) {
    PlineState state;
    state.reason = reason;
    return state;
}

/// The entity's own vertex list when it still reads as `vertices`, so that
/// undo writes back exactly what the file held; else the plain list.
PolylinePoints old_points_of(const dxf::EntityPtr& e, const pe::Vertices& vertices) {
    if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(e.get()); lw && pe::normalize(lw->vertices()) == vertices)
        return lw->vertices();
    return pe::to_lw_points(vertices);
}

} // namespace

// The drawing test comes first, so the paper space flag matters only when a drawing is open. No
// value means the tool may go on.
std::optional<std::pair<QString, int>> pline_refusal(const QString& tag, bool has_drawing, bool paper_space) {
    if (!has_drawing)
        return std::make_pair(tag + QStringLiteral(" 図面がありません (先に図面を開くか、新しく作ってください)"), 4000);
    // The vertex arithmetic is linked in, so the "module missing" refusal cannot occur.
    if (paper_space) return std::make_pair(PAPER_SPACE_TEXT, 3000);
    return std::nullopt;
}

// An empty text means there is no lock to report, which includes a null entity.
QString pline_locked_text(const dxf::Document* doc, const dxf::EntityPtr& e) {
    if (!e) return {};
    const std::string layer = layer_name_of(e);
    if (!layer_is_locked(doc, layer)) return {};
    return QStringLiteral("レイヤ「%1」はロックされているので変えません (ロックを外すか、別のポリラインをクリック)")
        .arg(q(layer));
}

// The checks run from cheap to costly: null, type, plane, then the vertices themselves. Anything
// thrown while reading becomes a refusal text, so callers get a state back instead of an exception
// from the read.
PlineState pline_state(const dxf::EntityPtr& e) {
    if (!e) return refused(QStringLiteral("図形を読めません"));
    const std::string type = e->dxftype();
    if (type != "LWPOLYLINE" && type != "POLYLINE")
        return refused(q(entity_kind_name(e)) + QStringLiteral("はポリラインではありません"));
    if (ocs_state_of(e) == 2)
        return refused(QStringLiteral("傾いた面に描かれたポリラインは編集できません (図面の平面に描かれたものが対象)"));
    PlineState state;
    try {
        if (type == "POLYLINE") {
            if (const std::optional<std::string> problem = pe::old_polyline_problem(*e)) return refused(q(*problem));
            pe::OldPolyline old = pe::old_polyline_vertices(*e);
            state.vertices = std::move(old.vertices);
            state.closed = old.closed;
        } else {
            // The cast is to a reference, so an entity that names itself LWPOLYLINE but is of
            // another class throws here and ends in the catch below, not in a null pointer.
            const auto& lw = dynamic_cast<const dxf::LWPolyline&>(*e);
            state.vertices = pe::normalize(lw.vertices());
            // Bit 1 of the flag word marks a closed polyline and the other bits are ignored: 129 &
            // 1 is 1, closed; 128 & 1 is 0, open.
            state.closed = (int_attr(*e, "flags") & 1) != 0;
        }
    } catch (const std::exception& ex) {  // boundary: the failure is the tool's refusal text
        return refused(QStringLiteral("頂点を読めません (%1)").arg(q(ex.what())));
    }
    if (state.vertices.size() < 2) return refused(QStringLiteral("頂点が 2 つ未満のポリラインは編集できません"));
    return state;
}

dxf::DxfAttribs pline_old_attrs(const dxf::EntityPtr& e) {
    dxf::DxfAttribs attrs;
    for (const char* name : CARRIED) {
        // The try sits inside the loop so that one unreadable attribute costs only itself and the
        // remaining names are still copied.
        try {
            if (std::optional<dxf::DxfValue> value = e->get(name)) attrs[name] = std::move(*value);
        } catch (const std::exception& ex) {
            log_line("ポリライン編集", std::string("an attribute of the old polyline was left out: ") + ex.what());
        }
    }
    try {
        if (const std::optional<dxf::DxfValue> elevation = e->get("elevation")) {
            double z = 0.0;
            // An elevation held as a point, as in an old POLYLINE, gives its z, so (0, 0, 2.5)
            // becomes the plain number 2.5. A height of 0 is not written at all.
            if (const auto* p = std::get_if<dxf::Vec3>(&*elevation)) z = p->z;
            else if (const auto* d = std::get_if<double>(&*elevation)) z = *d;
            if (z != 0.0) attrs["elevation"] = z;
        }
        // Only this one bit is taken over. The closed bit is added later by pline_command, from
        // the new state and not from the old entity.
        if (int_attr(*e, "flags") & pe::PL_LINETYPE_GEN) attrs["flags"] = pe::PL_LINETYPE_GEN;
    } catch (const std::exception& ex) {
        log_line("ポリライン編集", std::string("the elevation of the old polyline was left out: ") + ex.what());
    }
    return attrs;
}

PlineCommand pline_command(dxf::Document* doc, const dxf::EntityPtr& e, const pe::Vertices& new_vertices,
                            bool new_closed, const pe::Vertices& old_vertices, bool old_closed,
                            const std::string& description) {
    if (e->dxftype() == "LWPOLYLINE") {
        auto cmd = std::make_shared<PlineEditCommand>(e, pe::to_lw_points(new_vertices),
                                                       old_points_of(e, old_vertices), new_closed, old_closed,
                                                       description);
        // The entity object stays the same, so references to it, such as the selection, remain
        // valid after the edit.
        return {cmd, [e] { return e; }};
    }
    RecipeKeywords keywords;
    keywords.dxfattribs = pline_old_attrs(e);
    // The attributes are applied after the closed option, so a carried flag word must hold it too.
    if (auto it = keywords.dxfattribs.find("flags"); it != keywords.dxfattribs.end())
        it->second = pe::PL_LINETYPE_GEN | (new_closed ? std::int64_t{1} : std::int64_t{0});
    keywords.options = {{"format", std::string("xyseb")}, {"close", std::int64_t{new_closed ? 1 : 0}}};
    auto add = std::make_shared<AddEntityDirectCommand>(doc, "add_lwpolyline", RecipeArgs{pe::xyseb(new_vertices)},
                                                        std::move(keywords));
    // Deleting and adding travel as one command, so history sees a single step and undoing it
    // concerns both halves.
    auto batch = std::make_shared<AtomicBatchCommand>(
        CommandList{std::make_shared<DeleteEntityCommand>(doc, e), add}, description);
    // The new entity is read from the add command at call time, not now, because it is produced by
    // running the command. Call edited() only after execution; the captured pointer keeps the add
    // command alive until then.
    return {batch, [add] { return add->entity; }};
}

PlineApplied pline_apply(DocumentContext& ctx, const std::function<void()>& refresh, const dxf::EntityPtr& e,
                          const pe::Vertices& new_vertices, bool new_closed, const pe::Vertices& old_vertices,
                          bool old_closed, const QString& what) {
    PlineCommand edit;
    try {
        edit = pline_command(ctx.doc().get(), e, new_vertices, new_closed, old_vertices, old_closed,
                              QStringLiteral("ポリライン編集 (%1)").arg(what).toStdString());
        ctx.cmd_history.execute(edit.command);
    } catch (const std::exception& ex) {
        log_line("ポリライン編集", ex.what());
        return {nullptr, QStringLiteral("編集できませんでした: %1 (図面は変えていません)").arg(q(ex.what()))};
    }
    // Returning from execute() without an exception does not prove that the command ran, so the
    // newest history entry is compared with it. The empty text leaves the caller nothing to show
    // over the notice already given.
    if (ctx.cmd_history.top() != edit.command) {
        // The lock gate refused it and shows its own notice.
        refresh();
        return {nullptr, {}};
    }
    const dxf::EntityPtr edited = edit.edited();
    // A replaced polyline takes the old one's place in the selection, at the same position. This
    // comes before refresh(), which would otherwise run while the selection still held the deleted
    // entity.
    if (edited && edited != e)
        std::replace(ctx.selected_entities.begin(), ctx.selected_entities.end(), e, edited);
    refresh();
    const bool replaced = edited && edited != e;
    return {edited, replaced ? QStringLiteral(" ※旧形式のポリラインは、新しい形式のポリラインに置き換えました") : QString()};
}

} // namespace pelmio
