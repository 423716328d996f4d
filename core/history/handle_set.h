#pragma once
// Sets of entity handles (upper-case hex texts) that a document keeps beside
// its drawing, such as the entities hidden for the moment.
#include <memory>
#include <string>
#include <unordered_set>

namespace pelmio {

using HandleSet = std::unordered_set<std::string>;

/// An immutable handle set shared by whoever holds it. It is replaced whole,
/// never edited, so holders may compare two of them by identity.
using SharedHandleSet = std::shared_ptr<const HandleSet>;

/// The one shared empty set (never null).
const SharedHandleSet& empty_handle_set();

/// The set, or null when it is null or empty (renderers take null for "nothing hidden").
inline const HandleSet* hidden_or_null(const SharedHandleSet& handles) {
    return handles && !handles->empty() ? handles.get() : nullptr;
}

/// The same object, or two sets with the same handles (null reads as empty).
bool same_handles(const SharedHandleSet& a, const SharedHandleSet& b);

/// A shared immutable copy of `handles` (the shared empty set when empty).
SharedHandleSet make_handle_set(HandleSet handles);

} // namespace pelmio
