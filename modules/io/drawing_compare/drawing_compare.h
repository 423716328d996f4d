#pragma once
// Compares the model spaces of two drawings, an old one and a new one, and
// tells which entities were added, removed or changed and how many stayed.
// Handles and block names never count: drawings read separately (from JWW or
// DWG) reuse handles for unrelated entities and name their blocks as they
// like. Each entity becomes two SHA-256 digests of its DXF content, a full
// one and one of its geometry alone; equal full digests match as a multiset,
// and what is left pairs as a property-only change only where the geometry
// digest makes the pair unambiguous. A moved or reshaped entity is therefore
// a removal and an addition, never a change. Neither drawing is changed.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio::drawing_compare {

/// The kinds of a difference, as the window shows them.
inline constexpr const char* KIND_ADDED = "追加";
inline constexpr const char* KIND_REMOVED = "削除";
inline constexpr const char* KIND_CHANGED = "変更";

/// One difference: an addition has only `new_entity`, a removal only
/// `old_entity`, a change both.
struct Difference {
    std::string kind;
    dxf::EntityPtr old_entity;
    dxf::EntityPtr new_entity;
};

struct Comparison {
    /// Changes (ordered by geometry digest), then removals, then additions.
    std::vector<Difference> differences;
    /// Entities matched unchanged.
    std::size_t unchanged = 0;
    /// One text per entity that could not be compared; it is counted nowhere else.
    std::vector<std::string> warnings;
};

/// Raised when the cancel callback answered true.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("drawing comparison cancelled") {}
};

/// Asked before every digest; may be called from several threads at once.
using CancelCheck = std::function<bool()>;

/// How many threads digest at most (the calling thread included); 0 takes
/// the machine's cores. The result is the same for every count.
struct CompareOptions {
    int precision = 6;
    std::size_t threads = 0;
};

/// Compares the model spaces of `old_doc` and `new_doc` (reals rounded to
/// `precision` decimals). Only reads the drawings. Raises Cancelled.
Comparison compare(const dxf::Document& old_doc, const dxf::Document& new_doc, int precision = 6,
                   const CancelCheck& cancel = {});
/// The same with the thread count chosen.
Comparison compare(const dxf::Document& old_doc, const dxf::Document& new_doc, const CompareOptions& options,
                   const CancelCheck& cancel = {});

} // namespace pelmio::drawing_compare
