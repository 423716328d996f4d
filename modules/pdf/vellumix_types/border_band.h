#pragma once
// The sheet's border band, where the drawing frame runs: the test both raster
// paths drop frame lines by.
namespace pelmio::vellumix_types {

/// Whether (x, y) lies within `band` of an edge of a `w` × `h` sheet: x <
/// band, y < band, x > w − band or y > h − band (strict). Either y direction.
inline bool near_sheet_edge(double x, double y, double w, double h, double band) {
    return x < band || y < band || x > w - band || y > h - band;
}

/// Whether the segment (x1, y1)–(x2, y2) runs in the border band: both ends
/// and its midpoint near an edge. The midpoint keeps a wall that crosses the
/// sheet from one band to the opposite one; a frame line along an edge goes.
inline bool runs_in_border_band(double x1, double y1, double x2, double y2, double w, double h, double band) {
    return near_sheet_edge(x1, y1, w, h, band) && near_sheet_edge(x2, y2, w, h, band) &&
           near_sheet_edge((x1 + x2) / 2.0, (y1 + y2) / 2.0, w, h, band);
}

} // namespace pelmio::vellumix_types
