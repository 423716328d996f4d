#pragma once
// Outlines of filled areas made ready for one winding-rule fill: a fill drawn
// with the even-odd rule keeps its look when its outlines neither cross nor
// overlap and each is turned so that the winding rule covers the same area.
// Many such fills then share one winding-rule path without cutting holes in
// each other. Text glyphs are made ready once per glyph; other fills per fill.
#include <QPainterPath>

namespace pelmio {

/// The path with every sub-path run the other way round, curves kept.
QPainterPath reversed_outlines(const QPainterPath& path);

/// For outlines that neither cross nor overlap: each kept as it is (curves
/// too) or reversed, so that outlines at even depth (outer ones) run
/// counter-clockwise and those at odd depth (holes) clockwise. The winding
/// rule then fills what the even-odd rule filled.
QPainterPath oriented_outlines(const QPainterPath& path);

/// The area a path covers under its own fill rule, as non-crossing outlines
/// oriented as oriented_outlines does: outer outlines counter-clockwise,
/// the holes in them clockwise, islands in the holes counter-clockwise
/// again. Curves become polygons.
QPainterPath winding_outlines(const QPainterPath& path);

/// A glyph outline as the font draws it (the winding rule) made ready: its
/// own outlines oriented when they neither cross nor overlap, else the
/// covered area as new outlines.
QPainterPath glyph_outlines(QPainterPath glyph);

} // namespace pelmio
