/*
 * Makes, dissolves and renames groups from the live selection, and widens a selection to whole
 * groups while the select-by-group switch is on. The three operations share one path: check the
 * drawing, read the pruned selection, settle a name where one is needed, run a command through
 * `named_flow::run`, then report in the status line. Each early return leaves the drawing as it
 * was. The switch is an optional that is filled by its first reading or setting, and afterwards
 * answers from memory.
 */
#include "app/groups/groups_controller.h"

#include <QAction>
#include <QMessageBox>
#include <QSettings>

#include <algorithm>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/pick_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/menus/menu_bar_entries.h"
#include "app/support/qt_text.h"
#include "app/views/named_flow.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/commands/named_object_commands.h"
#include "core/history/entity_refs.h"
#include "core/history/lock_gate.h"
#include "modules/state/groups/groups.h"
#include "modules/state/layer_visibility/pick_scope.h"

namespace pelmio {

namespace {

const QString GROUP_SELECT_KEY = QStringLiteral("edit/group_select");
const QString GROUP_LABEL_CREATE = QStringLiteral("グループにする");
const QString GROUP_LABEL_UNGROUP = QStringLiteral("グループを解く");
const QString GROUP_LABEL_RENAME = QStringLiteral("グループの名前を変える");

/// The tools under which a selection grows by groups; tools that act on one
/// entity (offset, fillet and the like) never do.
constexpr ToolMode GROUP_EXPAND_TOOLS[] = {ToolMode::SELECT, ToolMode::ROTATE, ToolMode::MOVE,
                                           ToolMode::MIRROR, ToolMode::COPY,   ToolMode::SCALE,
                                           ToolMode::COPY_BASE, ToolMode::ALIGN};


using named_flow::tagged;

/// "「A」、「B」、「C」 ほか n 個" for the names of dissolved groups.
QString shown_names(const std::vector<std::string>& names) {
    // Lists at most three names and counts the rest: five names give the first three and "ほか 2 個",
    // while exactly three give no count.
    QStringList parts;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) parts << QStringLiteral("「%1」").arg(q(names[i]));
    QString out = parts.join(QStringLiteral("、"));
    if (names.size() > 3) out += QStringLiteral(" ほか %1 個").arg(names.size() - 3);
    return out;
}

} // namespace

GroupsController::GroupsController(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools,
                                   PickAccess& picking, StatusSink& status, DialogHost& dialogs,
                                   const MenuBarEntries& menu_entries)
    : documents_(documents),
      selection_(selection),
      tools_(tools),
      picking_(picking),
      status_(status),
      dialogs_(dialogs),
      menu_entries_(menu_entries) {}

// An empty `group_select_on_` means the switch has not been read yet. The settings are consulted
// then and the result is kept, so later calls, including those from `group_expand`, cost no file
// access.
bool GroupsController::group_select_enabled() {
    if (!group_select_on_) {
        bool on = true;
        QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
        if (settings.status() != QSettings::NoError) {
            log_line("groups", "設定を読めませんでした (グループで選ぶ = ON): 設定ファイルを読めません");
        } else {
            // A missing key reads as "true". After trimming and lowering the case only "false",
            // "0" and "no" switch it off, so " False " is off and an unknown word is on.
            const QString value = settings.value(GROUP_SELECT_KEY, QStringLiteral("true")).toString().trimmed().toLower();
            on = !(value == QStringLiteral("false") || value == QStringLiteral("0") || value == QStringLiteral("no"));
        }
        // Kept after a failed reading too: the switch then stays ON in memory and the failure is
        // logged once rather than at each selection.
        group_select_on_ = on;
    }
    return *group_select_on_;
}

// Memory is changed first, then the menu check, then the settings file. A failed write therefore
// leaves the switch working for this run and only adds a note to the message.
void GroupsController::toggle_group_select(std::optional<bool> state) {
    const bool on = state ? *state : !group_select_enabled();
    group_select_on_ = on;
    if (menu_entries_.act_group_select && menu_entries_.act_group_select->isChecked() != on) {
        // Setting the check would emit the action's signals, and a handler tied to them could
        // toggle the switch again. The blocker lasts only to the end of this block.
        const QSignalBlocker quiet(menu_entries_.act_group_select);
        menu_entries_.act_group_select->setChecked(on);
    }
    QString message = on ? QStringLiteral("グループで選ぶ: ON — グループの図形を 1 つクリックすると、グループの図形を全部選びます")
                         : QStringLiteral("グループで選ぶ: OFF — クリックした図形だけを選びます (グループはそのまま)");
    message += QStringLiteral(" (Ctrl+Shift+A で切り替え)");
    QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    settings.setValue(GROUP_SELECT_KEY, on ? QStringLiteral("true") : QStringLiteral("false"));
    // QSettings normally writes later; the sync forces the write now, so that the status tested
    // below tells of this value.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        const QString error = settings.status() == QSettings::AccessError ? QStringLiteral("書き込めません")
                                                                          : QStringLiteral("設定ファイルが壊れています");
        log_line("groups", "the select-by-group switch could not be stored: " + error.toStdString());
        message += QStringLiteral(" (設定に残せませんでした: %1)").arg(error);
    }
    status_.show_status(message, 5000);
}

// Returns the input unchanged unless the switch is on, the current tool is one of
// `GROUP_EXPAND_TOOLS` and the drawing has groups. The pick scope is fetched only after these
// cheaper tests. Callers can pass any selection, since an empty one or a missing drawing also
// comes straight back.
std::vector<EntityPtr> GroupsController::group_expand(const std::vector<EntityPtr>& entities) {
    dxf::Document* doc = documents_.document();
    if (entities.empty() || !doc || !group_select_enabled()) return entities;
    if (std::find(std::begin(GROUP_EXPAND_TOOLS), std::end(GROUP_EXPAND_TOOLS), tools_.tool_mode()) ==
        std::end(GROUP_EXPAND_TOOLS))
        return entities;
    if (!groups::has_groups(*doc)) return entities;
    const auto [scope, frozen] = picking_.selection_scope();
    // Decides for each group member whether it may join: it must lie in the pick scope and its
    // layer must not be frozen. The bindings are captured through named references, which are
    // valid because the predicate is used only inside this call.
    const groups::Allow allow = [&scope = scope, &frozen = frozen](const EntityPtr& m) {
        try {
            return in_pick_scope(m, scope) && !frozen.count(std::string(m->layer()));
        } catch (const std::exception&) {
            // A member whose layer cannot be read is left out by itself; the other members can
            // still join.
            log_caught("groups", "the layer of a group member could not be read");
            return false;
        }
    };
    try {
        return groups::expand(*doc, entities, allow);
    } catch (const std::exception& e) {
        // A failure here must not cost the user the click, so the selection goes on without its
        // group mates.
        log_line("groups", std::string("the selection could not grow by its groups: ") + e.what());
        return entities;
    }
}

// The three operations call this first and rely on it: after a true result they dereference the
// document without another test.
bool GroupsController::_group_ready(const QString& label) {
    dxf::Document* doc = documents_.document();
    if (!doc) {
        status_.show_status(tagged(label, QStringLiteral("ファイルが開かれていません")), 4000);
        return false;
    }
    if (doc->dxfversion() <= dxf::R12) {
        status_.show_status(
            tagged(label, QStringLiteral("R12 形式の図面にはグループを残せません。R2000 以降の形式で保存し直してから使ってください")),
            8000);
        return false;
    }
    return true;
}

// Returns a copy, so `group_create` can replace the context's selection later without disturbing
// the list it worked from.
std::vector<EntityPtr> GroupsController::_group_selection() {
    selection_.prune_dead_selection();
    const DocumentContext* ctx = documents_.context();
    return ctx ? ctx->selected_entities : std::vector<EntityPtr>{};
}

// Empty for three different cases: no drawing, nothing selected, or a selection outside every
// group. `group_ungroup` tests the selection itself beforehand to tell the last two apart.
std::vector<std::string> GroupsController::group_names_of_selection() {
    dxf::Document* doc = documents_.document();
    if (!doc) return {};
    const std::vector<EntityPtr> selection = _group_selection();
    if (selection.empty()) return {};
    std::vector<std::string> names;
    for (const auto& [name, g] : groups::groups_of(*doc, selection)) names.push_back(name);
    return names;
}

// Needs an open document. An empty reason from `groups::check_name` means the name is accepted.
// `current` carries the group's present name when renaming and is empty when creating.
bool GroupsController::_group_name_ok(const QString& label, const std::string& name,
                                      std::optional<std::string_view> current, const QString& refused) {
    const std::string reason = groups::check_name(*documents_.document(), name, current);
    if (reason.empty()) return true;
    dialogs_.ask(QMessageBox::Warning, label, q(reason), QMessageBox::Ok);
    status_.show_status(tagged(label, refused + q(reason)), 8000);
    return false;
}

// Works in model space only. The selection is filtered before the name is asked, so the prompt's
// count is the number of entities handed to the command.
bool GroupsController::group_create() {
    const QString& label = GROUP_LABEL_CREATE;
    if (!_group_ready(label)) return false;
    if (documents_.in_paperspace()) {
        status_.show_status(
            tagged(label, QStringLiteral("紙空間のレイアウトを表示中は作れません。画面下の「モデル」タブで使ってください")),
            6000);
        return false;
    }
    dxf::Document& doc = *documents_.document();
    std::vector<EntityPtr> candidates;
    int locked = 0;
    for (const EntityPtr& e : _group_selection()) {
        // Entities not owned by model space are dropped without a count, and only then are locked
        // layers tested. Of five selected, with one owned elsewhere and two locked, two remain and
        // the note speaks of two.
        if (e->owner_value() != doc.modelspace().record_handle()) continue;
        if (layer_is_locked(&doc, e->layer())) {
            ++locked;
            continue;
        }
        candidates.push_back(e);
    }
    const QString lock_note =
        locked > 0 ? QStringLiteral(" (ロックしたレイヤの図形 %1 個は入れません)").arg(locked) : QString();
    // Tested after the filtering: three selected entities with two on locked layers leave one,
    // which is refused, and the lock note tells the user why.
    if (candidates.size() < 2) {
        status_.show_status(tagged(label, QStringLiteral("グループにする図形を 2 つ以上選んでください")) + lock_note, 6000);
        return false;
    }
    const std::optional<QString> answer =
        dialogs_.ask_text(label, QStringLiteral("グループの名前 (選んだ図形 %1 個):").arg(candidates.size()),
                          q(groups::next_name(doc)));
    if (!answer) {
        status_.show_status(tagged(label, QStringLiteral("やめました (図面は変わっていません)")), 4000);
        return false;
    }
    // Trimmed before the check, so the name that is checked is exactly the one that is stored.
    const std::string name = answer->trimmed().toStdString();
    if (!_group_name_ok(label, name, std::nullopt, QStringLiteral("作りませんでした: "))) return false;
    if (!named_flow::run(documents_, status_, std::make_shared<GroupCommand>(&doc, name, candidates), label,
                         QStringLiteral("作れませんでした: %1")))
        return false;
    std::vector<EntityPtr> members;
    // The members are read back from the stored group instead of reusing `candidates`, so the new
    // selection and the reported count show what the group really holds. If the group is not
    // found, both come out empty.
    if (auto [stored, g] = groups::find(doc, name); g) members = groups::members(*g);
    if (DocumentContext* ctx = documents_.context()) ctx->selected_entities = members;
    // The context's selection was replaced directly, so the highlighting has to be redrawn to
    // match it.
    selection_.show_selection_visuals();
    status_.show_status(tagged(label, QStringLiteral("「%1」を作りました (図形 %2 個)").arg(q(name)).arg(members.size())) +
                            lock_note + QStringLiteral(" — Ctrl+Z で元に戻せます"),
                        8000);
    return true;
}

// Dissolves every group that has a member in the selection, all by one command and so as one undo
// step. The entities stay.
bool GroupsController::group_ungroup() {
    const QString& label = GROUP_LABEL_UNGROUP;
    if (!_group_ready(label)) return false;
    if (_group_selection().empty()) {
        status_.show_status(tagged(label, QStringLiteral("先にグループの図形を選んでください")), 5000);
        return false;
    }
    // Collected before the command runs, because the message names the groups after they are gone.
    const std::vector<std::string> names = group_names_of_selection();
    if (names.empty()) {
        status_.show_status(tagged(label, QStringLiteral("選んだ図形はグループに入っていません")), 5000);
        return false;
    }
    if (!named_flow::run(documents_, status_, std::make_shared<UngroupCommand>(documents_.document(), names), label,
                         QStringLiteral("解けませんでした: %1")))
        return false;
    status_.show_status(
        tagged(label, QStringLiteral("%1 を解きました (図形はそのまま) — Ctrl+Z で元に戻せます").arg(shown_names(names))),
        8000);
    return true;
}

// Renames exactly one group. When the selection touches several, the user picks one first;
// cancelling either dialog ends without a command.
bool GroupsController::group_rename() {
    const QString& label = GROUP_LABEL_RENAME;
    if (!_group_ready(label)) return false;
    const std::vector<std::string> names = group_names_of_selection();
    if (names.empty()) {
        status_.show_status(tagged(label, QStringLiteral("先にグループの図形を選んでください")), 5000);
        return false;
    }
    std::string present = names.front();
    if (names.size() > 1) {
        QStringList items;
        for (const std::string& n : names) items << q(n);
        const std::optional<QString> chosen =
            dialogs_.ask_item(label, QStringLiteral("名前を変えるグループ:"), items, 0);
        if (!chosen) {
            status_.show_status(tagged(label, QStringLiteral("やめました (図面は変わっていません)")), 4000);
            return false;
        }
        present = chosen->toStdString();
    }
    const std::optional<QString> answer =
        dialogs_.ask_text(label, QStringLiteral("「%1」の新しい名前:").arg(q(present)), q(present));
    if (!answer) {
        status_.show_status(tagged(label, QStringLiteral("やめました (図面は変わっていません)")), 4000);
        return false;
    }
    const std::string wanted = answer->trimmed().toStdString();
    // An unchanged name ends here, before the name check and without an undo step. With "A"
    // present, typing " A " is trimmed to "A" and counts as unchanged.
    if (wanted == present) {
        status_.show_status(tagged(label, QStringLiteral("名前は変わっていません")), 4000);
        return false;
    }
    dxf::Document& doc = *documents_.document();
    if (!_group_name_ok(label, wanted, present, QStringLiteral("変えませんでした: "))) return false;
    if (!named_flow::run(documents_, status_, std::make_shared<RenameGroupCommand>(&doc, present, wanted), label,
                         QStringLiteral("変えられませんでした: %1")))
        return false;
    status_.show_status(
        tagged(label, QStringLiteral("「%1」→「%2」 — Ctrl+Z で元に戻せます").arg(q(present), q(wanted))), 8000);
    return true;
}

// The callbacks hold `this`, so the controller must live as long as the table may run them. The
// true or false of the operations is dropped, as they have already reported to the status line.
void GroupsController::register_commands(CommandTable& table) {
    table.add_run(CommandId::group_create, [this] { group_create(); });
    table.add_run(CommandId::group_ungroup, [this] { group_ungroup(); });
    table.add_run(CommandId::group_rename, [this] { group_rename(); });
    table.add_toggle(CommandId::toggle_group_select, [this](std::optional<bool> on) { toggle_group_select(on); });
    table.add_query(CommandId::group_select_enabled, [this] { return group_select_enabled(); });
}

} // namespace pelmio
