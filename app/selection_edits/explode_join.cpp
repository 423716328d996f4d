// Explode and join: the selection falls apart into its parts, or its
// touching pieces come together as polylines; each one undo step.
#include <QMessageBox>

#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <unordered_set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/pick_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/pline/pline_menu.h"
#include "app/pline/pline_tools.h"
#include "app/support/qt_text.h"
#include "app/selection_edits/selection_edits_controller.h"
#include "app/selection_edits/selection_steps.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/delete_commands.h"
#include "core/commands/entity_commands.h"
#include "core/edit/transforms.h"
#include "core/base/type_names.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/geometry/explode.h"
#include "modules/edit/explode_parts/explode_parts.h"
#include "modules/edit/pline_edit/pline_edit.h"

namespace pelmio {
namespace {

namespace pe = pline_edit;

// Prefix of the status texts join shows itself; pline_guard gets it too.
const QString JOIN_TAG = QStringLiteral("[結合]");

/// The look of join with its defaults: pieces join only when all of these
/// agree, compared as upper-cased text with the defaults filled in.
const std::pair<const char*, dxf::DxfValue> JOIN_KEYS[] = {
    {"layer", std::string("0")},     {"color", std::int64_t{256}},    {"true_color", std::string("NONE")},
    {"linetype", std::string("BYLAYER")}, {"lineweight", std::int64_t{-1}}, {"ltscale", 1.0},
    {"transparency", std::string("NONE")}, {"thickness", 0.0}};

/// The parts an entity explodes into; an empty list when it is of a kind
/// that stays. Raises when the parts cannot be made.
std::vector<EntityPtr> parts_of(const EntityPtr& e) {
    // An empty list alone does not settle the matter for the caller: an INSERT may also give no
    // parts, so apply_explode looks at the type as well before it leaves an entity alone.
    const std::string& type = e->dxftype();
    if (type == "INSERT") return explode_parts::block_ref_parts(*e);
    if (type == "LWPOLYLINE" || type == "POLYLINE") return dxf::virtual_entities(*e);
    if (type == "DIMENSION") return explode_parts::dimension_parts(*e);
    return {};
}

/// A value as join compares it: numbers without their storage kind, text upper-cased.
QString look_text(const dxf::DxfValue& v) {
    // Integer and double forms of one number give the same text, so 256 and 256.0 both become
    // "256" and the storage kind alone does not keep two pieces apart.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return QString::number(*i);
    // Seventeen significant digits are enough to tell any two different doubles apart, so there is
    // no tolerance here: 1.0 and 1.0000000001 are different looks.
    if (const auto* d = std::get_if<double>(&v)) return QString::number(*d, 'g', 17);
    if (const auto* s = std::get_if<std::string>(&v)) return q(*s).toUpper();
    // The last alternative is taken without a test; std::get throws if DxfValue ever holds another
    // kind, so a new kind needs its own branch above.
    const dxf::Vec3& p = std::get<dxf::Vec3>(v);
    return QStringLiteral("%1,%2,%3").arg(p.x, 0, 'g', 17).arg(p.y, 0, 'g', 17).arg(p.z, 0, 'g', 17);
}

/// The entity's look key and the attributes among JOIN_KEYS it sets itself.
std::pair<QString, dxf::DxfAttribs> join_look(const EntityPtr& e) {
    QString key;
    dxf::DxfAttribs explicit_attribs;
    // Values are appended in the order of JOIN_KEYS, each closed by U+001F. Without the separator,
    // layer "A1" with color 2 and layer "A" with color 12 would give the same text.
    for (const auto& [name, fallback] : JOIN_KEYS) {
        std::optional<dxf::DxfValue> value = e->get(name);
        key += look_text(value ? *value : fallback) + QChar(0x1f);
        // An unset attribute takes part in the key through its default but is not copied, so an
        // entity without a color and one with color 256 match while their attribute sets differ.
        // The move must come after the key has used the value.
        if (value) explicit_attribs[name] = std::move(*value);
    }
    return {key, explicit_attribs};
}

/// The pieces of an open LWPOLYLINE in world coordinates, or the reason to leave it.
std::variant<std::pair<std::vector<pe::Piece>, double>, QString> polyline_pieces(const dxf::Document* doc, const EntityPtr& e) {
    if (!pline_locked_text(doc, e).isEmpty()) return pline_locked_reason(e);
    // Pieces hold only x and y, with one height for the whole polyline, so a polyline on a tilted
    // plane cannot be expressed by them.
    if (ocs_state_of(e) == 2) return QStringLiteral("傾いた面に描かれたポリライン");
    try {
        // wcs_view and the reference cast below stay inside the try: a view that is not an
        // LWPolyline raises std::bad_cast, which ends as a skip reason instead of stopping the
        // join.
        const EntityPtr view = wcs_view(e);
        const auto& lw = dynamic_cast<const dxf::LWPolyline&>(*view);
        // Bit 1 of the flags marks a closed polyline; it has no free end to connect.
        if ((view->get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0) return QStringLiteral("閉じたポリライン");
        // A piece is made of two end points and a bulge, so a width would be lost in the join. The
        // constant width and both widths of the vertices are tested, with 1e-12 as the limit for
        // zero.
        bool wide = std::abs(view->get_double(dxf::keys::lwpolyline.CONST_WIDTH, 0.0)) > 1e-12;
        for (const dxf::LwVertex& v : lw.vertices())
            wide = wide || std::abs(v.start_width) > 1e-12 || std::abs(v.end_width) > 1e-12;
        if (wide) return QStringLiteral("幅のあるポリライン");
        const auto& vertices = lw.vertices();
        // Also catches an empty vertex list, so at least one piece comes out of the loop below.
        if (vertices.size() < 2) return QStringLiteral("頂点が 1 つのポリライン");
        std::vector<pe::Piece> pieces;
        // Each vertex but the last starts a piece: vertices 0, 1, 2 give the pieces 0-1 and 1-2.
        // The bulge of a segment is stored at its start vertex, so the bulge of the last vertex of
        // an open polyline is not needed.
        for (std::size_t k = 0; k + 1 < vertices.size(); ++k)
            pieces.push_back({{vertices[k].x, vertices[k].y}, {vertices[k + 1].x, vertices[k + 1].y}, vertices[k].bulge});
        return std::make_pair(std::move(pieces), view->get_double(dxf::keys::lwpolyline.ELEVATION, 0.0));
    } catch (const std::exception& ex) {
        log_line("join", std::string("a polyline could not be read: ") + ex.what());
        return QStringLiteral("読めない図形 (%1)").arg(q(ex.what()));
    }
}

/// One height and look: its pieces and the entity owning each.
struct JoinGroup {
    // Height of the first entity of the group, not rounded; only the group key uses the rounded
    // one.
    double z = 0.0;
    // Attributes set by the first entity of the group; the new polylines get these.
    dxf::DxfAttribs attribs;
    // Runs parallel to owners: pieces[m] belongs to owners[m], and the chain members are indices
    // into both. Always append to the two together.
    std::vector<pe::Piece> pieces;
    // An entity appears once per piece, so a polyline with three segments is listed three times.
    std::vector<EntityPtr> owners;
};

} // namespace

// Queues the copies of the parts of each entity that can be exploded, then one delete for all
// sources, and runs them as a single batch. Entities that fail or do not explode are passed over
// and do not hold up the others.
void SelectionEditsController::apply_explode() {
    // Must run before the selection is read, so that the loop below works on the pruned list.
    selection_.prune_dead_selection();
    const DocumentContext* ctx = documents_.context();
    if (!documents_.document() || !ctx || ctx->selected_entities.empty()) {
        dialogs_.ask(QMessageBox::Information, QStringLiteral("分解"),
                     QStringLiteral("分解する図形を先に選択してください。\n分解できるもの: ブロック・ポリライン・寸法"),
                     QMessageBox::Ok);
        return;
    }
    dxf::Document* doc = documents_.document();
    CommandList commands;
    std::vector<EntityPtr> exploded;
    for (const EntityPtr& e : documents_.lock_exclude(ctx->selected_entities)) {
        const std::string type = e->dxftype();
        std::vector<EntityPtr> parts;
        try {
            parts = parts_of(e);
        } catch (const std::exception& ex) {
            // A reference to an undefined block would only vanish: it stays, like any entity that cannot be read.
            log_line("explode " + type + " failed", ex.what());
            continue;
        }
        // An INSERT without parts goes on: it is deleted and nothing takes its place. For the
        // other kinds, an empty list means the entity stays.
        if (parts.empty() && type != "INSERT") continue;
        for (const EntityPtr& part : parts) commands.push_back(std::make_shared<AddEntityCopyCommand>(doc, part));
        // Counts sources, not parts: two blocks of five parts each are reported as 2.
        exploded.push_back(e);
    }
    if (exploded.empty()) {
        status_.show_status(QStringLiteral("分解できる図形がありませんでした (分解できるのはブロック・ポリライン・寸法)"), 4000);
        return;
    }
    // The sources leave in one pass: one by one, each would renumber the whole entity list.
    commands.push_back(std::make_shared<DeleteEntitiesCommand>(doc, exploded));
    // The outcome has three cases: the step ran, it failed with an error text, or neither. In the
    // last case no message is shown here.
    const StepOutcome outcome = run_selection_step(
        documents_, scene_, std::make_shared<BatchCommand>(std::move(commands), "Explode " + std::to_string(exploded.size())), false);
    if (outcome.ran) {
        // The selection still points to the deleted sources, so it is emptied as a whole,
        // including entities that were not exploded.
        documents_.context()->selected_entities.clear();
        selection_.clear_selection_visuals();
    }
    scene_.refresh();
    if (outcome.failed()) {
        status_.show_status(QStringLiteral("分解できませんでした: ") + outcome.error + QStringLiteral(" (図面は変えていません)"),
                            5000);
        return;
    }
    if (outcome.ran) status_.show_status(QStringLiteral("分解完了: %1 件を構成要素に分解しました").arg(exploded.size()), 3000);
}

// Works in three stages: the selection is turned into pieces and sorted into groups of equal
// height and look, the pieces of each group are chained, and the chains that bring entities
// together replace their sources in one atomic batch. Entities that cannot take part are collected
// with their reason and told in the final message.
void SelectionEditsController::apply_join() {
    selection_.prune_dead_selection();
    const DocumentContext* ctx = documents_.context();
    if (!ctx || ctx->selected_entities.empty()) {
        dialogs_.ask(QMessageBox::Information, QStringLiteral("結合"),
                     QStringLiteral("結合する線・円弧・ポリラインを複数選択してください。\n"
                                    "端がつながるものが 1 本のポリラインにまとまります (円弧は弧のまま)。"),
                     QMessageBox::Ok);
        return;
    }
    if (pline_guard(documents_, status_, JOIN_TAG)) return;
    std::vector<QString> skipped;
    std::vector<JoinGroup> groups;
    // Maps a group key to an index in groups; an index stays valid when the vector grows, a
    // pointer or reference would not.
    std::map<QString, std::size_t> group_of;
    int candidates = 0;
    for (const EntityPtr& e : ctx->selected_entities) {
        const std::string type = e->dxftype();
        std::vector<pe::Piece> pieces;
        double z = 0.0;
        if (type == "LINE" || type == "ARC") {
            std::variant<PlinePiece, QString> taken = pline_take_line_or_arc(documents_.document(), e);
            if (const QString* reason = std::get_if<QString>(&taken)) {
                skipped.push_back(*reason);
                continue;
            }
            pieces.push_back(std::get<PlinePiece>(taken).piece);
            z = std::get<PlinePiece>(taken).z;
        } else if (type == "LWPOLYLINE") {
            auto read = polyline_pieces(documents_.document(), e);
            if (const QString* reason = std::get_if<QString>(&read)) {
                skipped.push_back(*reason);
                continue;
            }
            std::tie(pieces, z) = std::get<0>(std::move(read));
        } else {
            skipped.push_back(QStringLiteral("結合できない種類 (%1)").arg(q(type_name(type))));
            continue;
        }
        // Counts entities, not pieces, so a single polyline of ten segments does not reach the
        // minimum of two.
        ++candidates;
        auto [look, attribs] = join_look(e);
        // Rounded to 9 places; +0.0 folds −0 into 0.
        const double height = std::round(z * 1e9) / 1e9 + 0.0;
        // A height of 2.0000000004 rounds to 2 and shares a group with 2.0, while 2.0000000006
        // rounds to 2.000000001 and does not. emplace gets the size before the push below, which
        // is the index the new group will have.
        const auto [it, fresh] = group_of.emplace(QString::number(height, 'g', 17) + QChar(0x1e) + look, groups.size());
        if (fresh) groups.push_back(JoinGroup{z, std::move(attribs), {}, {}});
        JoinGroup& g = groups[it->second];
        for (const pe::Piece& piece : pieces) {
            g.pieces.push_back(piece);
            g.owners.push_back(e);
        }
    }
    const QString skip_note = pline_skip_note(skipped);
    if (candidates < 2) {
        status_.show_status(JOIN_TAG + QStringLiteral(" 線・円弧・ポリラインを 2 個以上選択してください") + skip_note, 5000);
        return;
    }

    dxf::Document* doc = documents_.document();
    CommandList adds;
    std::vector<EntityPtr> deleted;
    std::vector<std::shared_ptr<AddEntityDirectCommand>> added;
    int n_closed = 0;
    for (const JoinGroup& g : groups) {
        // Chaining is done per group, so pieces of different height or look never meet in one
        // chain.
        const std::vector<pe::Chain> chains = pe::chain_pieces(g.pieces);
        // Owners of a piece in a chain that brings two entities together, in the order met.
        std::unordered_set<const dxf::Entity*> touched;
        // The deleted list runs across all groups; comparing its size later tells whether this
        // group joined anything.
        const std::size_t deleted_before = deleted.size();
        for (const pe::Chain& chain : chains) {
            bool joins = false;
            // A polyline's own segments also form a chain, so a chain counts as a join only when a
            // member has another owner than the first one.
            for (std::size_t m : chain.members) joins = joins || g.owners[m] != g.owners[chain.members.front()];
            if (!joins) continue;
            // insert reports true only the first time, so an entity with several pieces is listed
            // for deletion once.
            for (std::size_t m : chain.members)
                if (touched.insert(g.owners[m].get()).second) deleted.push_back(g.owners[m]);
        }
        if (deleted.size() == deleted_before) continue;
        // A second pass is needed because a touched entity is deleted whole. If piece 0 of a
        // polyline joins a line and piece 1 ends up in a chain of its own, that second chain must
        // be written too, or its geometry would vanish.
        for (const pe::Chain& chain : chains) {
            bool mine = false;
            for (std::size_t m : chain.members) mine = mine || touched.count(g.owners[m].get()) != 0;
            if (!mine) continue;
            auto add = pline_chain_command(doc, chain, g.attribs, g.z);
            adds.push_back(add);
            // The same command is kept twice: adds is moved into the batch, and this list is used
            // afterwards to reach the entities made.
            added.push_back(add);
            if (chain.closed) ++n_closed;
        }
    }
    if (added.empty()) {
        status_.show_status(JOIN_TAG +
                                QStringLiteral(" 端がつながる線・円弧・ポリラインがありません (つなぐのは、端がぴったり接していて、"
                                               "レイヤ・色・線種・線の太さが同じもの同士)") +
                                skip_note,
                            8000);
        return;
    }
    const int n_deleted = static_cast<int>(deleted.size());
    // The joined entities leave in one pass: one by one, each would renumber the whole entity list.
    adds.push_back(std::make_shared<DeleteEntitiesCommand>(doc, deleted));
    auto batch = std::make_shared<AtomicBatchCommand>(std::move(adds), "結合");
    // On failure the selection and its visuals are left as they were.
    if (!pline_run_step(documents_, scene_, status_, batch, JOIN_TAG + QStringLiteral(" できませんでした: "))) return;
    std::vector<EntityPtr> made;
    for (const auto& add : added)
        if (add->entity) made.push_back(add->entity);
    // The new polylines become the selection in place of the deleted sources; selected entities
    // that were not joined drop out of it.
    documents_.context()->selected_entities = made;
    selection_.show_selection_visuals();
    scene_.refresh();
    const QString closed_note = n_closed ? QStringLiteral("・閉じた形 %1 本").arg(n_closed) : QString();
    status_.show_status(JOIN_TAG + QStringLiteral(" %1 本 → ポリライン %2 本 (円弧は弧のまま)").arg(n_deleted).arg(added.size()) +
                            closed_note + skip_note + QStringLiteral(" | Ctrl+Z: 戻す"),
                        8000);
}

} // namespace pelmio
