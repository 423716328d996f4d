#pragma once
// Clean-up of a drawing that a DWG converter wrote: explicit zero
// thicknesses (which the entity transforms refuse) and code sequences left
// in text values.
#include <cstddef>

#include "dxf/document/document.h"

namespace pelmio {

struct SanitizeCounts {
    /// Explicit thickness 0 removed.
    std::size_t thickness0 = 0;
    /// Text values whose \U+ / \M+ sequences were decoded.
    std::size_t decoded = 0;
};

/// Visits every entity of every block (model and paper space included):
/// removes a stored thickness of 0 and decodes the text of TEXT, ATTRIB,
/// ATTDEF, MTEXT and the ATTRIBs of INSERT. Changes the document in place.
SanitizeCounts sanitize(dxf::Document& doc);

} // namespace pelmio
