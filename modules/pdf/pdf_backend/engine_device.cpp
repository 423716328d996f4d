/*
 * Turns one run of a page's contents through MuPDF into records in a Collector: paths, image boxes
 * and characters. The engine calls the dev_ functions in painting order. They keep the stacks of
 * clips, layers and mask areas in step with it and add records under whatever is on top of those
 * stacks. A path is first walked into page-space items, then cut to the clip and stored. Work that
 * may allocate reports through the collector's failed flag, while budgets and stop requests end
 * the run by an engine error raised after a callback's own work.
 */
#include "modules/pdf/pdf_backend/engine_device.h"

extern "C" {
#include <mupdf/fitz.h>
}

#include <algorithm>
#include <cmath>
#include <new>

#include "dxf/math/angles.h"
#include "modules/pdf/pdf_backend/budgets.h"
#include "modules/pdf/pdf_backend/page_geometry.h"

namespace pelmio::pdf_backend {

namespace {

// The engine calls these functions from C with long jumps for its errors, so
// they keep to plain values while they call into it, and the C++ work they
// hand on (which allocates) catches its own failures instead of throwing
// through C frames.

struct CollectingDevice {
    // Must stay the first member: the engine only knows the fz_device pointer, and of() casts that
    // same address back to the whole struct.
    fz_device super;
    // Borrowed, so the collector has to outlive the device.
    Collector* collector;
};

Collector& of(fz_device* dev) { return *reinterpret_cast<CollectingDevice*>(dev)->collector; }

Rect to_rect(fz_rect r) { return {r.x0, r.y0, r.x1, r.y1}; }

// Applies the matrix to a row vector: x' = a·x + c·y + e and y' = b·x + d·y + f. With a = d = 2, e
// = 10 and f = 0, the point (3, 4) lands on (16, 8).
PagePoint map(float x, float y, const fz_matrix& m) { return {x * m.a + y * m.c + m.e, x * m.b + y * m.d + m.f}; }

const Collector::Clip& top_clip(const Collector& c) {
    // Static because a reference to it is returned; its real flag is false, which tells add_char
    // that no clip was set. A reference into the stack itself lasts only until the next push or
    // pop.
    static const Collector::Clip none;
    return c.clips.empty() ? none : c.clips.back();
}

// Every pushed clip was already cut to the one below it, so the top rectangle alone stands for the
// whole stack.
Rect current_clip(const Collector& c) { return c.clips.empty() ? c.page : c.clips.back().rect; }

// Unnamed entries are skipped outward: with "Walls", "" on the stack the answer is "Walls".
// Nothing is returned when no open layer has a name.
std::optional<std::string> innermost_layer(const Collector& c) {
    for (auto it = c.layers.rbegin(); it != c.layers.rend(); ++it)
        if (!it->empty()) return *it;
    return std::nullopt;
}

void push_clip(Collector& c, fz_rect bounds) noexcept {
    // A clip between a fill and a stroke can change what shows, so the two may no longer share a
    // record.
    c.last_fill = nullptr;
    try {
        // Empty bounds become a zero-size rectangle at the corner of the current clip. An entry is
        // still pushed for the later pop, and add_drawing drops every path painted under it.
        const Rect r = fz_is_empty_rect(bounds) ? Rect{current_clip(c).x0, current_clip(c).y0, current_clip(c).x0,
                                                       current_clip(c).y0}
                                                : intersect(current_clip(c), to_rect(bounds));
        c.clips.push_back({r, true});
    } catch (const std::bad_alloc&) {
        c.failed = true;
    }
}

// ---- budgets ----

/// Whether the run must end: a budget was hit (its message is kept) or the
/// job asks to stop, which is asked every 1024 callbacks.
bool must_end(Collector& c) noexcept {
    // The limits are tested in a fixed order and the first one passed supplies the message.
    // Without budgets only the job can end the run.
    if (c.budgets) {
        const PdfBudgets& b = *c.budgets;
        const auto count = [](std::uint64_t limit, const char* unit) { return grouped(limit) + " " + unit; };
        try {
            // Segments have a flag of their own because add_item stops collecting at the limit, so
            // the stored count never shows the excess. The other limits compare sizes: with a path
            // limit of 100 it is the 101st record that ends the run.
            if (c.segments_over)
                c.budget_error = too_large("線分の数", count(b.segments, "本超"), count(b.segments, "本"));
            else if (c.drawings.size() > b.paths)
                c.budget_error = too_large("パスの数", count(b.paths, "個超"), count(b.paths, "個"));
            else if (c.chars.size() > b.chars)
                c.budget_error = too_large("文字の数", count(b.chars, "字超"), count(b.chars, "字"));
            else if (c.clips.size() > static_cast<std::size_t>(b.nesting) ||
                     c.layers.size() > static_cast<std::size_t>(b.nesting))
                c.budget_error = too_large("クリップの入れ子", count(static_cast<std::uint64_t>(b.nesting), "段超"),
                                           count(static_cast<std::uint64_t>(b.nesting), "段"));
        } catch (const std::bad_alloc&) {
            c.failed = true;
            return true;
        }
        // The message is never cleared here, so once a budget is hit each later check answers true
        // as well.
        if (!c.budget_error.empty()) return true;
    }
    // Only callbacks that go through end_if_over are counted, and only while no budget is hit; the
    // job is first asked at the 1024th. The counter may wrap, since 1024 divides its range.
    return c.job && (++c.calls & 1023u) == 0 && c.job->should_stop();
}

/// Ends the run through the engine's own error when it must end. Called
/// last in a callback, with nothing alive that a long jump would skip.
void end_if_over(fz_context* ctx, Collector& c) {
    // The engine error carries no reason of its own. The reason is in budget_error, which stays
    // empty when the job asked to stop.
    if (must_end(c)) fz_throw(ctx, FZ_ERROR_GENERIC, "the page job ended");
}

// ---- walking a path into items ----

void add_item(Collector& c, const PathItem& item) noexcept {
    // Counts the segments already stored plus those of the path in hand, before clipping. With a
    // limit of 1000 and 990 stored, ten more items are accepted and the eleventh sets the flag.
    if (c.budgets && c.segments + c.walked.size() >= c.budgets->segments) {
        c.segments_over = true;  // the run ends after this path; nothing more is kept of it
        return;
    }
    try {
        c.walked.push_back(item);
    } catch (const std::bad_alloc&) {
        c.failed = true;
    }
}


// What the walker callbacks need, handed through the engine as its untyped argument; it lives on
// the stack of walk() for the length of one path.
struct WalkState {
    Collector* c;
    fz_matrix ctm;
};

bool finite(const PagePoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A point that overflows (an operand of 1e38 under a scaling matrix) is no
// place on the page: the subpath breaks there and goes on from the next
// point that is one.

void walk_moveto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<WalkState*>(arg);
    w->c->pending.clear();
    // The start is remembered apart from the current point, so that a close can return to it after
    // any number of segments.
    w->c->current = w->c->start = map(x, y, w->ctm);
    w->c->has_current = w->c->has_start = finite(w->c->current);
}

void walk_lineto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<WalkState*>(arg);
    Collector& c = *w->c;
    c.pending.clear();
    const PagePoint p = map(x, y, w->ctm);
    if (!finite(p)) {
        // The start is forgotten too, and only the next moveto sets it again. A close after such a
        // break therefore adds no edge across the gap.
        c.has_current = c.has_start = false;
        return;
    }
    // After a break there is no current point, so this point only becomes the place from which the
    // next segment starts.
    if (c.has_current) add_item(c, PathItem::line(c.current, p));
    c.current = p;
    c.has_current = true;
}

void walk_curveto(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
    auto* w = static_cast<WalkState*>(arg);
    Collector& c = *w->c;
    c.pending.clear();
    const PagePoint c1 = map(x1, y1, w->ctm), c2 = map(x2, y2, w->ctm), p3 = map(x3, y3, w->ctm);
    // One bad control point spoils the whole curve, so it is left out entirely rather than bent.
    if (!finite(c1) || !finite(c2) || !finite(p3)) {
        c.has_current = c.has_start = false;
        return;
    }
    if (c.has_current) add_item(c, PathItem::curve(c.current, c1, c2, p3));
    c.current = p3;
    c.has_current = true;
}

void walk_closepath(fz_context*, void* arg) {
    Collector& c = *static_cast<WalkState*>(arg)->c;
    if (!c.has_current || !c.has_start) return;
    // A closing edge is added only when the path is not back at its start already. A triangle
    // (0,0), (10,0), (10,10) gains the line from (10,10) to (0,0); one that had drawn this line
    // itself gains nothing.
    if (std::abs(c.current.x - c.start.x) > 1e-9 || std::abs(c.current.y - c.start.y) > 1e-9)
        add_item(c, PathItem::line(c.current, c.start));
    // Segments that follow a close without a new moveto go on from the start point.
    c.current = c.start;
}

// Rectangles, quadratic and shorthand curves are left to the engine, which
// hands them on as moves, lines, cubic curves and closes.
const fz_path_walker WALKER = {walk_moveto, walk_lineto, walk_curveto, walk_closepath, nullptr, nullptr, nullptr, nullptr};

// Fills c.walked with the path in page space. The state of the previous path is reset first, since
// the buffer and flags are shared by all paths of the page.
void walk(fz_context* ctx, Collector& c, const fz_path* path, fz_matrix ctm) {
    c.walked.clear();
    c.pending.clear();
    c.has_current = c.has_start = false;
    WalkState state{&c, ctm};
    fz_walk_path(ctx, path, &WALKER, &state);
}

// ---- painted paths ----

/// The path just walked, cut to the clip, as a new record; false when nothing of it shows.
bool add_drawing(Collector& c, const fz_matrix& ctm) noexcept {
    const Rect clip = current_clip(c);
    // Under a clip without area, such as the one push_clip makes of empty bounds, nothing can
    // show.
    if (clip.width() <= 1e-9 || clip.height() <= 1e-9) return false;
    try {
        std::vector<PathItem> items = cut_to_clip(c.walked, clip);
        if (items.empty()) return false;
        // The budget counts the items left after cutting, so parts of a path outside the clip do
        // not use it up.
        c.segments += items.size();
        Drawing d;
        d.items = std::move(items);
        d.ocg = innermost_layer(c);
        d.width_scale = matrix_scale(Matrix{ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f});
        // The record is appended only when it is complete. On true the caller finds it at
        // drawings.back() and adds type, colour and stroke; on false the last record belongs to an
        // earlier path and must not be touched.
        c.drawings.push_back(std::move(d));
        return true;
    } catch (const std::bad_alloc&) {
        c.failed = true;
        return false;
    }
}

// Needs width_scale to be set, as add_drawing does. A width of zero or less is a hairline, stored
// so that width times scale gives 0.1: at a scale of 2 it is 0.05. A null rgb leaves the colour
// unset, and a stroke without dashes keeps the record's defaults.
void set_stroke(Collector& c, Drawing& d, const fz_stroke_state* stroke, const float* rgb) noexcept {
    if (rgb) d.color = Rgb{rgb[0], rgb[1], rgb[2]};
    // a hairline paints the thinnest line whatever the transform: 0.1 page point
    d.width = stroke && stroke->linewidth > 0 ? stroke->linewidth : 0.1 / (d.width_scale > 0 ? d.width_scale : 1.0);
    if (!stroke || stroke->dash_len <= 0) return;
    try {
        const std::vector<double> entries(stroke->dash_list, stroke->dash_list + stroke->dash_len);
        std::tie(d.dashes, d.dash_phase) = scaled_dashes(entries, stroke->dash_phase, d.width_scale);
    } catch (const std::bad_alloc&) {
        c.failed = true;
    }
}

/// The colour as RGB 0..1, or false when there is none to read.
bool to_rgb(fz_context* ctx, fz_colorspace* cs, const float* color, fz_color_params params, float (&rgb)[3]) {
    if (!cs || !color) return false;
    fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, params);
    return true;
}

// Tiles and mask definitions can nest, hence a depth and not a flag: keeping starts again only
// when the outermost one has ended.
bool keeping(const Collector& c, bool wanted) { return wanted && c.ignored_depth == 0; }

void body_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float, fz_color_params params) {
    Collector& c = of(dev);
    c.last_fill = nullptr;
    if (!keeping(c, c.want_drawings)) return;
    float rgb[3] = {0, 0, 0};
    // The engine calls that may long-jump come before add_drawing, so an error in them leaves no
    // half-filled record behind.
    const bool has_color = to_rgb(ctx, cs, color, params, rgb);
    walk(ctx, c, path, ctm);
    if (!add_drawing(c, ctm)) return;
    Drawing& d = c.drawings.back();
    d.type = "f";
    d.even_odd = even_odd != 0;
    if (has_color) d.fill = Rgb{rgb[0], rgb[1], rgb[2]};
    // Set only once a record exists. When the fill showed nothing, a following stroke of the same
    // path is walked and stored by itself.
    c.last_fill = path;
}

void body_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                     fz_matrix ctm, fz_colorspace* cs, const float* color, float, fz_color_params params) {
    Collector& c = of(dev);
    // Must be read before last_fill is cleared on the next line. The pointer is only compared,
    // never followed, because the engine may have freed the path by then.
    const bool joins_fill = c.last_fill == path && !c.drawings.empty();
    c.last_fill = nullptr;
    if (!keeping(c, c.want_drawings)) return;
    float rgb[3] = {0, 0, 0};
    const bool has_color = to_rgb(ctx, cs, color, params, rgb);
    if (joins_fill) {
        // fill then stroke of one path: one "fs" record
        c.drawings.back().type = "fs";
        // The fill's record already holds the clipped items, layer and scale, so the path is not
        // walked a second time.
        set_stroke(c, c.drawings.back(), stroke, has_color ? rgb : nullptr);
        return;
    }
    walk(ctx, c, path, ctm);
    if (!add_drawing(c, ctm)) return;
    c.drawings.back().type = "s";
    set_stroke(c, c.drawings.back(), stroke, has_color ? rgb : nullptr);
}

// ---- clips, masks, tiles, layers ----

void body_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_rect) {
    // A clip is reduced to the bounding box of its path, so the fill rule does not matter. Under a
    // triangular clip, things in the empty corners of its box still count as visible.
    const fz_rect bounds = fz_bound_path(ctx, path, nullptr, ctm);
    push_clip(of(dev), bounds);
}

void body_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect) {
    // Passing the stroke state widens the box by the line's thickness, which a bare path outline
    // would miss.
    const fz_rect bounds = fz_bound_path(ctx, path, stroke, ctm);
    push_clip(of(dev), bounds);
}

void body_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect) {
    // An image always covers the unit square, which the matrix places on the page.
    push_clip(of(dev), fz_transform_rect(fz_unit_rect, ctm));
}

void dev_pop_clip(fz_context*, fz_device* dev) {
    Collector& c = of(dev);
    c.last_fill = nullptr;
    // Clips are pushed even while contents are being ignored, so that each pop meets its own
    // entry. The test covers a push that failed for lack of memory.
    if (!c.clips.empty()) c.clips.pop_back();
}

void dev_begin_mask(fz_context*, fz_device* dev, fz_rect area, int, fz_colorspace*, const float*, fz_color_params) {
    Collector& c = of(dev);
    c.last_fill = nullptr;
    ++c.ignored_depth;
    try {
        // Kept until the mask's definition ends, because only then does its area become a clip. A
        // stack, since a mask may be defined inside another.
        c.mask_areas.push_back(to_rect(area));
    } catch (const std::bad_alloc&) {
        c.failed = true;
    }
}

void body_end_mask(fz_context*, fz_device* dev) {
    Collector& c = of(dev);
    if (c.ignored_depth > 0) --c.ignored_depth;
    fz_rect area = fz_infinite_rect;
    if (!c.mask_areas.empty()) {
        const Rect r = c.mask_areas.back();
        c.mask_areas.pop_back();
        // The values came from floats in to_rect, so the casts give them back unchanged and the
        // test for an infinite area still works.
        area = fz_make_rect(static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                            static_cast<float>(r.y1));
    }
    // the masked contents follow, clipped to the mask until the matching pop
    if (fz_is_infinite_rect(area)) {
        // A mask without bounds narrows nothing, but the engine will still pop a clip for it; the
        // current rectangle is pushed again to be that entry.
        push_clip(c, fz_make_rect(static_cast<float>(current_clip(c).x0), static_cast<float>(current_clip(c).y0),
                                  static_cast<float>(current_clip(c).x1), static_cast<float>(current_clip(c).y1)));
        c.clips.back().real = top_clip(c).real;
    } else {
        push_clip(c, area);
    }
}

int dev_begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
    Collector& c = of(dev);
    c.last_fill = nullptr;
    ++c.ignored_depth;
    return 0;  // run the tile's contents: they keep clips balanced, and nothing of them is kept
}

void dev_end_tile(fz_context*, fz_device* dev) {
    Collector& c = of(dev);
    if (c.ignored_depth > 0) --c.ignored_depth;
}

void body_begin_layer(fz_context*, fz_device* dev, const char* name) {
    Collector& c = of(dev);
    c.last_fill = nullptr;
    try {
        // The engine opens a "layer" for every marked-content sequence, named
        // by its /Name or else its tag; only the document's own optional
        // content names are PDF layers. A membership dictionary has no name
        // and arrives as its tag, so the search goes on outward.
        std::string layer;
        if (c.layer_names && name)
            if (auto it = c.layer_names->find(name); it != c.layer_names->end()) layer = it->second;
        // Pushed even when the name is unknown or null, so that dev_end_layer removes this entry
        // and not the layer around it.
        c.layers.push_back(std::move(layer));
    } catch (const std::bad_alloc&) {
        c.failed = true;
    }
}

void dev_end_layer(fz_context*, fz_device* dev) {
    Collector& c = of(dev);
    c.last_fill = nullptr;
    // An entry missing because its push ran out of memory must not make the pop fail.
    if (!c.layers.empty()) c.layers.pop_back();
}

// ---- images ----

void add_image(Collector& c, fz_matrix ctm) noexcept {
    c.last_fill = nullptr;
    if (!keeping(c, c.want_images)) return;
    // The upright box around the placed unit square; a turned image gets the box around its
    // corners. With a = 200, d = 100, e = 50, f = 60 and no turn it runs from (50, 60) to (250,
    // 160). It is not cut to the clip.
    const Rect box = to_rect(fz_transform_rect(fz_unit_rect, ctm));
    if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) || !std::isfinite(box.y1)) return;
    try {
        c.images.push_back({box});
    } catch (const std::bad_alloc&) {
        c.failed = true;
    }
}

void dev_fill_image(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, float, fz_color_params) {
    add_image(of(dev), ctm);
}

void dev_fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*, const float*, float,
                         fz_color_params) {
    add_image(of(dev), ctm);
}

// ---- characters ----

struct Glyph {
    // Zero or less means no known character; add_char stores it as code 0.
    int ucs;
    // Ink bounds on the page; empty when the item has no glyph.
    fz_rect tight;
    // The box of advance by font height on the page, there even for a glyph without ink; empty
    // when the item has no glyph.
    fz_rect loose;
    fz_point origin;
    // From glyph space to the page; size and direction of the character are read from it.
    fz_matrix full;
};

/// Whether the ink box can be the glyph's own. A font the file does not
/// embed is drawn with a stand-in that may lack the glyph; the engine then
/// answers with the whole font's box, which would misplace the character
/// and turn its brackets around.
bool plausible_ink(const fz_rect& tight, const fz_rect& loose, bool loose_ok) {
    // Without an advance box there is nothing to measure the ink against, so it is accepted.
    if (!loose_ok) return true;
    // The longer side serves for both directions, as narrow letters may be much taller than wide.
    // An advance box of 6 by 10 allows ink of up to 15 each way, if its centre lies inside the
    // advance box.
    const float extent = std::max(loose.x1 - loose.x0, loose.y1 - loose.y0);
    const float cx = (tight.x0 + tight.x1) / 2;
    const float cy = (tight.y0 + tight.y1) / 2;
    return tight.x1 - tight.x0 <= 1.5f * extent && tight.y1 - tight.y0 <= 1.5f * extent && cx >= loose.x0 &&
           cx <= loose.x1 && cy >= loose.y0 && cy <= loose.y1;
}

void add_char(Collector& c, const Glyph& g) noexcept {
    // a glyph placed or sized beyond the numbers' range has no place on the page
    const float values[] = {g.origin.x, g.origin.y, g.full.a, g.full.b, g.full.c, g.full.d};
    for (const float v : values)
        if (!std::isfinite(v)) return;
    try {
        CharRecord r;
        r.code = g.ucs > 0 ? static_cast<char32_t>(g.ucs) : 0;
        const bool loose_ok = !fz_is_empty_rect(g.loose) && !fz_is_infinite_rect(g.loose);
        if (loose_ok) r.loose = Rect{g.loose.x0, g.loose.y0, g.loose.x1, g.loose.y1};
        if (!fz_is_empty_rect(g.tight) && !fz_is_infinite_rect(g.tight) && plausible_ink(g.tight, g.loose, loose_ok))
            r.box = to_rect(g.tight);
        else if (loose_ok)
            r.box = *r.loose;  // a glyph without ink, such as a space, counts by its advance box
        else
            r.box = Rect{g.origin.x, g.origin.y, g.origin.x, g.origin.y};
        r.origin = {g.origin.x, g.origin.y};
        // Length of the glyph's upward unit vector on the page, so turning the text does not
        // change it: 12-point text under a scale of 2 gives 24.
        r.size = std::hypot(g.full.c, g.full.d);
        // Direction of the baseline in degrees, brought into 0 up to but not including 360: a = 0,
        // b = -1 gives -90 and then 270.
        double angle = std::atan2(g.full.b, g.full.a) * 180.0 / dxf::PI;
        if (angle < 0) angle += 360.0;
        // Adding 360 to a tiny negative angle can round to exactly 360, which is stored as 0 so
        // that one direction has one value.
        r.angle = angle >= 360.0 ? 0.0 : angle;
        // Left unset when only the page box applies, so that a reader can tell a clip of the
        // document's own from none.
        if (top_clip(c).real) r.clip = top_clip(c).rect;
        r.layer = innermost_layer(c);
        c.chars.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
        c.failed = true;
    }
}

/// The engine gives no marker between text objects; one "\n" record stands for it.
void add_object_break(Collector& c) noexcept {
    // No break opens the list and none follows another, so text objects that add no characters do
    // not pile them up.
    if (c.chars.empty() || c.chars.back().code == '\n') return;
    try {
        CharRecord r;
        r.code = '\n';
        // The break sits at the origin of the character before it, with a box of no size, so it
        // claims no room on the page.
        r.origin = c.chars.back().origin;
        r.box = Rect{r.origin.x, r.origin.y, r.origin.x, r.origin.y};
        c.chars.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
        c.failed = true;
    }
}

// Shared by filled, stroked, clipping and ignored text, so text that paints nothing is recorded as
// well. Every item gives at most one character, in the engine's order.
void add_text(fz_context* ctx, Collector& c, const fz_text* text, fz_matrix ctm) {
    c.last_fill = nullptr;
    if (!keeping(c, c.want_chars)) return;
    add_object_break(c);
    for (const fz_text_span* span = text->head; span; span = span->next) {
        const float ascender = fz_font_ascender(ctx, span->font);
        const float descender = fz_font_descender(ctx, span->font);
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& item = span->items[i];
            fz_matrix trm = span->trm;
            // The span's matrix holds the size and slant common to its items; the position comes
            // from each item.
            trm.e = item.x;
            trm.f = item.y;
            Glyph g{};
            g.ucs = item.ucs;
            g.full = fz_concat(trm, ctm);
            g.origin = fz_transform_point_xy(item.x, item.y, ctm);
            g.tight = fz_empty_rect;
            g.loose = fz_empty_rect;
            // A negative glyph id marks a character without a glyph of its own, such as the later
            // letters of a ligature. Both boxes stay empty and add_char falls back to a point at
            // the origin.
            if (item.gid >= 0) {
                g.tight = fz_bound_glyph(ctx, span->font, item.gid, g.full);
                const float advance = fz_advance_glyph(ctx, span->font, item.gid, span->wmode);
                // Horizontal text advances to the right between descender and ascender; vertical
                // text advances downwards, centred on its origin, one unit wide. With advance 0.5,
                // ascender 0.8, descender -0.2 and size 10, the horizontal box is 5 by 10.
                const fz_rect box = span->wmode == 0 ? fz_make_rect(0, descender, advance, ascender)
                                                     : fz_make_rect(-0.5f, -advance, 0.5f, 0);
                g.loose = fz_transform_rect(box, g.full);
            }
            add_char(c, g);
        }
    }
}

void body_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*,
                   float, fz_color_params) {
    add_text(ctx, of(dev), text, ctm);
}

void body_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix ctm,
                     fz_colorspace*, const float*, float, fz_color_params) {
    add_text(ctx, of(dev), text, ctm);
}

void body_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    add_text(ctx, of(dev), text, ctm);
}

void body_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
    // The characters are recorded before the push, so they carry the clip they were set under and
    // not the one they create.
    add_text(ctx, of(dev), text, ctm);
    const fz_rect bounds = fz_bound_text(ctx, text, nullptr, ctm);
    push_clip(of(dev), bounds);
}

void body_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect) {
    // As in body_clip_text, recording comes first; here the clip box also takes in the width of
    // the stroke.
    add_text(ctx, of(dev), text, ctm);
    const fz_rect bounds = fz_bound_text(ctx, text, stroke, ctm);
    push_clip(of(dev), bounds);
}

// Keeps nothing, but the end of a group still separates a fill from a later stroke of the same
// path.
void dev_other(fz_context*, fz_device* dev) { of(dev).last_fill = nullptr; }

void dev_fill_shade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params) {
    // Shadings are not recorded; they only break the pairing of fill and stroke.
    of(dev).last_fill = nullptr;
}

void dev_begin_group(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int, int, float) {
    of(dev).last_fill = nullptr;
}

// Each callback that adds to the run ends it, when a budget is hit, after its own work.
void dev_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params params) {
    // The work is a function of its own so that its locals are gone before end_if_over may jump
    // out of this frame.
    body_fill_path(ctx, dev, path, even_odd, ctm, cs, color, alpha, params);
    end_if_over(ctx, of(dev));
}
void dev_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                     fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    body_stroke_path(ctx, dev, path, stroke, ctm, cs, color, alpha, params);
    end_if_over(ctx, of(dev));
}
void dev_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect sc) {
    body_clip_path(ctx, dev, path, even_odd, ctm, sc);
    end_if_over(ctx, of(dev));
}
void dev_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect sc) {
    body_clip_stroke_path(ctx, dev, path, stroke, ctm, sc);
    end_if_over(ctx, of(dev));
}
void dev_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect sc) {
    body_clip_image_mask(ctx, dev, image, ctm, sc);
    end_if_over(ctx, of(dev));
}
void dev_end_mask(fz_context* ctx, fz_device* dev) {
    // Checked here too, because the end of a mask pushes a clip and so adds to the nesting.
    body_end_mask(ctx, dev);
    end_if_over(ctx, of(dev));
}
void dev_begin_layer(fz_context* ctx, fz_device* dev, const char* name) {
    body_begin_layer(ctx, dev, name);
    end_if_over(ctx, of(dev));
}
void dev_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params params) {
    body_fill_text(ctx, dev, text, ctm, cs, color, alpha, params);
    end_if_over(ctx, of(dev));
}
void dev_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                     fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    body_stroke_text(ctx, dev, text, stroke, ctm, cs, color, alpha, params);
    end_if_over(ctx, of(dev));
}
void dev_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    body_ignore_text(ctx, dev, text, ctm);
    end_if_over(ctx, of(dev));
}
void dev_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect sc) {
    body_clip_text(ctx, dev, text, ctm, sc);
    end_if_over(ctx, of(dev));
}
void dev_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect sc) {
    body_clip_stroke_text(ctx, dev, text, stroke, ctm, sc);
    end_if_over(ctx, of(dev));
}

} // namespace

fz_device* new_collecting_device(fz_context* ctx, Collector* collector) {
    // The size given covers the added collector field. The engine clears the block it allocates,
    // so callbacks not set below stay null and are skipped.
    auto* dev = reinterpret_cast<CollectingDevice*>(fz_new_device_of_size(ctx, sizeof(CollectingDevice)));
    dev->collector = collector;
    dev->super.fill_path = dev_fill_path;
    dev->super.stroke_path = dev_stroke_path;
    dev->super.clip_path = dev_clip_path;
    dev->super.clip_stroke_path = dev_clip_stroke_path;
    dev->super.fill_text = dev_fill_text;
    dev->super.stroke_text = dev_stroke_text;
    dev->super.clip_text = dev_clip_text;
    dev->super.clip_stroke_text = dev_clip_stroke_text;
    dev->super.ignore_text = dev_ignore_text;
    dev->super.fill_shade = dev_fill_shade;
    dev->super.fill_image = dev_fill_image;
    dev->super.fill_image_mask = dev_fill_image_mask;
    dev->super.clip_image_mask = dev_clip_image_mask;
    dev->super.pop_clip = dev_pop_clip;
    dev->super.begin_mask = dev_begin_mask;
    dev->super.end_mask = dev_end_mask;
    dev->super.begin_group = dev_begin_group;
    dev->super.end_group = dev_other;
    dev->super.begin_tile = dev_begin_tile;
    dev->super.end_tile = dev_end_tile;
    dev->super.begin_layer = dev_begin_layer;
    dev->super.end_layer = dev_end_layer;
    // The same address as the whole block, so the engine can free all of it through this pointer.
    return &dev->super;
}

} // namespace pelmio::pdf_backend
