/*
 * Holds one callable per operation in an array indexed by the id's numeric value and hands it out
 * in the shape the caller needs. Registration goes through set(), which fills a slot once; the
 * readers then check which kind the slot holds and copy it, wrap it to fit, or return an empty
 * function. They return copies, so an entry that asked before registration keeps its empty
 * function. The fixed list of operations still to come is searched on its own, whatever is
 * registered.
 */
#include "app/command_table/command_table.h"

#include <algorithm>
#include <initializer_list>

#include "core/base/log.h"

namespace pelmio {
namespace {

// The empty first entry moves the macro's names to index 1 and up, where the id loops below start
// as well.
constexpr std::string_view COMMAND_NAMES[] = {
    "",
#define PELMIO_COMMAND_NAME(name) #name,
    PELMIO_COMMANDS(PELMIO_COMMAND_NAME)
#undef PELMIO_COMMAND_NAME
};
// Ties the number of names to COMMAND_COUNT, so the bound check in command_name() is enough to
// keep its index inside the array.
static_assert(std::size(COMMAND_NAMES) == COMMAND_COUNT);

std::size_t slot(CommandId id) { return static_cast<std::size_t>(id); }

/// A feature still to come: the README's name for it, the sentence its
/// entries show, and the operations that belong to it.
struct PendingFeature {
    const char* feature;
    const char* reason;
    std::initializer_list<CommandId> commands;
};

using C = CommandId;

const std::initializer_list<PendingFeature> PENDING_FEATURES = {
    {"the DWG converter status", "DWG 変換ソフトの状態表示は、この版ではまだ使えません。", {C::show_oda_status}},
    {"GPU drawing", "GPU 加速 (OpenGL) の切り替えは、この版ではまだ使えません。", {C::toggle_opengl}},
};

// Stops at the first feature that lists the id, so an id listed twice would answer with the
// earlier one.
const PendingFeature* pending_feature(CommandId id) {
    for (const PendingFeature& pending : PENDING_FEATURES)
        if (std::find(pending.commands.begin(), pending.commands.end(), id) != pending.commands.end()) return &pending;
    return nullptr;
}

} // namespace

std::string_view command_name(CommandId id) {
    const std::size_t i = slot(id);
    return i < COMMAND_COUNT ? COMMAND_NAMES[i] : std::string_view();
}

// The slot is indexed without a bound check: ids must lie below COMMAND_COUNT.
void CommandTable::set(CommandId id, Handler handler) {
    if (id == CommandId::none) return;
    Handler& place = handlers_[slot(id)];
    // Two owners of one operation would leave the entry running whichever
    // registered last; the first one keeps it and the clash is logged.
    if (!std::holds_alternative<std::monostate>(place)) {
        log_line("commands", "registered twice, the first stays: " + std::string(command_name(id)));
        return;
    }
    place = std::move(handler);
}

// Each add_ method names its variant alternative outright, so the method called decides the kind,
// not a conversion from the callable.
void CommandTable::add_run(CommandId id, Run run) { set(id, Handler(std::in_place_type<Run>, std::move(run))); }
void CommandTable::add_toggle(CommandId id, Toggle toggle) {
    set(id, Handler(std::in_place_type<Toggle>, std::move(toggle)));
}
void CommandTable::add_choice(CommandId id, Choose choose) {
    set(id, Handler(std::in_place_type<Choose>, std::move(choose)));
}
void CommandTable::add_fill(CommandId id, Fill fill) { set(id, Handler(std::in_place_type<Fill>, std::move(fill))); }
void CommandTable::add_query(CommandId id, Query query) {
    set(id, Handler(std::in_place_type<Query>, std::move(query)));
}

bool CommandTable::built(CommandId id) const {
    return id != CommandId::none && !std::holds_alternative<std::monostate>(handlers_[slot(id)]);
}

// A choice, a fill or a query also gives an empty function here. Callers test the result first,
// because calling an empty std::function throws.
CommandTable::Run CommandTable::call(CommandId id) const {
    const Handler& handler = handlers_[slot(id)];
    if (const auto* run = std::get_if<Run>(&handler)) return *run;
    if (const auto* toggle = std::get_if<Toggle>(&handler)) return [flip = *toggle] { flip(std::nullopt); };
    return {};
}

std::function<void(bool)> CommandTable::check_effect(CommandId id) const {
    const Handler& handler = handlers_[slot(id)];
    if (const auto* toggle = std::get_if<Toggle>(&handler)) return [set = *toggle](bool on) { set(on); };
    if (const auto* run = std::get_if<Run>(&handler)) return [run = *run](bool) { run(); };
    return {};
}

CommandTable::Fill CommandTable::fill(CommandId id) const {
    const Handler& handler = handlers_[slot(id)];
    if (const auto* fill = std::get_if<Fill>(&handler)) return *fill;
    // A plain operation gets no menu: the wrapper drops the pointer and just runs it.
    if (const auto* run = std::get_if<Run>(&handler)) return [run = *run](QMenu*) { run(); };
    return {};
}

CommandTable::Choose CommandTable::choice(CommandId id) const {
    const auto* choose = std::get_if<Choose>(&handlers_[slot(id)]);
    return choose ? *choose : Choose();
}

// The fallback is also the answer when the id is registered as another kind.
bool CommandTable::query(CommandId id, bool fallback) const {
    const auto* query = std::get_if<Query>(&handlers_[slot(id)]);
    return query ? (*query)() : fallback;
}

std::vector<CommandId> CommandTable::registered() const {
    std::vector<CommandId> ids;
    for (std::size_t i = 1; i < COMMAND_COUNT; ++i)
        if (!std::holds_alternative<std::monostate>(handlers_[i])) ids.push_back(static_cast<CommandId>(i));
    return ids;
}

QString not_built_reason(CommandId id) {
    const PendingFeature* pending = pending_feature(id);
    return pending ? QString::fromUtf8(pending->reason) : QString();
}

QString not_built_feature(CommandId id) {
    const PendingFeature* pending = pending_feature(id);
    return pending ? QString::fromUtf8(pending->feature) : QString();
}

// Walks the ids rather than the feature list, which gives id order and lists no id twice.
std::vector<CommandId> not_built_commands() {
    std::vector<CommandId> ids;
    for (std::size_t i = 1; i < COMMAND_COUNT; ++i)
        if (pending_feature(static_cast<CommandId>(i))) ids.push_back(static_cast<CommandId>(i));
    return ids;
}

} // namespace pelmio
