#include "render/heavy_scene/bundle.h"

#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/base/log.h"

namespace pelmio {

int tiles_for(std::int64_t n) {
    const double root = std::sqrt(static_cast<double>(std::max<std::int64_t>(1, n)) / TARGET_ENTITIES_PER_TILE);
    return static_cast<int>(std::clamp(std::floor(root), double(TILES_MIN), double(TILES_MAX)));
}

Tile tile_of(double x, double y, double size) {
    if (!(size > 0) || !std::isfinite(size)) return {};
    auto cell = [size](double v) -> std::int64_t {
        const double c = std::floor(v / size);
        // A coordinate far beyond any drawing (or not a number) still gets a tile.
        if (!std::isfinite(c)) return 0;
        return static_cast<std::int64_t>(std::clamp(c, -9.0e15, 9.0e15));
    };
    return {cell(x), cell(y)};
}

std::vector<double> dash_segments(double x1, double y1, double x2, double y2, const std::vector<double>& pattern,
                                  std::size_t max_dashes) {
    std::vector<double> out;
    dash_segments_into(out, x1, y1, x2, y2, pattern, max_dashes);
    return out;
}

void dash_segments_into(std::vector<double>& out, double x1, double y1, double x2, double y2,
                        const std::vector<double>& pattern, std::size_t max_dashes) {
    out.clear();
    const double dx = x2 - x1, dy = y2 - y1;
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length)) return;
    double period = 0;
    for (double v : pattern) period += v;
    const std::size_t n = pattern.size();
    // The dash count in doubles: a tiny pattern on a long line must not overflow before it is compared.
    const double repeats = period > 0 ? length / period + 1.0 : HUGE_VAL;
    if (n < 2 || !(repeats * double((n + 1) / 2) <= double(max_dashes))) {
        out.insert(out.end(), {x1, y1, x2, y2});
        return;
    }
    const double ux = dx / length, uy = dy / length;
    out.reserve(4 * static_cast<std::size_t>(repeats * double((n + 1) / 2) + 1.0));
    double pos = 0;
    for (std::size_t i = 0; pos < length; ++i) {
        const double end = std::min(length, pos + pattern[i % n]);
        if (i % n % 2 == 0) {
            out.push_back(x1 + ux * pos);
            out.push_back(y1 + uy * pos);
            out.push_back(x1 + ux * end);
            out.push_back(y1 + uy * end);
        }
        pos = end;
    }
}

namespace {

/// Blocks grow from small (a small scene keeps little room it never uses)
/// to the size of two large pages, which the system then hands over whole.
constexpr std::size_t FIRST_BLOCK_BYTES = std::size_t{256} << 10;
constexpr std::size_t LARGE_PAGE_BYTES = std::size_t{2} << 20;
constexpr std::size_t LAST_BLOCK_BYTES = 2 * LARGE_PAGE_BYTES;

/// Fresh zeroed memory of `bytes` straight from the system, asked to come in
/// large pages when it spans some; null when the system gives none.
void* map_block(std::size_t bytes) {
#if defined(__linux__)
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
        log_line("heavy", "a block of " + std::to_string(bytes) + " bytes for segment runs could not be mapped: " +
                              std::strerror(errno));
        return nullptr;
    }
#if defined(MADV_HUGEPAGE)
    // Only advice: without large pages the block works the same, page by page.
    if (bytes >= LARGE_PAGE_BYTES) static_cast<void>(madvise(at, bytes, MADV_HUGEPAGE));
#endif
    return at;
#else
    static_cast<void>(bytes);
    return nullptr;
#endif
}

void unmap_block(void* at, std::size_t bytes) {
#if defined(__linux__)
    if (munmap(at, bytes) != 0)
        log_line("heavy", std::string("a block of segment runs could not be given back: ") + std::strerror(errno));
#else
    static_cast<void>(at);
    static_cast<void>(bytes);
#endif
}

} // namespace

RunStore::~RunStore() {
    for (const Block& b : _blocks) {
        if (b.mapped) unmap_block(b.data, b.capacity * sizeof(double));
        else delete[] b.data;
    }
}

void RunStore::grow(std::size_t at_least) {
    const std::size_t last = _blocks.empty() ? 0 : _blocks.back().capacity * sizeof(double);
    std::size_t bytes = std::clamp(last * 2, FIRST_BLOCK_BYTES, LAST_BLOCK_BYTES);
    // A run longer than a block gets one of its own, whole large pages of it.
    if (at_least * sizeof(double) > bytes)
        bytes = (at_least * sizeof(double) + LARGE_PAGE_BYTES - 1) / LARGE_PAGE_BYTES * LARGE_PAGE_BYTES;
    Block b;
    b.capacity = bytes / sizeof(double);
    b.data = static_cast<double*>(map_block(bytes));
    b.mapped = b.data != nullptr;
    if (!b.data) b.data = new double[b.capacity];
    _blocks.push_back(b);
    _next = b.data;
    _left = b.capacity;
}

const double* RunStore::keep(const double* numbers, std::size_t n) {
    if (n > _left) grow(n);
    double* at = _next;
    std::copy(numbers, numbers + n, at);
    _next += n;
    _left -= n;
    return at;
}

void RunStore::absorb(RunStore& other) {
    // This store goes on filling the block it was filling; the other's room is left unused.
    if (_blocks.empty()) {
        _next = other._next;
        _left = other._left;
    }
    _blocks.insert(_blocks.end(), other._blocks.begin(), other._blocks.end());
    other._blocks.clear();
    other._next = nullptr;
    other._left = 0;
}

std::size_t RunStore::reserved_bytes() const noexcept {
    std::size_t bytes = 0;
    for (const Block& b : _blocks) bytes += b.capacity * sizeof(double);
    return bytes;
}

FlatRun::FlatRun(const double* numbers, std::size_t n)
    : _own(n ? std::make_unique_for_overwrite<double[]>(n) : nullptr), _data(_own.get()), _size(n) {
    if (n) std::copy(numbers, numbers + n, _own.get());
}

FlatRun FlatRun::kept(RunStore& store, const double* numbers, std::size_t n) {
    FlatRun run;
    run._data = store.keep(numbers, n);
    run._size = n;
    return run;
}

bool operator==(const FlatRun& a, const FlatRun& b) noexcept {
    return a._size == b._size && std::equal(a.begin(), a.end(), b.begin());
}

void append_glyph_run(QPainterPath& out, const GlyphRun& run) {
    for (const PlacedOutline& g : run) {
        if (!g.outline) continue;
        const QPainterPath& o = *g.outline;
        auto at = [&g](const QPainterPath::Element& e) {
            return QPointF(g.m11 * e.x + g.m21 * e.y + g.dx, g.m12 * e.x + g.m22 * e.y + g.dy);
        };
        const int n = o.elementCount();
        for (int i = 0; i < n; ++i) {
            const QPainterPath::Element& e = o.elementAt(i);
            if (e.isMoveTo()) {
                out.moveTo(at(e));
            } else if (e.isLineTo()) {
                out.lineTo(at(e));
            } else if (e.isCurveTo() && i + 2 < n) {
                out.cubicTo(at(e), at(o.elementAt(i + 1)), at(o.elementAt(i + 2)));
                i += 2;
            }
        }
    }
}

QRectF glyph_run_rect(const GlyphRun& run) {
    QRectF out;
    for (const PlacedOutline& g : run) {
        if (!g.outline || g.outline->elementCount() == 0) continue;
        // A shared outline measures itself once; its placement maps the box.
        const QRectF r = QTransform(g.m11, g.m12, g.m21, g.m22, g.dx, g.dy).mapRect(g.outline->controlPointRect());
        out = out.isNull() ? r : out.united(r);
    }
    return out;
}

GlyphRun mapped_glyph_run(const GlyphRun& run, const QTransform& map) {
    GlyphRun out;
    out.reserve(run.size());
    for (const PlacedOutline& g : run) {
        const QTransform placed = QTransform(g.m11, g.m12, g.m21, g.m22, g.dx, g.dy) * map;
        out.push_back({g.outline, placed.m11(), placed.m12(), placed.m21(), placed.m22(), placed.dx(), placed.dy()});
    }
    return out;
}

QRectF fragment_rect(const Fragment& fr) {
    if (const auto* run = std::get_if<FlatRun>(&fr)) {
        if (run->size() < 2) return {};
        double x0 = (*run)[0], x1 = x0, y0 = (*run)[1], y1 = y0;
        for (std::size_t i = 2; i + 1 < run->size(); i += 2) {
            x0 = std::min(x0, (*run)[i]);
            x1 = std::max(x1, (*run)[i]);
            y0 = std::min(y0, (*run)[i + 1]);
            y1 = std::max(y1, (*run)[i + 1]);
        }
        return QRectF(QPointF(x0, y0), QPointF(x1, y1));
    }
    if (const auto* path = std::get_if<QPainterPath>(&fr)) return path->elementCount() ? path->controlPointRect() : QRectF();
    if (const auto* p = std::get_if<QPointF>(&fr)) return QRectF(*p, *p);
    if (const auto* glyphs = std::get_if<GlyphRun>(&fr)) return glyph_run_rect(*glyphs);
    if (const auto* placed = std::get_if<Placed>(&fr)) {
        const SharedPieces& pieces = *placed->at->pieces;
        if (pieces.fragments.empty()) return {};
        // A rectangle of no width or height maps to one of none either.
        const QPolygonF corners = placed->at->map.map(QPolygonF(pieces.bounds));
        return corners.boundingRect();
    }
    return {};
}

std::size_t BundleKeyHash::operator()(const BundleKey& k) const noexcept {
    std::size_t h = std::hash<std::string>{}(k.layer);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>{}(k.tile.ix));
    mix(std::hash<std::int64_t>{}(k.tile.iy));
    mix(static_cast<std::size_t>(k.kind));
    mix(std::hash<std::string>{}(k.color));
    mix(std::hash<double>{}(k.lineweight));
    mix(std::hash<int>{}(k.level));
    mix(std::hash<int>{}(k.pen));
    return h;
}

double round_lineweight(double lineweight) {
    if (!std::isfinite(lineweight)) return 0.0;
    return std::round(lineweight * 10000.0) / 10000.0;
}

Bundle::Bundle(BundleKey k, QPen p, std::optional<QBrush> b, double z_value, std::size_t rank_value)
    : key(std::move(k)), kind(key.kind), pen(std::move(p)), brush(std::move(b)), z(z_value), rank(rank_value) {}

void Bundle::ensure_index() const {
    if (_indexed) return;
    _index.reserve(_members.size());
    for (std::size_t i = 0; i < _members.size(); ++i)
        if (_members[i].entity) _index.emplace(_members[i].entity, i);
    _indexed = true;
}

void Bundle::make_room() {
    if (_fragments.size() < _fragments.capacity()) return;
    // Qt's painter path has no noexcept move, so the list's own growth would
    // copy every fragment (every segment run) each time it doubles; grown
    // here, fragments are moved.
    std::vector<Fragment> grown;
    grown.reserve(std::max<std::size_t>(4, _fragments.capacity() * 2));
    for (Fragment& f : _fragments) grown.push_back(std::move(f));
    _fragments.swap(grown);
}

void Bundle::add(EntityId entity, Fragment fragment, bool new_member) {
    make_room();
    if (!new_member && !_members.empty() && _members.back().entity == entity &&
        _members.back().begin + _members.back().count == _fragments.size()) {
        extend(fragment);
        _fragments.push_back(std::move(fragment));
        ++_members.back().count;
        return;
    }
    if (!new_member) {
        ensure_index();
        if (auto it = _index.find(entity); it != _index.end()) {
            // An entity met again after others: its fragments stay together.
            Member& m = _members[it->second];
            const std::uint32_t at = m.begin + m.count;
            extend(fragment);
            _fragments.insert(_fragments.begin() + at, std::move(fragment));
            ++m.count;
            for (std::size_t k = it->second + 1; k < _members.size(); ++k) ++_members[k].begin;
            return;
        }
    }
    if (_indexed) _index.emplace(entity, _members.size());
    extend(fragment);
    _members.push_back(Member{entity, static_cast<std::uint32_t>(_fragments.size()), 1});
    _fragments.push_back(std::move(fragment));
}

void Bundle::reserve(std::size_t fragments, std::size_t members, Spent* spent) {
    if (_fragments.capacity() < _fragments.size() + fragments) {
        // Moved, never copied (see make_room).
        std::vector<Fragment> grown;
        grown.reserve(_fragments.size() + fragments);
        for (Fragment& f : _fragments) grown.push_back(std::move(f));
        _fragments.swap(grown);
        if (spent && grown.capacity()) spent->fragments.push_back(std::move(grown));
    }
    if (_members.capacity() < _members.size() + members) {
        std::vector<Member> grown;
        grown.reserve(_members.size() + members);
        grown.insert(grown.end(), _members.begin(), _members.end());
        _members.swap(grown);
        if (spent && grown.capacity()) spent->members.push_back(std::move(grown));
    }
}

void Bundle::absorb(Bundle& other) {
    if (other._members.empty()) return;
    other.bounds(); // measures again when fragments went
    const double x0 = other._x0, y0 = other._y0, x1 = other._x1, y1 = other._y1;
    // An empty bundle takes the other's lists, unless it made more room for what comes after them.
    if (_members.empty() && _fragments.capacity() <= other._fragments.capacity() &&
        _members.capacity() <= other._members.capacity()) {
        _members.swap(other._members);
        _fragments.swap(other._fragments);
        _removed = std::exchange(other._removed, 0);
        _index.clear();
        _indexed = false;
    } else {
        const auto offset = static_cast<std::uint32_t>(_fragments.size());
        if (_fragments.capacity() < _fragments.size() + other._fragments.size()) {
            // Moved, never copied (see make_room).
            std::vector<Fragment> grown;
            grown.reserve(std::max(_fragments.size() + other._fragments.size(), _fragments.capacity() * 2));
            for (Fragment& f : _fragments) grown.push_back(std::move(f));
            _fragments.swap(grown);
        }
        for (Fragment& f : other._fragments) _fragments.push_back(std::move(f));
        _members.reserve(_members.size() + other._members.size());
        for (Member m : other._members) {
            m.begin += offset;
            if (_indexed && m.entity) _index.emplace(m.entity, _members.size());
            _members.push_back(m);
        }
        _removed += std::exchange(other._removed, 0);
        other._members.clear();
        other._fragments.clear();
    }
    other._index.clear();
    other._indexed = false;
    other._x0 = other._y0 = HUGE_VAL;
    other._x1 = other._y1 = -HUGE_VAL;
    _x0 = std::min(_x0, x0);
    _x1 = std::max(_x1, x1);
    _y0 = std::min(_y0, y0);
    _y1 = std::max(_y1, y1);
}

bool Bundle::holds(EntityId entity) const {
    ensure_index();
    return _index.count(entity) != 0;
}

bool Bundle::remove(EntityId entity) {
    if (!drop(entity)) return false;
    compact_if_sparse();
    return true;
}

bool Bundle::drop(EntityId entity) {
    ensure_index();
    auto it = _index.find(entity);
    if (it == _index.end()) return false;
    drop_member(_members[it->second]);
    _index.erase(it);
    return true;
}

void Bundle::drop_member(Member& m) {
    m.entity = nullptr;
    _bounds_stale = true;
    for (std::uint32_t i = m.begin; i < m.begin + m.count; ++i) _fragments[i] = Fragment{};
    ++_removed;
}

namespace {
/// Under one entity in this many members, removals go through the index.
constexpr std::size_t WALK_SHARE = 16;
} // namespace

std::size_t Bundle::remove_all(std::span<const EntityId> sorted) {
    if (sorted.empty()) return 0;
    std::size_t gone = 0;
    // A few entities of a bundle not yet indexed are looked up through the
    // index, which later edits reuse; a large share (a property change over
    // a whole selection) is found by one walk, cheaper than making it.
    if (_indexed || sorted.size() * WALK_SHARE < _members.size()) {
        for (const EntityId e : sorted) gone += drop(e) ? 1 : 0;
    } else {
        for (Member& m : _members)
            if (m.entity && std::binary_search(sorted.begin(), sorted.end(), m.entity, std::less<EntityId>{})) {
                drop_member(m);
                ++gone;
            }
    }
    compact_if_sparse();
    return gone;
}

void Bundle::compact_if_sparse() {
    // Removal marks the place; the list closes up once half of it is gaps.
    if (_removed * 2 > _members.size()) compact();
}

void Bundle::compact() {
    // In place: a new list the size of the old one is a large allocation for
    // each of thousands of bundles that one large edit closes up.
    std::size_t w = 0, to = 0;
    for (std::size_t r = 0; r < _members.size(); ++r) {
        Member m = _members[r];
        if (!m.entity) continue;
        const auto begin = static_cast<std::uint32_t>(to);
        for (std::uint32_t i = m.begin; i < m.begin + m.count; ++i, ++to)
            if (i != to) _fragments[to] = std::move(_fragments[i]);
        m.begin = begin;
        _members[w] = m;
        ++w;
    }
    if (w == 0) {
        // Emptied: its lists are let go, since the bundle may stay a while.
        std::vector<Member>().swap(_members);
        std::vector<Fragment>().swap(_fragments);
    } else {
        _members.resize(w);
        // What is left past the last kept fragment was moved from or taken away.
        _fragments.erase(_fragments.begin() + static_cast<std::ptrdiff_t>(to), _fragments.end());
    }
    _removed = 0;
    // Every place moved: the index is made again when next needed, rather
    // than rewritten here for a bundle that may not be looked into again.
    _index = {};
    _indexed = false;
}

void Bundle::for_each_fragment(const std::function<void(const Fragment&)>& f) const { each_fragment(f); }

std::size_t Bundle::fragment_count() const {
    std::size_t n = 0;
    for (const Member& m : _members)
        if (m.entity) n += m.count;
    return n;
}

namespace {

/// A fragment into a path as build_path adds it: a flat run as a move and a
/// line per segment, paths and glyphs as sub-paths, a placement's pieces mapped.
void append_fragment(QPainterPath& out, const Fragment& fr) {
    if (const auto* run = std::get_if<FlatRun>(&fr)) {
        for (std::size_t i = 0; i + 3 < run->size(); i += 4) {
            out.moveTo((*run)[i], (*run)[i + 1]);
            out.lineTo((*run)[i + 2], (*run)[i + 3]);
        }
    } else if (const auto* path = std::get_if<QPainterPath>(&fr)) {
        out.addPath(*path);
    } else if (const auto* glyphs = std::get_if<GlyphRun>(&fr)) {
        append_glyph_run(out, *glyphs);
    } else if (const auto* placed = std::get_if<Placed>(&fr)) {
        QPainterPath pieces;
        for (const Fragment& piece : placed->at->pieces->fragments) append_fragment(pieces, piece);
        out.addPath(placed->at->map.map(pieces));
    }
}

} // namespace

QPainterPath Bundle::build_path() const {
    QPainterPath out;
    if (kind == BundleKind::FILL) out.setFillRule(Qt::WindingFill);
    each_fragment([&out](const Fragment& fr) { append_fragment(out, fr); });
    return out;
}

void Bundle::extend(const Fragment& fr) const {
    auto take = [this](double x, double y) {
        _x0 = std::min(_x0, x);
        _x1 = std::max(_x1, x);
        _y0 = std::min(_y0, y);
        _y1 = std::max(_y1, y);
    };
    if (const auto* run = std::get_if<FlatRun>(&fr)) {
        for (std::size_t i = 0; i + 1 < run->size(); i += 2) take((*run)[i], (*run)[i + 1]);
    } else if (const auto* path = std::get_if<QPainterPath>(&fr)) {
        if (path->elementCount() == 0) return;
        const QRectF r = path->controlPointRect(); // a path at one point counts too
        take(r.left(), r.top());
        take(r.right(), r.bottom());
    } else if (const auto* p = std::get_if<QPointF>(&fr)) {
        take(p->x(), p->y());
    } else if (const auto* glyphs = std::get_if<GlyphRun>(&fr)) {
        const QRectF r = glyph_run_rect(*glyphs);
        if (r.isNull()) return;
        take(r.left(), r.top());
        take(r.right(), r.bottom());
    } else if (const auto* placed = std::get_if<Placed>(&fr)) {
        if (placed->at->pieces->fragments.empty()) return;
        const QRectF r = fragment_rect(fr);
        take(r.left(), r.top());
        take(r.right(), r.bottom());
    }
}

QRectF Bundle::bounds() const {
    if (_bounds_stale) {
        _x0 = _y0 = HUGE_VAL;
        _x1 = _y1 = -HUGE_VAL;
        each_fragment([this](const Fragment& fr) { extend(fr); });
        _bounds_stale = false;
    }
    if (_x0 > _x1) return {};
    return QRectF(QPointF(_x0, _y0), QPointF(_x1, _y1));
}

QPolygonF Bundle::points() const {
    QPolygonF out;
    each_fragment([&out](const Fragment& fr) {
        for_each_piece(fr, [&out](const Fragment& piece, const QTransform* map) {
            if (const auto* p = std::get_if<QPointF>(&piece)) out.append(map ? map->map(*p) : *p);
        });
    });
    return out;
}

} // namespace pelmio
