#pragma once
// audit(): the one place (with recover) where a document is repaired. Every
// change is reported as one line.
#include <string>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio::dxf {

struct AuditReport {
    /// What was changed, one line per repair (the loader's notes first).
    std::vector<std::string> fixes;
    /// What was found but left as it is (a DIMENSION without its picture, ...).
    std::vector<std::string> notes;
    bool has_fixes() const noexcept { return !fixes.empty(); }
};

/// Repairs required tables and rows, the root dictionary and LAYOUT objects
/// with their links to the block records, R12 block records and handles,
/// duplicate or invalid handles, $HANDSEED, owners and pointers at nothing
/// (see repair_links), POLYLINE without SEQEND, flag 66 without ATTRIB, stray
/// sub-entities and names colliding by key.
AuditReport audit(Document& doc);

} // namespace pelmio::dxf
