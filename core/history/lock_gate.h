#pragma once
// The locked-layer gate. Entities of a locked layer must not change and
// nothing new may go on a locked layer. The history asks the gate about every
// command before it runs it: a command that creates on a locked layer is
// refused, a batch of independent members loses its locked part and runs the
// rest, and any other command touching a locked entity is refused whole.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/history/command.h"

namespace pelmio {

/// The gate's verdict when it has something to say.
struct LockVerdict {
    /// Distinct locked entities the command would have touched; 0 when refused
    /// for a locked destination layer.
    int count = 0;
    /// Their layers (or the locked destinations), sorted without regard to case.
    std::vector<std::string> layers;
    /// No part of the command may run.
    bool refused = false;
};

/// Case-insensitive keys of the drawing's locked layers; empty for null.
std::set<std::string> locked_layer_keys(const dxf::Document* doc);
/// The entity's layer name, "0" when it has none.
std::string layer_name_of(const EntityPtr& e);
/// Whether the drawing has a layer of that name and it is locked; false on any error.
bool layer_is_locked(const dxf::Document* doc, std::string_view layer);

/// Nothing (run unchanged) or the verdict; may take members out of batches in place.
std::optional<LockVerdict> lock_gate(Command& cmd);

/// The status-bar text of a notice; `current` is the message shown now.
std::string lock_notice_text(int count, const std::vector<std::string>& layers, bool refused,
                             std::string_view current = {});

/// Sorts layer names without regard to case (ties by spelling) and drops exact repeats.
std::vector<std::string> sorted_layer_names(std::vector<std::string> names);

/// Splits a selection into (entities to keep, entities of locked layers), both
/// in the given order. Destroyed entities are kept.
std::pair<std::vector<EntityPtr>, std::vector<EntityPtr>> lock_split(const dxf::Document* doc,
                                                                     const std::vector<EntityPtr>& entities);
/// The notice about excluded entities (distinct count and layers); nothing when none.
std::optional<LockVerdict> lock_exclusion_notice(const std::vector<EntityPtr>& excluded, bool refused);

/// Collects the notices raised while the window handles one event, so that
/// they come out as one message. The window flushes it from a zero-delay timer.
class LockNoticeCollector {
public:
    /// Adds a notice; true when it is the first one waiting (schedule a flush).
    bool add(int count, const std::vector<std::string>& layers, bool refused);
    /// Takes the waiting notice, leaving none.
    std::optional<LockVerdict> take();
    bool waiting() const noexcept { return _waiting.has_value(); }

private:
    std::optional<LockVerdict> _waiting;
};

} // namespace pelmio
