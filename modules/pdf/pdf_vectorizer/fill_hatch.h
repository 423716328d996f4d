#pragma once
// A filled area of a PDF page as solid hatches beneath the line work. A
// triangulated fill would otherwise come out as fans of diagonal noise lines,
// so fills are only taken when asked for, and then as what they are: areas
// in the fill's colour on a PDF_FILL_RRGGBB layer.
#include <optional>
#include <string>
#include <vector>

#include "modules/pdf/pdf_vectorizer/stages.h"

namespace pelmio::pdf_vectorizer {

/// Fills whose mean component reaches this are white paper, not hatched.
inline constexpr double FILL_HATCH_WHITE_MEAN = 0.95;
/// Smallest hatched area, paper square millimetres.
inline constexpr double FILL_HATCH_MIN_AREA_PAPER_MM2 = 0.05;

/// The closed outlines a fill path paints, in world millimetres: a rectangle
/// or quadrilateral is an outline of its own; lines and curves (flattened
/// within `chord_tol`) run on while each starts where the last ended (within
/// 1e-6 page points). Outlines of fewer than 3 points are dropped.
std::vector<std::vector<Point>> fill_outlines(const pdf_backend::Drawing& path, const ToWorld& to_world,
                                              double chord_tol);

/// The outlines of one fill grouped into the areas the page paints: each
/// group is an outer outline followed by the outlines that are its holes. An
/// outline inside another is a hole when the fill rule leaves the area
/// inside it unpainted (even-odd: every second nesting level; nonzero: the
/// windings cancel), and is dropped when the area on both sides of it is
/// painted. Indices into `outlines`, outer first, in the order of the outers.
std::vector<std::vector<std::size_t>> fill_areas(const std::vector<std::vector<Point>>& outlines, bool even_odd);

/// Writes one filled path record as solid hatches: one HATCH per painted
/// area, its holes as further boundary paths, on `PDF_FILL_RRGGBB` with the
/// fill's true colour. Near-white fills and areas below the smallest size are
/// not written; a failure with one area skips that area only.
FillOutcome emit_fill_hatch(const FillRequest& request);

} // namespace pelmio::pdf_vectorizer
