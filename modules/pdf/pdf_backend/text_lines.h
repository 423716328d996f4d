#pragma once
// From single characters to lines, by position alone: the engine hands out
// characters in content order, and a drawing's labels come in every
// direction, split over objects, with brackets that one glyph serves both
// ways. Pure functions over character records, so that they can be tried
// without a PDF.
#include <optional>
#include <string>
#include <vector>

#include "modules/pdf/pdf_backend/pdf_types.h"

namespace pelmio::pdf_backend {

/// How far (in advance widths) a bracket's ink must sit off its advance box's
/// centre before its direction is trusted.
constexpr double BRACKET_INK_MIN = 0.1;

/// Whether the text is empty or whitespace only.
bool is_blank(const std::string& text);
/// The text without surrounding whitespace.
std::string trimmed(const std::string& text);

/// The display's left-to-right direction in unrotated page space for a page
/// turned by `rotation` degrees.
PagePoint fallback_direction(int rotation);

/// Groups records, in the engine's order, into lines. A record whose text is
/// CR or LF marks the end of a text object and is not kept. On pages turned
/// a quarter (fallback x below 0.5 in size), runs of one-character lines are
/// rejoined along the fallback direction.
std::vector<std::vector<CharRecord>> group_chars_into_lines(const std::vector<CharRecord>& records,
                                                            PagePoint fallback);

/// Turns bracket characters whose ink sits on the wrong side of their advance
/// box into their counterpart (a full-width one when the advance is wide).
void fix_bracket_glyphs(std::vector<CharRecord>& sorted_line, PagePoint axis);

/// The runs of a sorted line along `axis`; one run without `adv` on a skewed axis.
std::vector<TextRun> split_runs(const std::vector<CharRecord>& sorted_line, PagePoint axis, double line_size);

/// The layer most of the characters carry; none when fewer than half carry one.
std::optional<std::string> chars_ocg(const std::vector<CharRecord>& chars);

/// The line dictionary of one grouped line; none when its text is blank.
std::optional<TextLine> line_dict(const std::vector<CharRecord>& line);

/// Lines and dictionaries of a page's kept records, in one block.
TextDict text_dict(const std::vector<CharRecord>& records, int rotation);

} // namespace pelmio::pdf_backend
