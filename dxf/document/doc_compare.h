#pragma once
// Compares two documents object by object (by handle) through the tags the
// writer would write, leaving out volatile header variables. Used by the
// round-trip tool and tests.
#include <string>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio::dxf {

/// The differences, one line each; at most `limit` lines. Empty when equal.
std::vector<std::string> compare_documents(const Document& a, const Document& b, std::size_t limit = 20);

} // namespace pelmio::dxf
