#pragma once
// A device in front of the engine's drawing device that hands a path of
// very many subpaths on in pieces. The engine fills a path by keeping every
// edge that crosses the current row in one sorted list; a path of a hundred
// thousand long lines across the sheet keeps them all there and takes
// minutes. Stroked in pieces of a few dozen subpaths, the same ink takes a
// second. Strokes wider than any picture are drawn at the picture's width.
// Internal to the module.
struct fz_context;
struct fz_device;

namespace pelmio::pdf_backend {

/// Subpaths a stroked path may have before it is stroked in pieces of this size.
inline constexpr int SPLIT_STROKE_SUBPATHS = 64;
/// Subpaths a filled path may have before it is filled in pieces. A fill in
/// pieces loses the holes one piece's subpaths cut into another's, so only
/// paths no drawing paints (a hatch is thousands of paths, not one) are cut.
inline constexpr int SPLIT_FILL_SUBPATHS = 20000;

/// The widest stroke drawn, in picture pixels: wider than any picture
/// (whose sides stay under 50,000 pixels), so it covers what a wider one
/// covers; a stroke of a damaged file's width of 1e20 is drawn at this.
inline constexpr double MAX_STROKE_PX = 100000;

/// A device that forwards everything to `target`, the paths above the limits
/// in pieces; it takes over the caller's reference to `target`. Between
/// pieces it ends the drawing when `abort` (the abort flag of the run's
/// cookie, if any) is set: one path of wide strokes can take seconds.
fz_device* new_split_device(fz_context* ctx, fz_device* target, const int* abort = nullptr);

} // namespace pelmio::pdf_backend
