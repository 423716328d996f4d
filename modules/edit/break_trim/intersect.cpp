/*
 * Chooses the maths library routine for two curve pieces by whether they are straight or circular.
 */
#include "modules/edit/break_trim/intersect.h"

#include "dxf/math/intersect.h"

namespace pelmio::break_trim {

std::vector<Vec2> seg_intersections(const CurvePiece& a, const CurvePiece& b, double tol) {
    if (!a.is_arc() && !b.is_arc()) return dxf::intersections(as_segment(a), as_segment(b), tol).to_vector();
    if (a.is_arc() && b.is_arc()) return dxf::intersections(as_arc(a), as_arc(b), tol).to_vector();
    // The mixed routine takes the segment first, so the arc goes second whichever argument it was.
    return a.is_arc() ? dxf::intersections(as_segment(b), as_arc(a), tol).to_vector()
                      : dxf::intersections(as_segment(a), as_arc(b), tol).to_vector();
}

} // namespace pelmio::break_trim
