// References to large blocks in the large-drawing scene. Drawn out per
// reference, a block of 40,000 lines inserted 2,000 times is 80 million
// segments held in memory; instead the first top-level reference of a run
// draws the block once in block coordinates, and every reference (that one
// too) adds one placement per style to the bundles: the shared pieces and its
// own map. Painting maps the pieces, so the picture is the one drawing out
// would give.
#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "dxf/model/type_ids.h"
#include "render/heavy_scene/heavy_scene.h"

namespace pelmio {
namespace {

/// Numbers of segment runs a piece joins before the next piece begins: a
/// block of single lines paints in few calls, and a work unit of pieces
/// still stays small.
constexpr std::size_t PIECE_RUN_NUMBERS = 1024;

/// Whether `map` only turns and moves: lengths and turning sense stay.
bool rigid(const QTransform& map) {
    constexpr double EPS = 1e-9;
    const double a = map.m11(), b = map.m12(), c = map.m21(), d = map.m22();
    return std::abs(a * a + b * b - 1.0) < EPS && std::abs(c * c + d * d - 1.0) < EPS &&
           std::abs(a * c + b * d) < EPS && a * d - b * c > 0;
}

} // namespace

void HeavyScene::SharedBlock::Group::flush() {
    if (pending.empty()) return;
    pieces->fragments.emplace_back(FlatRun(pending));
    pending.clear();
}

bool HeavyScene::_place_shared(const dxf::Entity& ref, const dxf::BlockLayout& block, const dxf::Properties& props,
                               const QTransform& map) {
    if (shared_block_min == 0 || block.size() < shared_block_min || _capturing) return false;
    std::shared_ptr<SharedBlock>& shared = _shared_blocks[{&block, &props}];
    if (!shared) shared = _capture_block(block, props);
    if (!shared->usable || (shared->rigid_only && !rigid(map))) return false;
    for (const auto& [kind, detail] : shared->issues) _record_issue(kind, detail);
    for (const SharedBlock::Group& group : shared->groups) {
        if (group.pieces->fragments.empty()) continue;
        const QPointF anchor = map.map(group.anchor);
        Bundle& b = _bundle(group.bp, group.kind, anchor.x(), anchor.y());
        b.add(_cur_id, Placed{std::make_shared<const BlockPlacement>(BlockPlacement{group.pieces, map})}, _new_member);
    }
    // Attributes stand in the space that holds the reference, not in block coordinates.
    for (const dxf::EntityPtr& a : ref.sub_entities())
        if (a && a->type_id() == dxf::type_ids::ATTRIB) _fallback(*a, nullptr);
    return true;
}

std::shared_ptr<HeavyScene::SharedBlock> HeavyScene::_capture_block(const dxf::BlockLayout& block,
                                                                    const dxf::Properties& props) {
    auto shared = std::make_shared<SharedBlock>();
    // The block is drawn as a reference would draw it, with no map: its
    // entities resolve against this reference's properties.
    _capturing = shared.get();
    struct Leave {
        HeavyScene& s;
        ~Leave() { s._capturing = nullptr; }
    } leave{*this};
    _emit_block(block, props, nullptr);
    for (SharedBlock::Group& group : shared->groups) {
        group.flush();
        SharedPieces& pieces = *group.pieces;
        double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
        for (const Fragment& piece : pieces.fragments) {
            if (const auto* glyphs = std::get_if<GlyphRun>(&piece); glyphs && glyph_run_rect(*glyphs).isNull())
                continue;
            const QRectF r = fragment_rect(piece);
            x0 = std::min(x0, r.left());
            y0 = std::min(y0, r.top());
            x1 = std::max(x1, r.right());
            y1 = std::max(y1, r.bottom());
        }
        if (x0 <= x1) pieces.bounds = QRectF(QPointF(x0, y0), QPointF(x1, y1));
        pieces.fragments.shrink_to_fit();
    }
    return shared;
}

HeavyScene::SharedBlock::Group& HeavyScene::_capture_group(const dxf::BackendProperties& bp, BundleKind kind) {
    // Groups are few (a block's styles): the last one is checked first.
    const double lineweight = round_lineweight(bp.lineweight);
    auto same = [&](const SharedBlock::Group& g) {
        return g.kind == kind && round_lineweight(g.bp.lineweight) == lineweight && g.bp.layer == bp.layer &&
               g.bp.color == bp.color && (!key_by_pen || g.bp.pen == bp.pen);
    };
    std::vector<SharedBlock::Group>& groups = _capturing->groups;
    if (!groups.empty() && same(groups.back())) return groups.back();
    auto it = std::find_if(groups.begin(), groups.end(), same);
    if (it != groups.end()) return *it;
    SharedBlock::Group& group = groups.emplace_back();
    group.bp = bp;
    group.kind = kind;
    return group;
}

void HeavyScene::_capture_piece(const dxf::BackendProperties& bp, BundleKind kind, Fragment piece, QPointF first) {
    SharedBlock::Group& group = _capture_group(bp, kind);
    if (!group.anchored) {
        group.anchor = first;
        group.anchored = true;
    }
    group.pieces->fragments.push_back(std::move(piece));
}

void HeavyScene::_capture_run(const dxf::BackendProperties& bp, const double* numbers, std::size_t n) {
    SharedBlock::Group& group = _capture_group(bp, BundleKind::STROKE);
    if (!group.anchored) {
        group.anchor = QPointF(numbers[0], numbers[1]);
        group.anchored = true;
    }
    if (group.pending.size() + n > PIECE_RUN_NUMBERS) group.flush();
    if (n >= PIECE_RUN_NUMBERS) {
        group.pieces->fragments.emplace_back(FlatRun(numbers, n));
        return;
    }
    group.pending.insert(group.pending.end(), numbers, numbers + n);
}

} // namespace pelmio
