#pragma once
// The recovery reader: reads what can be read from damaged DXF bytes and
// says what it repaired. It never throws for bad data.
#include <string>
#include <string_view>
#include <vector>

#include "dxf/io/tags.h"

namespace pelmio::dxf {

struct RecoveredTags {
    /// A well-formed stream: SECTION ... ENDSEC blocks, then 0/EOF.
    Tags tags;
    /// One line per repair, in the order met ("line 12: skipped ...").
    std::vector<std::string> repairs;
    /// The encoding used for the values.
    std::string encoding;
};

/// Reads tags from damaged bytes: skips unparsable code lines, drops an odd
/// last line and the entity it cut short, supplies a missing ENDSEC or EOF,
/// ignores everything after 0/EOF, merges sections of the same name (unknown
/// ones are kept), repairs "1.0" in integer codes, decimal commas, blanks
/// and non-finite numbers (0). The encoding comes from $DWGCODEPAGE (UTF-8
/// from R2007 on), cp1252 when absent, with preserved bytes; UTF-8 text that
/// is not UTF-8 is read through that code page (DecodeErrors::Fallback);
/// \U+ and \M+ sequences are decoded. Binary DXF is read up to its first damage.
RecoveredTags recover_tags(std::string_view bytes);

} // namespace pelmio::dxf
