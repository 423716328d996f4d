/*
 * A fitz device that stands in front of another and passes each call it receives on to it,
 * stepping in only for path fills, path strokes and stroked clips. A path to be painted is first
 * walked to count its subpaths; above the limit a second walk copies them into a scratch path,
 * which is painted on the target and replaced each time it is full. Strokes that are too wide
 * first get a narrowed copy of their stroke state, which the pieces then share. The device owns
 * one reference to the target and gives it up when it is dropped. The abort flag is only borrowed
 * and is read between pieces.
 */
#include "modules/pdf/pdf_backend/split_device.h"

extern "C" {
#include <mupdf/fitz.h>
}

namespace pelmio::pdf_backend {

namespace {

// These run inside the engine's C frames with its long-jump errors: plain
// values only, nothing with a destructor.

struct SplitDevice {
    // Must stay the first member: fitz hands the callbacks a pointer to this base, and target_of
    // and abort_of cast that same address back to the whole struct.
    fz_device super;
    // Owned: the reference is released in fwd_drop, not on close.
    fz_device* target;
    // Borrowed and possibly null; it has to stay readable for as long as paths are painted through
    // this device.
    const int* abort;
};

// Valid only for devices made by new_split_device. The callbacks hand the result to the public fz_
// functions instead of calling the target's own function pointers, so fitz still keeps the
// target's clip stack and skips operations the target does not implement.
fz_device* target_of(fz_device* dev) { return reinterpret_cast<SplitDevice*>(dev)->target; }
const int* abort_of(fz_device* dev) { return reinterpret_cast<SplitDevice*>(dev)->abort; }

void count_move(fz_context*, void* arg, float, float) { ++*static_cast<int*>(arg); }
void ignore_line(fz_context*, void*, float, float) {}
void ignore_curve(fz_context*, void*, float, float, float, float, float, float) {}
void ignore_close(fz_context*, void*) {}
// The four null entries are the optional shorthand segments; fitz then breaks them down into the
// basic calls. A rectangle therefore arrives as one move, some lines and a close, and counts as
// one subpath.
const fz_path_walker COUNTER = {count_move, ignore_line, ignore_curve, ignore_close,
                                nullptr,    nullptr,     nullptr,      nullptr};

// Counts the moves, since each subpath begins with one. The walk paints nothing and allocates
// nothing, so it is cheap enough to run before each fill or stroke.
int subpaths(fz_context* ctx, const fz_path* path) {
    int n = 0;
    fz_walk_path(ctx, path, &COUNTER, &n);
    return n;
}

/// One painting of a path cut into pieces; `stroke` null for a fill.
struct Pieces {
    const int* abort;
    fz_device* target;
    // Also selects the operation: paint strokes when it is set and fills when it is null.
    const fz_stroke_state* stroke;
    // Read for fills only; strokes pass 0.
    int even_odd;
    fz_matrix ctm;
    fz_colorspace* cs;
    const float* color;
    float alpha;
    fz_color_params params;
    // Scratch path owned by paint_in_pieces; null for the moment between dropping a full piece and
    // making the next.
    fz_path* piece;
    int in_piece;
    // Subpaths per piece. Fills and strokes both use SPLIT_STROKE_SUBPATHS here; the larger fill
    // limit only decides whether a fill is cut at all.
    int limit;
};

void paint(fz_context* ctx, Pieces& p) {
    if (p.stroke)
        fz_stroke_path(ctx, p.target, p.piece, p.stroke, p.ctm, p.cs, p.color, p.alpha, p.params);
    else
        fz_fill_path(ctx, p.target, p.piece, p.even_odd, p.ctm, p.cs, p.color, p.alpha, p.params);
}

void piece_move(fz_context* ctx, void* arg, float x, float y) {
    auto& p = *static_cast<Pieces*>(arg);
    // A full piece is painted when the next subpath starts, not when its last one does, because
    // the lines of that last subpath arrive after its move. With a limit of 64, a path of 130
    // subpaths is painted at the 65th and 129th move, and the remaining 2 are left to
    // paint_in_pieces.
    if (p.in_piece == p.limit) {
        // Leaves the walk by a long jump; the piece still held is freed by the fz_always block of
        // paint_in_pieces.
        if (p.abort && *p.abort) fz_throw(ctx, FZ_ERROR_ABORT, "drawing stopped");
        paint(ctx, p);
        fz_path* done = p.piece;
        // Cleared before the drop and the new allocation: if fz_new_path throws, the cleanup then
        // finds null instead of a path that was already freed.
        p.piece = nullptr;
        fz_drop_path(ctx, done);
        p.piece = fz_new_path(ctx);
        p.in_piece = 0;
    }
    fz_moveto(ctx, p.piece, x, y);
    ++p.in_piece;
}
void piece_line(fz_context* ctx, void* arg, float x, float y) { fz_lineto(ctx, static_cast<Pieces*>(arg)->piece, x, y); }
void piece_curve(fz_context* ctx, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
    fz_curveto(ctx, static_cast<Pieces*>(arg)->piece, x1, y1, x2, y2, x3, y3);
}
void piece_close(fz_context* ctx, void* arg) { fz_closepath(ctx, static_cast<Pieces*>(arg)->piece); }
const fz_path_walker CUTTER = {piece_move, piece_line, piece_curve, piece_close, nullptr, nullptr, nullptr, nullptr};

// Runs the cutting walk and owns the scratch path throughout. The pointer to it lives in the
// caller's Pieces, not in a local of this frame, so after a long jump the cleanup reads its
// current value without fz_var.
void paint_in_pieces(fz_context* ctx, Pieces& p, const fz_path* path) {
    // Made outside fz_try: if this throws there is nothing to free yet.
    p.piece = fz_new_path(ctx);
    p.in_piece = 0;
    fz_try(ctx) {
        fz_walk_path(ctx, path, &CUTTER, &p);
        // The walk paints only when a further subpath begins, so the last 1 to 64 subpaths are
        // still waiting here.
        if (p.in_piece > 0) paint(ctx, p);
    }
    fz_always(ctx) { fz_drop_path(ctx, p.piece); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// A path of exactly 20,000 subpaths is still filled whole. One of 20,001 goes out as 312 pieces of
// 64 and a last one of 33, and the even-odd or winding rule then applies within each piece only.
void split_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                     fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    if (subpaths(ctx, path) <= SPLIT_FILL_SUBPATHS) {
        fz_fill_path(ctx, target_of(dev), path, even_odd, ctm, cs, color, alpha, params);
        return;
    }
    Pieces p{abort_of(dev), target_of(dev), nullptr, even_odd, ctm, cs, color, alpha, params, nullptr, 0,
             SPLIT_STROKE_SUBPATHS};
    paint_in_pieces(ctx, p, path);
}

/// Whether `stroke` under `ctm` is wider than any picture the engine draws.
bool too_wide(const fz_stroke_state* stroke, fz_matrix ctm) {
    // The expansion is the square root of the matrix's absolute determinant, so the product is the
    // width in pixels: a line width of 60,000 under a zoom of 2 gives 120,000 and is too wide.
    return stroke && stroke->linewidth * fz_matrix_expansion(ctm) > MAX_STROKE_PX;
}

/// A copy of `stroke` as wide as the widest picture; the caller drops it.
fz_stroke_state* narrowed(fz_context* ctx, const fz_stroke_state* stroke, fz_matrix ctm) {
    // Works on a copy because the state belongs to the caller and is passed in as const; dashes,
    // caps and joins carry over, only the width changes.
    fz_stroke_state* copy = fz_clone_stroke_state(ctx, const_cast<fz_stroke_state*>(stroke));
    // Divides the scale back out, so that the width after `ctm` is the maximum: 100,000 pixels at
    // a zoom of 2 become a line width of 50,000. The expansion cannot be zero here, as too_wide
    // held for the same matrix.
    copy->linewidth = static_cast<float>(MAX_STROKE_PX / fz_matrix_expansion(ctm));
    return copy;
}

// Does not look at the width; split_stroke_path has already settled it, so each piece is painted
// with the stroke given here.
void stroke_whole_or_in_pieces(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                               fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                               fz_color_params params) {
    // Each subpath is stroked on its own terms (its dashes and caps start
    // afresh), so opaque ink stroked in pieces is the ink of the whole.
    if (subpaths(ctx, path) <= SPLIT_STROKE_SUBPATHS) {
        fz_stroke_path(ctx, target_of(dev), path, stroke, ctm, cs, color, alpha, params);
        return;
    }
    Pieces p{abort_of(dev), target_of(dev), stroke, 0, ctm, cs, color, alpha, params, nullptr, 0,
             SPLIT_STROKE_SUBPATHS};
    paint_in_pieces(ctx, p, path);
}

void split_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    if (!too_wide(stroke, ctm)) {
        stroke_whole_or_in_pieces(ctx, dev, path, stroke, ctm, cs, color, alpha, params);
        return;
    }
    // A stroke wider than the picture covers it the same at the picture's
    // width; at its own the engine's round joins would take hours.
    fz_stroke_state* narrow = narrowed(ctx, stroke, ctm);
    // The target may throw, and so may the abort check between pieces; the copy has to be dropped
    // on those ways out too, before the error travels on.
    fz_try(ctx) { stroke_whole_or_in_pieces(ctx, dev, path, narrow, ctm, cs, color, alpha, params); }
    fz_always(ctx) { fz_drop_stroke_state(ctx, narrow); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// ---- the rest goes through unchanged ----

void fwd_close(fz_context* ctx, fz_device* dev) { fz_close_device(ctx, target_of(dev)); }
// Gives back the reference taken over in new_split_device; fitz frees the split device's own
// memory itself.
void fwd_drop(fz_context* ctx, fz_device* dev) { fz_drop_device(ctx, target_of(dev)); }
// Clips are never cut, however many subpaths they have: each call pushes one clip that one
// pop_clip removes, and successive clips intersect instead of adding up.
void fwd_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect sc) {
    fz_clip_path(ctx, target_of(dev), path, even_odd, ctm, sc);
}
// Narrowed like a painted stroke but passed on in one call, so that it still matches a single
// pop_clip.
void fwd_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect sc) {
    if (!too_wide(stroke, ctm)) {
        fz_clip_stroke_path(ctx, target_of(dev), path, stroke, ctm, sc);
        return;
    }
    fz_stroke_state* narrow = narrowed(ctx, stroke, ctm);
    fz_try(ctx) { fz_clip_stroke_path(ctx, target_of(dev), path, narrow, ctm, sc); }
    fz_always(ctx) { fz_drop_stroke_state(ctx, narrow); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}
void fwd_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params params) {
    fz_fill_text(ctx, target_of(dev), text, ctm, cs, color, alpha, params);
}
// The width limit is not applied to stroked text, here or in fwd_clip_stroke_text.
void fwd_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                     fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    fz_stroke_text(ctx, target_of(dev), text, stroke, ctm, cs, color, alpha, params);
}
void fwd_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect sc) {
    fz_clip_text(ctx, target_of(dev), text, ctm, sc);
}
void fwd_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect sc) {
    fz_clip_stroke_text(ctx, target_of(dev), text, stroke, ctm, sc);
}
void fwd_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    fz_ignore_text(ctx, target_of(dev), text, ctm);
}
void fwd_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                    fz_color_params params) {
    fz_fill_shade(ctx, target_of(dev), shade, ctm, alpha, params);
}
void fwd_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                    fz_color_params params) {
    fz_fill_image(ctx, target_of(dev), image, ctm, alpha, params);
}
void fwd_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                         const float* color, float alpha, fz_color_params params) {
    fz_fill_image_mask(ctx, target_of(dev), image, ctm, cs, color, alpha, params);
}
void fwd_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect sc) {
    fz_clip_image_mask(ctx, target_of(dev), image, ctm, sc);
}
void fwd_pop_clip(fz_context* ctx, fz_device* dev) { fz_pop_clip(ctx, target_of(dev)); }
void fwd_begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                    fz_color_params params) {
    fz_begin_mask(ctx, target_of(dev), area, luminosity, cs, bc, params);
}
void fwd_end_mask(fz_context* ctx, fz_device* dev) { fz_end_mask(ctx, target_of(dev)); }
void fwd_begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                     int blendmode, float alpha) {
    fz_begin_group(ctx, target_of(dev), area, cs, isolated, knockout, blendmode, alpha);
}
void fwd_end_group(fz_context* ctx, fz_device* dev) { fz_end_group(ctx, target_of(dev)); }
// The target's answer must go back to the caller: nonzero means it already has this tile cached
// and the contents need not be run again. The id is passed along because it identifies the tile in
// that cache.
int fwd_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep,
                   fz_matrix ctm, int id) {
    return fz_begin_tile_id(ctx, target_of(dev), area, view, xstep, ystep, ctm, id);
}
void fwd_end_tile(fz_context* ctx, fz_device* dev) { fz_end_tile(ctx, target_of(dev)); }
void fwd_render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
    fz_render_flags(ctx, target_of(dev), set, clear);
}
void fwd_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* cs) {
    fz_set_default_colorspaces(ctx, target_of(dev), cs);
}
void fwd_begin_layer(fz_context* ctx, fz_device* dev, const char* name) { fz_begin_layer(ctx, target_of(dev), name); }
void fwd_end_layer(fz_context* ctx, fz_device* dev) { fz_end_layer(ctx, target_of(dev)); }

} // namespace

namespace {

/// A new device of the split device's size; `target` is dropped when none can be made.
fz_device* allocate(fz_context* ctx, fz_device* target) {
    fz_device* made = nullptr;
    // `made` is assigned inside the try and read after it; fz_var keeps the long jump from leaving
    // a stale value in a register.
    fz_var(made);
    fz_try(ctx) { made = fz_new_device_of_size(ctx, sizeof(SplitDevice)); }
    fz_catch(ctx) {
        // Ownership of `target` passes over on failure as well, so the caller must not drop it
        // after an error.
        fz_drop_device(ctx, target);
        fz_rethrow(ctx);
    }
    return made;
}

} // namespace

// Nothing after the allocation can throw, so the device is never left holding a reference it does
// not know about.
fz_device* new_split_device(fz_context* ctx, fz_device* target, const int* abort) {
    auto* dev = reinterpret_cast<SplitDevice*>(allocate(ctx, target));
    dev->target = target;
    dev->abort = abort;
    // Callers read the hints from the front device, so it has to show the target's. They are
    // copied once; later changes on the target are not seen here.
    dev->super.hints = target->hints;
    // fitz skips an operation whose entry is null without an error, so whatever is to reach the
    // target needs its entry in this table, and the begin and end calls need theirs in pairs.
    dev->super.close_device = fwd_close;
    dev->super.drop_device = fwd_drop;
    dev->super.fill_path = split_fill_path;
    dev->super.stroke_path = split_stroke_path;
    dev->super.clip_path = fwd_clip_path;
    dev->super.clip_stroke_path = fwd_clip_stroke_path;
    dev->super.fill_text = fwd_fill_text;
    dev->super.stroke_text = fwd_stroke_text;
    dev->super.clip_text = fwd_clip_text;
    dev->super.clip_stroke_text = fwd_clip_stroke_text;
    dev->super.ignore_text = fwd_ignore_text;
    dev->super.fill_shade = fwd_fill_shade;
    dev->super.fill_image = fwd_fill_image;
    dev->super.fill_image_mask = fwd_fill_image_mask;
    dev->super.clip_image_mask = fwd_clip_image_mask;
    dev->super.pop_clip = fwd_pop_clip;
    dev->super.begin_mask = fwd_begin_mask;
    dev->super.end_mask = fwd_end_mask;
    dev->super.begin_group = fwd_begin_group;
    dev->super.end_group = fwd_end_group;
    dev->super.begin_tile = fwd_begin_tile;
    dev->super.end_tile = fwd_end_tile;
    dev->super.render_flags = fwd_render_flags;
    dev->super.set_default_colorspaces = fwd_default_colorspaces;
    dev->super.begin_layer = fwd_begin_layer;
    dev->super.end_layer = fwd_end_layer;
    return &dev->super;
}

} // namespace pelmio::pdf_backend
