#pragma once
// The arithmetic of page boxes, page spaces, transforms, dash patterns and
// clipping that the engine walk and every test share; no engine inside.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/pdf/pdf_backend/pdf_types.h"

namespace pelmio::pdf_backend {

/// Points by which a clip rectangle is widened before items are cut, so that
/// a line drawn on the clip's edge survives.
constexpr double CLIP_EDGE_EPS_PT = 0.05;
/// More dash entries than this make no usable pattern.
constexpr int DASH_ARRAY_LIMIT = 64;

/// The page box in PDF user space (y up) from the crop box clipped to the
/// media box. A crop box that misses the media box altogether would clip to
/// an inverted box; viewers show the media box then, and so do we.
Rect page_box(const std::optional<Rect>& media, const std::optional<Rect>& crop);

/// /Rotate as 0, 90, 180 or 270.
int normalised_rotation(int degrees);

/// Unrotated page space → display space for a page of `w` × `h` points.
Matrix rotation_matrix(int rotation, double w, double h);

/// The page rectangle in display space.
Rect display_rect(int rotation, double w, double h);

/// sqrt |det|; 1.0 for a missing, degenerate or non-finite one.
double matrix_scale(const std::optional<Matrix>& m);

/// The dash pattern in page points and its phase, or none with 0.0 for a
/// solid line and a pattern that cannot be used (too long, negative, not
/// finite, or summing to nothing).
std::pair<std::optional<std::vector<double>>, double> scaled_dashes(const std::vector<double>& entries, double phase,
                                                                    double scale);

/// The overlap of two rectangles, collapsed to zero width or height (never
/// inverted) when they miss each other.
Rect intersect(const Rect& a, const Rect& b);

/// The items cut to `clip` widened by CLIP_EDGE_EPS_PT: lines are clipped,
/// curves kept whole unless wholly outside, other items kept.
std::vector<PathItem> cut_to_clip(const std::vector<PathItem>& items, const Rect& clip);

/// A PDF text string's bytes as UTF-8: UTF-16 with either byte-order mark,
/// UTF-8 with its mark, ASCII, unmarked UTF-8, unmarked code page 932 (as
/// Japanese CAD programs write layer names), else Latin-1.
std::string decode_pdf_text_string(std::string_view raw);

} // namespace pelmio::pdf_backend
