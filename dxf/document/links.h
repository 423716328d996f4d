#pragma once
// The links between the objects of a document: owners, layouts and their
// block records, and every pointer an object holds. A damaged file may point
// anywhere; reading sets the links right so that what is written holds
// together, and audit() does the same for an edited document. Each change is
// one line of `fixes`.
#include <string>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio::dxf {

/// An object that got a new handle while reading, with the one the file gave it.
struct Rehandled {
    ObjectPtr object;
    Handle old = 0;
};

/// Links at the old handle of a re-handled object follow it where they meant
/// it: the owners of what it contains, and the pointers of objects it points
/// back at (a LAYOUT and its block record, a dictionary and its entries,
/// reactors, extended data) or that name it by type (dimension overrides).
void follow_new_handles(Document& doc, const std::vector<Rehandled>& rehandled, std::vector<std::string>& fixes);

/// Owners by containment (entities by their block record or compound entity,
/// rows by their table); from R2000 on the root dictionary with ACAD_GROUP
/// and ACAD_LAYOUT and a LAYOUT for every layout block, each pointing at the
/// other; then every pointer at an object the document does not hold is
/// removed (or set to 0 where the tag must stay).
void repair_links(Document& doc, std::vector<std::string>& fixes);

/// The pointers among the type data of a file's objects (see
/// DxfObject::visit_typed_pointers) that point at nothing or at an object of
/// the wrong kind are taken out (or set to 0 where their place matters),
/// each with one line of `fixes`. For a document just read: an edited one
/// keeps the handles of entities taken out for their undo.
void repair_typed_links(Document& doc, std::vector<std::string>& fixes);

} // namespace pelmio::dxf
