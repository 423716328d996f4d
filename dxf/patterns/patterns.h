#pragma once
// The standard hatch pattern tables: an imperial one (inch) and an ISO one
// (millimetre). A drawing picks its table by $MEASUREMENT (0 imperial,
// 1 metric; absent means metric). Definitions are the pattern lines at scale 1
// and angle 0, in the frame a HATCH stores them (offsets in drawing axes).
#include <string>
#include <string_view>
#include <vector>

#include "dxf/entities/hatch.h"

namespace pelmio::dxf {

class Document;

namespace patterns {

enum class PatternTable { Imperial, Iso };

/// The table a drawing uses: imperial only when $MEASUREMENT is 0.
PatternTable table_for(const Document& doc);

/// Whether the table knows the name (case-insensitive, "SOLID" included).
bool has_pattern(std::string_view name, PatternTable table = PatternTable::Iso);

/// Every pattern name of the table in its file order, upper case.
std::vector<std::string> pattern_names(PatternTable table = PatternTable::Iso);

/// The definition of `name` at scale 1 and angle 0; "SOLID" has no lines.
/// DxfKeyError names an unknown pattern (callers then use ANSI31).
const std::vector<PatternLine>& pattern_definition(std::string_view name, PatternTable table = PatternTable::Iso);

/// The pattern lines of `name` scaled by `scale` and rotated by `angle`
/// degrees, ready for a HATCH. DxfKeyError names an unknown pattern.
std::vector<PatternLine> pattern_lines(std::string_view name, double scale = 1.0, double angle = 0.0,
                                       PatternTable table = PatternTable::Iso);

/// The distance between neighbouring lines of one family (the length of the
/// offset's component across the line direction).
double line_spacing(const PatternLine& line);

} // namespace patterns
} // namespace pelmio::dxf
