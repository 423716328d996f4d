// The polyline edit menu and its two selection operations. Both skip what
// they cannot change, change the rest as one undo step and report the
// skipped entities by reason and count.
#include <QAction>
#include <QInputDialog>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/pline/pline_menu.h"
#include "app/pline/pline_tools.h"
#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/history/lock_gate.h"
#include "core/edit/transforms.h"
#include "modules/edit/pline_edit/pline_edit.h"
#include "dxf/entities/attr_keys.h"

namespace pelmio {
namespace {

namespace pe = pline_edit;

const QString TOGGLE_TAG = QStringLiteral("[開く / 閉じる]");
const QString CONVERT_TAG = QStringLiteral("[線・円弧をポリラインに]");
/// Only pieces that agree in all of these (and in height) are joined, so the
/// drawing looks the same afterwards.
constexpr const char* LOOK_ATTRIBS[] = {"layer",   "color",        "true_color", "linetype",
                                        "lineweight", "ltscale", "transparency", "thickness"};


/// The text of a value, its kind included, so that 256 and 256.0 differ.
std::string value_text(const dxf::DxfValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return "i" + std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&v)) return "s" + *s;
    // Room enough for a point: three numbers of at most 24 characters, the letter, two commas and
    // the end mark make 76. Seventeen significant digits tell any two different doubles apart.
    char buf[96];
    if (const auto* d = std::get_if<double>(&v)) {
        std::snprintf(buf, sizeof buf, "d%.17g", *d);
    } else {
        const dxf::Vec3& p = std::get<dxf::Vec3>(v);
        std::snprintf(buf, sizeof buf, "p%.17g,%.17g,%.17g", p.x, p.y, p.z);
    }
    return buf;
}

/// The look an entity carries (unset attributes left out) and the grouping key
/// of it with the height; an unset attribute differs from every set value.
std::pair<dxf::DxfAttribs, std::string> look_of(const dxf::EntityPtr& e, double z) {
    dxf::DxfAttribs look;
    // Rounded to 9 places; +0.0 folds −0 into 0.
    std::string key = value_text(std::round(z * 1e9) / 1e9 + 0.0);
    for (const char* name : LOOK_ATTRIBS) {
        // The separator is added for unset attributes as well, so each value keeps its place in
        // the key; otherwise a linetype could pass for a layer of the same text.
        key += '\x1f';
        std::optional<dxf::DxfValue> value;
        // An attribute that cannot be read counts as unset, so one bad value does not stop the
        // conversion.
        try {
            value = e->get(name);
        } catch (const std::exception& ex) {
            log_line("ポリライン編集", std::string("an attribute was read as unset: ") + ex.what());
        }
        if (!value) continue;
        key += value_text(*value);
        look[name] = std::move(*value);
    }
    return {std::move(look), std::move(key)};
}

// One set of pieces that may be joined. `pieces` and `entities` run in parallel: index i in both
// stands for the same source entity, and the members of a chain are such indices.
struct PieceGroup {
    double z = 0.0;
    dxf::DxfAttribs look;
    std::vector<pe::Piece> pieces;
    std::vector<dxf::EntityPtr> entities;
};

} // namespace

PlineMenu::PlineMenu(DocumentAccess& documents, SceneAccess& scene, StatusSink& status, DialogHost& dialogs,
                     ToolSwitch& tools)
    : documents_(documents), scene_(scene), status_(status), dialogs_(dialogs), tools_(tools) {}

// The callbacks hold `this`, so the PlineMenu must live as long as the table may call them.
void PlineMenu::register_commands(CommandTable& table) {
    table.add_fill(CommandId::fill_pline_menu, [this](QMenu* menu) { fill_menu(menu); });
    table.add_run(CommandId::pline_edit_ask, [this] { edit_ask(); });
    table.add_run(CommandId::pline_toggle_closed, [this] { toggle_closed(); });
    table.add_run(CommandId::pline_convert_lines_arcs, [this] { convert_lines_arcs(); });
}

// The order of PE_CHOICES is fixed by these indices and by the switch in edit_ask: add vertex,
// delete vertex, toggle, convert. Reordering the list means changing both. The menu is the context
// of the connections, so they end with it.
void PlineMenu::fill_menu(QMenu* menu) {
    QObject::connect(menu->addAction(PE_CHOICES[0]), &QAction::triggered, menu,
                     [this] { tools_.set_tool(ToolMode::PLINE_ADD_VERTEX); });
    QObject::connect(menu->addAction(PE_CHOICES[1]), &QAction::triggered, menu,
                     [this] { tools_.set_tool(ToolMode::PLINE_DEL_VERTEX); });
    QObject::connect(menu->addAction(PE_CHOICES[2]), &QAction::triggered, menu, [this] { toggle_closed(); });
    QObject::connect(menu->addAction(PE_CHOICES[3]), &QAction::triggered, menu, [this] { convert_lines_arcs(); });
}

void PlineMenu::edit_ask() {
    if (pline_guard(documents_, status_, PE_TAG)) return;
    QInputDialog dialog(dialogs_.dialog_parent());
    dialog.setWindowTitle(QStringLiteral("ポリライン編集"));
    dialog.setLabelText(QStringLiteral("する操作を選んでください:\n"
                                       "（開く / 閉じる・線・円弧をポリラインにする は、先に選んだ図形が対象）"));
    dialog.setComboBoxItems(PE_CHOICES);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(PE_CHOICES[0]);
    // The chosen text is turned back into its index; a cancelled dialog gives -1 and lands in the
    // default branch.
    const int index = dialogs_.exec_dialog(dialog) == QDialog::Accepted ? PE_CHOICES.indexOf(dialog.textValue()) : -1;
    switch (index) {
    case 0: tools_.set_tool(ToolMode::PLINE_ADD_VERTEX); return;
    case 1: tools_.set_tool(ToolMode::PLINE_DEL_VERTEX); return;
    case 2: toggle_closed(); return;
    case 3: convert_lines_arcs(); return;
    default: status_.show_status(PE_TAG + QStringLiteral(" やめました (図面は変えていません)"), 3000);
    }
}

// True means the operation must not go on; the reason is then already on the status bar, so
// callers just return.
bool pline_guard(DocumentAccess& documents, StatusSink& status, const QString& tag) {
    const std::optional<std::pair<QString, int>> refusal =
        pline_refusal(tag, documents.document() != nullptr, documents.in_paperspace());
    if (refusal) status.show_status(refusal->first, refusal->second);
    return refusal.has_value();
}

// Keeps the order of the selection and passes over null and deleted entries. Without a context the
// result is empty, which callers treat like a selection with nothing suitable.
std::vector<dxf::EntityPtr> pline_selected(const DocumentContext* ctx, std::initializer_list<std::string_view> types) {
    std::vector<dxf::EntityPtr> out;
    if (!ctx) return out;
    for (const dxf::EntityPtr& e : ctx->selected_entities) {
        if (!e || !e->is_alive()) continue;
        for (std::string_view type : types) {
            if (e->dxftype() == type) {
                out.push_back(e);
                break;
            }
        }
    }
    return out;
}

// Builds one command per polyline that can change and collects a reason for each other one, then
// runs the commands as a single step. `edits` and `sources` stay index-aligned, since the loop
// after the run pairs them.
void PlineMenu::toggle_closed() {
    if (pline_guard(documents_, status_, TOGGLE_TAG)) return;
    const std::vector<dxf::EntityPtr> polylines = pline_selected(documents_.context(), {"LWPOLYLINE", "POLYLINE"});
    if (polylines.empty()) {
        status_.show_status(TOGGLE_TAG + QStringLiteral(" 先にポリラインを選んでください (選んだ図形にポリラインがありません)"),
                            5000);
        return;
    }
    std::vector<QString> skipped;
    std::vector<PlineCommand> edits;
    std::vector<dxf::EntityPtr> sources;
    int n_close = 0, n_open = 0;
    for (const dxf::EntityPtr& e : polylines) {
        if (!pline_locked_text(documents_.document(), e).isEmpty()) {
            skipped.push_back(pline_locked_reason(e));
            continue;
        }
        const PlineState state = pline_state(e);
        if (!state.editable()) {
            skipped.push_back(state.reason);
            continue;
        }
        try {
            // A refusal thrown here or by pline_command leaves both lists untouched, because the
            // source is added only after its command.
            const pe::Shape toggled = pe::toggle_closed(state.vertices, state.closed, 1e-06);
            const std::string what = toggled.closed ? "閉じる" : "開く";
            edits.push_back(pline_command(documents_.document(), e, toggled.vertices, toggled.closed, state.vertices, state.closed,
                                           "ポリライン編集 (" + what + ")"));
            sources.push_back(e);
            // Counted by the new state, so a polyline that was open adds to n_close.
            ++(toggled.closed ? n_close : n_open);
        } catch (const pe::PlineEditError& ex) {  // boundary: a refused polyline is skipped and named in the note
            skipped.push_back(q(ex.what()));
        }
    }
    const QString skip_note = pline_skip_note(skipped);
    if (edits.empty()) {
        status_.show_status(TOGGLE_TAG + QStringLiteral(" 変えられるポリラインがありません") + skip_note, 8000);
        return;
    }
    CommandPtr cmd = edits.front().command;
    // A single edit keeps its own undo label; several are wrapped so that one undo takes them all
    // back.
    if (edits.size() > 1) {
        CommandList members;
        for (const PlineCommand& edit : edits) members.push_back(edit.command);
        cmd = std::make_shared<AtomicBatchCommand>(std::move(members), "ポリライン編集 (開く / 閉じる)");
    }
    // On false pline_run_step has already refreshed the scene, and the selection must stay as it
    // was.
    if (!pline_run_step(documents_, scene_, status_, cmd, TOGGLE_TAG + QStringLiteral(" 変えられませんでした: "))) return;
    std::vector<dxf::EntityPtr>& selection = documents_.context()->selected_entities;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const dxf::EntityPtr edited = edits[i].edited();
        // An edit may end with another entity object than it began with; the selection then has to
        // point at the new one, or it would keep the replaced entity.
        if (edited && edited != sources[i]) std::replace(selection.begin(), selection.end(), sources[i], edited);
    }
    scene_.refresh();
    QStringList counts;
    if (n_close) counts << QStringLiteral("閉じた %1 本").arg(n_close);
    if (n_open) counts << QStringLiteral("開いた %1 本").arg(n_open);
    status_.show_status(TOGGLE_TAG + QStringLiteral(" ") + counts.join(QStringLiteral("・")) + skip_note +
                            QStringLiteral(" | Ctrl+Z: 戻す"),
                        8000);
}

// Sorts the chosen lines and arcs into groups of equal look and height, chains the pieces within
// each group, and swaps each chain for one polyline. Adding and deleting form one batch, and the
// new polylines become the selection.
void PlineMenu::convert_lines_arcs() {
    if (pline_guard(documents_, status_, CONVERT_TAG)) return;
    const std::vector<dxf::EntityPtr> chosen = pline_selected(documents_.context(), {"LINE", "ARC"});
    if (chosen.empty()) {
        status_.show_status(
            CONVERT_TAG + QStringLiteral(" 先に線・円弧を選んでください (ポリラインの頂点を変えるときは 頂点を追加 / 頂点を削除)"),
            5000);
        return;
    }
    std::vector<QString> skipped;
    std::vector<PieceGroup> groups;
    std::map<std::string, std::size_t> group_of;
    for (const dxf::EntityPtr& e : chosen) {
        std::variant<PlinePiece, QString> taken = pline_take_line_or_arc(documents_.document(), e);
        if (const QString* reason = std::get_if<QString>(&taken)) {
            skipped.push_back(*reason);
            continue;
        }
        PlinePiece& t = std::get<PlinePiece>(taken);
        auto [look, key] = look_of(e, t.z);
        // emplace leaves a known key alone and returns its old index, while a new key gets the
        // index of the group pushed next: keys A, B, A go to groups 0, 1, 0. Height and look come
        // from the first piece of a group.
        const auto [it, fresh] = group_of.emplace(std::move(key), groups.size());
        if (fresh) groups.push_back(PieceGroup{t.z, std::move(look), {}, {}});
        PieceGroup& g = groups[it->second];
        // Both pushes belong together, as chain members index the two lists alike.
        g.pieces.push_back(t.piece);
        g.entities.push_back(e);
    }
    const QString skip_note = pline_skip_note(skipped);

    dxf::Document* doc = documents_.document();
    CommandList adds, deletes;
    std::vector<std::shared_ptr<AddEntityDirectCommand>> added;
    int n_taken = 0, n_closed = 0;
    for (const PieceGroup& g : groups) {
        // Chaining runs per group, so pieces of different look or height are never joined, even
        // when their ends meet.
        for (const pe::Chain& chain : pe::chain_pieces(g.pieces)) {
            auto add = pline_chain_command(doc, chain, g.look, g.z);
            adds.push_back(add);
            // The same command object is kept a second time, because `adds` is moved into the
            // batch and the created entity can be read from it only after the run.
            added.push_back(add);
            for (std::size_t member : chain.members) deletes.push_back(std::make_shared<DeleteEntityCommand>(doc, g.entities[member]));
            n_taken += static_cast<int>(chain.members.size());
            if (chain.closed) ++n_closed;
        }
    }
    if (added.empty()) {
        status_.show_status(CONVERT_TAG + QStringLiteral(" ポリラインにできる線・円弧がありません") + skip_note, 8000);
        return;
    }
    // The additions stand before the deletions in the batch, and together they are one undo step.
    adds.insert(adds.end(), deletes.begin(), deletes.end());
    auto batch = std::make_shared<AtomicBatchCommand>(std::move(adds), "線・円弧をポリラインに");
    if (!pline_run_step(documents_, scene_, status_, batch, CONVERT_TAG + QStringLiteral(" できませんでした: "))) return;
    std::vector<dxf::EntityPtr> made;
    for (const auto& add : added)
        if (add->entity) made.push_back(add->entity);
    // The whole selection is replaced, so lines and arcs that were skipped are no longer selected;
    // the note names them by reason.
    documents_.context()->selected_entities = made;
    scene_.refresh();
    const QString closed_note = n_closed ? QStringLiteral("・閉じた形 %1 本").arg(n_closed) : QString();
    // Five lines and arcs that end in two chains are reported as 5 → 2; closed chains are named
    // only when there are some.
    status_.show_status(CONVERT_TAG + QStringLiteral(" 線・円弧 %1 本 → ポリライン %2 本").arg(n_taken).arg(added.size()) +
                            closed_note + skip_note + QStringLiteral(" | Ctrl+Z: 戻す"),
                        8000);
}

// Gives either the piece with its height or the reason, in words for the user, why the entity is
// left alone. Anything that is not a LINE is read as an arc, so callers must pass only these two
// types.
std::variant<PlinePiece, QString> pline_take_line_or_arc(const dxf::Document* doc, const dxf::EntityPtr& e) {
    if (!pline_locked_text(doc, e).isEmpty()) return pline_locked_reason(e);
    try {
        if (e->dxftype() == "LINE") {
            const dxf::Vec3 s = e->get_point(dxf::keys::line.START);
            const dxf::Vec3 t = e->get_point(dxf::keys::line.END);
            // Has to come before the tolerance tests: a comparison with NaN is false, so such a
            // line would pass both of them.
            if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z) || !std::isfinite(t.x) ||
                !std::isfinite(t.y) || !std::isfinite(t.z))
                return QStringLiteral("読めない図形 (座標が数ではありません)");
            // The polyline gets one height for all its vertices, so a line from z 0 to z 0.001 is
            // refused, while a difference up to 1e-09 is ignored and the start's z is used.
            if (std::abs(s.z - t.z) > 1e-09) return QStringLiteral("両端の高さ (Z) が違う線");
            if (std::hypot(t.x - s.x, t.y - s.y) <= 1e-12) return QStringLiteral("長さが 0 の線");
            return PlinePiece{e, pe::piece_from_line(s, t), s.z};
        }
        // This state is refused before the view is taken; the centre, radius and angles below are
        // read from the view, not from the entity itself.
        if (ocs_state_of(e) == 2) return QStringLiteral("傾いた面に描かれた円弧");
        const dxf::EntityPtr arc = wcs_view(e);
        const dxf::Vec3 c = arc->get_point(dxf::keys::arc.CENTER);
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
            return QStringLiteral("読めない図形 (座標が数ではありません)");
        // A missing radius or angle is read as 0.
        const std::optional<pe::Piece> piece =
            pe::piece_from_arc({c.x, c.y}, arc->get_double(dxf::keys::arc.RADIUS, 0.0),
                               arc->get_double(dxf::keys::arc.START_ANGLE, 0.0),
                               arc->get_double(dxf::keys::arc.END_ANGLE, 0.0));
        if (!piece) return QStringLiteral("開き角が 0 の円弧");
        // The piece carries the original entity, not the view it was measured on.
        return PlinePiece{e, *piece, c.z};
    } catch (const std::exception& ex) {
        // An entity that cannot be read becomes one more skip reason, so the remaining ones are
        // still converted.
        log_line("ポリライン編集", std::string("a line or arc could not be read: ") + ex.what());
        return QStringLiteral("読めない図形 (%1)").arg(q(ex.what()));
    }
}

// Runs the command through the history of the current drawing, whose context must exist. True
// means it is on top of the undo history; on false the scene has been refreshed and the caller
// only has to return.
bool pline_run_step(DocumentAccess& documents, SceneAccess& scene, StatusSink& status, const CommandPtr& cmd,
                    const QString& failure) {
    DocumentContext* ctx = documents.context();
    // Set before execute, so that it is in place when the history reports locked layers. It stays
    // set afterwards and refers to `documents`, which must outlive its use.
    ctx->cmd_history.lock_notice = [&documents](int count, const std::vector<std::string>& layers, bool refused) {
        documents.lock_notice(count, layers, refused);
    };
    try {
        ctx->cmd_history.execute(cmd);
    } catch (const std::exception& ex) {
        log_line("ポリライン編集", std::string("a polyline edit was taken back: ") + ex.what());
        scene.refresh();
        status.show_status(failure + q(ex.what()) + QStringLiteral(" (図面は変えていません)"), 8000);
        return false;
    }
    // execute can return without throwing and still not have recorded the command; this counts as
    // not done, and no failure text is shown for it here.
    if (ctx->cmd_history.top() == cmd) return true;
    scene.refresh();
    return false;
}

std::shared_ptr<AddEntityDirectCommand> pline_chain_command(dxf::Document* doc, const pline_edit::Chain& chain,
                                                             const dxf::DxfAttribs& look, double z) {
    RecipeKeywords keywords;
    keywords.dxfattribs = look;
    // Height 0 leaves the elevation unset instead of storing a zero.
    if (z != 0.0) keywords.dxfattribs["elevation"] = z;
    // The format has to match what pe::xyseb returns. The closing flag is passed as the integer 1
    // or 0.
    keywords.options = {{"format", std::string("xyseb")}, {"close", std::int64_t{chain.closed ? 1 : 0}}};
    return std::make_shared<AddEntityDirectCommand>(doc, "add_lwpolyline", RecipeArgs{pe::xyseb(chain.vertices)},
                                                    std::move(keywords));
}

QString pline_locked_reason(const dxf::EntityPtr& e) {
    // Entities on the same layer get the same text, so pline_skip_note can count them together.
    return QStringLiteral("レイヤ「") + q(layer_name_of(e)) + QStringLiteral("」がロック");
}

// Equal reasons are counted in order of first appearance: A, B, A becomes "A ×2 / B ×1". With no
// reasons the note is an empty string, so callers can append it without a test.
QString pline_skip_note(const std::vector<QString>& reasons) {
    if (reasons.empty()) return {};
    std::vector<std::pair<QString, int>> counted;
    for (const QString& reason : reasons) {
        auto it = std::find_if(counted.begin(), counted.end(), [&](const auto& c) { return c.first == reason; });
        if (it == counted.end()) counted.emplace_back(reason, 1);
        else ++it->second;
    }
    QStringList parts;
    for (const auto& [reason, n] : counted) parts << QStringLiteral("%1 ×%2").arg(reason).arg(n);
    return QStringLiteral(" (そのままにした図形: ") + parts.join(QStringLiteral(" / ")) + QStringLiteral(")");
}

} // namespace pelmio
