// The collinear gap merge: dashes and broken runs of one line joined into one.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dxf/math/angles.h"
#include "dxf/util/parallel.h"
#include "modules/pdf/pdf_vectorizer/cell_table.h"
#include "modules/pdf/pdf_vectorizer/geometry.h"
#include "modules/pdf/pdf_vectorizer/grid_sort.h"

namespace pelmio::pdf_vectorizer {

namespace {

// Threads for a pass over `touched` scattered things: one for a few, a few
// for many, whose time goes in waiting on memory that threads wait on side
// by side.
std::size_t threads_for(std::size_t touched) {
    if (touched <= dxf::PASS_ALONE_UP_TO) return 1;
    return std::min<std::size_t>(dxf::PASS_THREADS, std::max(1u, std::thread::hardware_concurrency()));
}

void tell_fewer_threads(const std::system_error& e) {
    std::cerr << "[gap_merge] a pass runs on fewer threads: " << e.what() << '\n';
}

// Runs `work(begin, end)` over the items [0, count) in ranges handed out to
// `threads_for(touched)` threads as they come free. `work` writes only what
// belongs to its own items.
template <class Work>
void run_by_ranges(std::size_t count, std::size_t touched, Work&& work) {
    const std::size_t threads = threads_for(touched);
    if (threads == 1 || count < 2) {
        work(std::size_t{0}, count);
        return;
    }
    dxf::RangeSplit split;
    split.count = count;
    split.threads = threads;
    // a sixteenth of a thread's share each
    split.range_size = std::max<std::size_t>(1, count / (16 * threads));
    split.fewer_threads = tell_fewer_threads;
    dxf::for_ranges(split, [&](std::size_t begin, std::size_t end) { work(begin, end); });
}

// Runs `work(begin, end, part)` over `parts` even ranges of [0, count), part
// p as worker p whatever threads the system gives.
template <class Work>
void run_in_parts(std::size_t count, std::size_t parts, Work&& work) {
    if (parts == 1) {
        work(std::size_t{0}, count, std::size_t{0});
        return;
    }
    dxf::RangeSplit split;
    split.count = count;
    split.threads = parts;
    split.fewer_threads = tell_fewer_threads;
    dxf::for_ranges(split, [&](std::size_t begin, std::size_t end, std::size_t part) { work(begin, end, part); });
}

// An allocator whose vectors leave new values of plain types unwritten: a
// pass's scratch buffers, a hundred megabytes on a large page, are each
// written in full before they are read, and writing them first was work
// for nothing.
template <class T>
struct Unwritten : std::allocator<T> {
    Unwritten() = default;
    template <class U>
    explicit Unwritten(const Unwritten<U>&) noexcept {}
    template <class U>
    struct rebind {
        using other = Unwritten<U>;
    };
    template <class U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using Scratch = std::vector<T, Unwritten<T>>;

// `n` values in a scratch buffer whose room is asked for in huge pages, left unwritten.
template <class T>
void unwritten_buffer(Scratch<T>& v, std::size_t n) {
    v.clear();
    v.reserve(n);
    dxf::prefer_huge_pages(v.data(), v.capacity() * sizeof(T));
    v.resize(n);
}

// The 0.01 key of an end point (halves to the even hundredth); false when it has none.
bool hundredth_key(const Point& p, std::int64_t& kx, std::int64_t& ky) {
    const double vx = p.x * 100.0, vy = p.y * 100.0;
    // a value this large is whole already, and rounding one below it stays below
    if (!(std::abs(vx) < 4e18 && std::abs(vy) < 4e18)) return false;
#if defined(__SSE2__)
    // one instruction each, rounding to the nearest and halves to even as the default rounding does
    kx = _mm_cvtsd_si64(_mm_set_sd(vx));
    ky = _mm_cvtsd_si64(_mm_set_sd(vy));
#else
    kx = static_cast<std::int64_t>(grid::nearest_of(vx));
    ky = static_cast<std::int64_t>(grid::nearest_of(vy));
#endif
    return true;
}

// Whether each key repeats among keys[0 .. m), marked in `free` at the
// end items[k] of key k: only whether a key repeats matters, not the keys'
// order. The keys are dealt into 2^bucket_bits buckets by a hash of the key
// in one pass over memory, and each bucket, a handful of keys, is sorted on
// its own. About four keys a bucket: each key is counted against all of its
// bucket, so the work grows with the bucket's size, and a page's million
// ends in 2^16 buckets made that count a third of the whole search for free ends.
void mark_unique(const Scratch<std::uint64_t>& keys, const Scratch<std::uint32_t>& items, std::size_t m,
                 int bucket_bits, std::vector<char>& free) {
    const auto bucket_of = [&](std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bucket_bits));
    };
    const std::size_t buckets = std::size_t{1} << bucket_bits;
    // Each part of the keys counts its own keys a bucket and deals them into
    // its own stretch of each bucket, after those of the parts before it.
    const std::size_t parts = threads_for(m);
    std::vector<std::uint32_t> fill(parts * buckets, 0);
    run_in_parts(m, parts, [&](std::size_t begin, std::size_t end, std::size_t part) {
        std::uint32_t* counted = fill.data() + part * buckets;
        for (std::size_t k = begin; k < end; ++k) ++counted[bucket_of(keys[k])];
    });
    std::vector<std::uint32_t> bucket_start(buckets + 1, 0);
    for (std::size_t b = 0, sum = 0; b < buckets; ++b) {
        bucket_start[b] = static_cast<std::uint32_t>(sum);
        for (std::size_t part = 0; part < parts; ++part) {
            const std::uint32_t here = fill[part * buckets + b];
            fill[part * buckets + b] = static_cast<std::uint32_t>(sum);
            sum += here;
        }
    }
    bucket_start[buckets] = static_cast<std::uint32_t>(m);
    struct Keyed {
        std::uint64_t key;
        std::uint32_t end;
    };
    Scratch<Keyed> dealt;
    unwritten_buffer(dealt, m);
    run_in_parts(m, parts, [&](std::size_t begin, std::size_t end, std::size_t part) {
        std::uint32_t* next = fill.data() + part * buckets;
        for (std::size_t k = begin; k < end; ++k) dealt[next[bucket_of(keys[k])]++] = {keys[k], items[k]};
    });
    const auto by_key = [](const Keyed& x, const Keyed& y) { return x.key < y.key; };
    run_by_ranges(buckets, m, [&](std::size_t first_bucket, std::size_t end_bucket) {
        for (std::size_t b = first_bucket; b < end_bucket; ++b) {
            Keyed* first = dealt.data() + bucket_start[b];
            Keyed* last = dealt.data() + bucket_start[b + 1];
            if (last - first <= 32) {
                // a few keys: each counted against all, without a branch on the keys
                for (const Keyed* k = first; k < last; ++k) {
                    int same = 0;
                    for (const Keyed* j = first; j < last; ++j) same += j->key == k->key;
                    free[k->end] = same == 1;
                }
                continue;
            }
            std::sort(first, last, by_key);
            for (Keyed* k = first; k < last; ++k)
                free[k->end] = (k == first || k[-1].key != k->key) && (k + 1 == last || k[1].key != k->key);
        }
    });
}

/// Keys of coordinates up to this far from the origin (20 km) fit in 32 bits each.
constexpr double KEYS_FIT_32_BITS = 2e7;

// free_ends for keys too far apart to pack (or too many ends to number):
// counted through a hash instead.
void free_ends_hashed(const std::vector<Point>& points, std::vector<char>& free) {
    const std::size_t ends = points.size();
    CellTable table(ends);
    std::vector<int> id_of(ends, CellTable::NONE);
    std::vector<std::uint32_t> count;
    for (std::size_t i = 0; i < ends; ++i) {
        std::int64_t kx = 0, ky = 0;
        if (!hundredth_key(points[i], kx, ky)) continue;
        id_of[i] = table.insert(kx, ky);
        if (static_cast<std::size_t>(id_of[i]) == count.size()) count.push_back(0);
        ++count[static_cast<std::size_t>(id_of[i])];
    }
    for (std::size_t i = 0; i < ends; ++i) free[i] = id_of[i] != CellTable::NONE && count[static_cast<std::size_t>(id_of[i])] == 1;
}

// Whether each end point of the records is free: no other end shares its
// 0.01 key, so a corner or a T that is already joined is never bridged again.
std::vector<char> free_ends(const std::vector<Point>& points) {
    const std::size_t ends = points.size();
    std::vector<char> free(ends, 0);
    if (ends == 0 || ends >= (std::size_t{1} << 32)) {
        if (ends != 0) free_ends_hashed(points, free);
        return free;
    }
    Scratch<std::uint64_t> keys;
    Scratch<std::uint32_t> items;
    unwritten_buffer(keys, ends);
    unwritten_buffer(items, ends);
    std::size_t m = 0;
    // A drawing's keys fit in 32 bits a coordinate: each key is then packed
    // as it is made, in one pass, instead of a pass that finds the smallest
    // keys first and a second that makes every key again.
    const std::size_t parts = threads_for(ends);
    std::vector<double> largest_of(parts, 0.0);
    run_in_parts(ends, parts, [&](std::size_t begin, std::size_t end, std::size_t part) {
        double largest = 0;
        for (std::size_t i = begin; i < end; ++i) largest = std::max({largest, std::abs(points[i].x), std::abs(points[i].y)});
        largest_of[part] = largest;
    });
    if (*std::max_element(largest_of.begin(), largest_of.end()) < KEYS_FIT_32_BITS) {
        // Each end's key in its own place, the parts side by side; an end
        // without a key is rare and closed up after.
        std::vector<char> keyless(parts, 0);
        run_in_parts(ends, parts, [&](std::size_t begin, std::size_t end, std::size_t part) {
            for (std::size_t i = begin; i < end; ++i) {
                std::int64_t kx = 0, ky = 0;
                if (!hundredth_key(points[i], kx, ky)) {
                    keyless[part] = 1;
                    kx = ky = 0;
                }
                keys[i] = static_cast<std::uint64_t>(static_cast<std::uint32_t>(kx)) << 32 | static_cast<std::uint32_t>(ky);
                items[i] = static_cast<std::uint32_t>(i);
            }
        });
        if (std::find(keyless.begin(), keyless.end(), 1) == keyless.end()) {
            m = ends;
        } else {
            for (std::size_t i = 0; i < ends; ++i) {
                std::int64_t kx = 0, ky = 0;
                if (!hundredth_key(points[i], kx, ky)) continue;
                keys[m] = keys[i];
                items[m++] = items[i];
            }
        }
    } else {
        std::int64_t min_x = std::numeric_limits<std::int64_t>::max(), min_y = min_x;
        std::int64_t max_x = std::numeric_limits<std::int64_t>::min(), max_y = max_x;
        for (std::size_t i = 0; i < ends; ++i) {
            std::int64_t kx = 0, ky = 0;
            if (!hundredth_key(points[i], kx, ky)) continue;
            min_x = std::min(min_x, kx);
            max_x = std::max(max_x, kx);
            min_y = std::min(min_y, ky);
            max_y = std::max(max_y, ky);
            ++m;
        }
        if (m == 0) return free;
        const int bits_y = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(max_y - min_y)));
        const int bits_x = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(max_x - min_x)));
        if (bits_x + bits_y > 64) {
            free_ends_hashed(points, free);
            return free;
        }
        m = 0;
        for (std::size_t i = 0; i < ends; ++i) {
            std::int64_t kx = 0, ky = 0;
            if (!hundredth_key(points[i], kx, ky)) continue;
            keys[m] = static_cast<std::uint64_t>(kx - min_x) << bits_y | static_cast<std::uint64_t>(ky - min_y);
            items[m++] = static_cast<std::uint32_t>(i);
        }
    }
    if (m != 0) mark_unique(keys, items, m, std::clamp(static_cast<int>(std::bit_width(m / 4)), 1, 20), free);
    return free;
}

// The finest cut of a gap-merge cell: 64 × 64 parts.
constexpr int MAX_SUB = 64;

// The numbers of the gap merge's cells, in the order they are first filled.
// Where the box of the cells in use is small against the ends, as on a
// sheet, a plain table over that box answers each question with one read;
// otherwise, for ends scattered far and wide, a hash does.
class CellNumbers {
public:
    static constexpr int NONE = CellTable::NONE;

    CellNumbers(std::int64_t min_x, std::int64_t min_y, std::int64_t max_x, std::int64_t max_y, std::size_t ends)
        : _min_x(min_x), _min_y(min_y), _hash(ends == 0 ? 16 : 1024) {
        if (ends == 0) return;
        // Spans, each at most 2^64 − 1 as unsigned numbers.
        const auto cols = static_cast<std::uint64_t>(max_x) - static_cast<std::uint64_t>(min_x);
        const auto rows = static_cast<std::uint64_t>(max_y) - static_cast<std::uint64_t>(min_y);
        const std::uint64_t room = std::max<std::uint64_t>(4 * ends, std::uint64_t{1} << 20);
        if (cols >= room || rows >= room || cols + 1 > room / (rows + 1)) return;
        _cols = static_cast<std::int64_t>(cols) + 1;
        _rows = static_cast<std::int64_t>(rows) + 1;
        _dense.assign(static_cast<std::size_t>(_cols * _rows), NONE);
    }

    int insert(std::int64_t cx, std::int64_t cy) {
        if (_dense.empty()) return _hash.insert(cx, cy);
        int& id = _dense[static_cast<std::size_t>((cy - _min_y) * _cols + (cx - _min_x))];
        if (id == NONE) id = static_cast<int>(_count++);
        return id;
    }

    /// Numbers the cells of the entries (cx[e], cy[e]), e < m, as `insert`
    /// for each in turn would, into cell_of[e], with each cell's coordinates
    /// and its count of entries. With the table, on several threads: each
    /// slot is first marked with its earliest entry, and the slots are then
    /// numbered in the order of those entries.
    void insert_all(const Scratch<std::int64_t>& cx, const Scratch<std::int64_t>& cy, std::size_t m,
                    Scratch<std::uint32_t>& cell_of, std::vector<std::int64_t>& cell_x,
                    std::vector<std::int64_t>& cell_y, std::vector<std::uint32_t>& count) {
        const std::size_t parts = threads_for(m);
        if (_dense.empty() || parts == 1 || _dense.size() > std::numeric_limits<std::uint32_t>::max() ||
            m > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            for (std::size_t e = 0; e < m; ++e) {
                const int cell = insert(cx[e], cy[e]);
                if (static_cast<std::size_t>(cell) == cell_x.size()) {
                    cell_x.push_back(cx[e]);
                    cell_y.push_back(cy[e]);
                    count.push_back(0);
                }
                cell_of[e] = static_cast<std::uint32_t>(cell);
                ++count[static_cast<std::size_t>(cell)];
            }
            return;
        }
        run_in_parts(m, parts, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t e = begin; e < end; ++e) {
                const auto slot = static_cast<std::uint32_t>((cy[e] - _min_y) * _cols + (cx[e] - _min_x));
                cell_of[e] = slot;
                std::atomic_ref<int> earliest(_dense[slot]);
                int seen = earliest.load(std::memory_order_relaxed);
                while ((seen == NONE || static_cast<int>(e) < seen) &&
                       !earliest.compare_exchange_weak(seen, static_cast<int>(e), std::memory_order_relaxed)) {
                }
            }
        });
        std::vector<std::pair<int, std::uint32_t>> first_entry;  // (earliest entry, slot)
        for (std::size_t slot = 0; slot < _dense.size(); ++slot) {
            if (_dense[slot] != NONE) first_entry.emplace_back(_dense[slot], static_cast<std::uint32_t>(slot));
        }
        std::sort(first_entry.begin(), first_entry.end());
        for (const auto& [e, slot] : first_entry) {
            _dense[slot] = static_cast<int>(_count++);
            cell_x.push_back(cx[static_cast<std::size_t>(e)]);
            cell_y.push_back(cy[static_cast<std::size_t>(e)]);
        }
        std::vector<std::vector<std::uint32_t>> counted(parts);
        run_in_parts(m, parts, [&](std::size_t begin, std::size_t end, std::size_t part) {
            std::vector<std::uint32_t>& mine = counted[part];
            mine.assign(_count, 0);
            for (std::size_t e = begin; e < end; ++e) {
                cell_of[e] = static_cast<std::uint32_t>(_dense[cell_of[e]]);
                ++mine[cell_of[e]];
            }
        });
        count.assign(_count, 0);
        for (const std::vector<std::uint32_t>& mine : counted) {
            for (std::size_t c = 0; c < _count; ++c) count[c] += mine[c];
        }
    }

    int find(std::int64_t cx, std::int64_t cy) const {
        if (_dense.empty()) return _hash.find(cx, cy);
        // Unsigned differences: a cell left of or below the box wraps round to a large number.
        const auto col = static_cast<std::uint64_t>(cx) - static_cast<std::uint64_t>(_min_x);
        const auto row = static_cast<std::uint64_t>(cy) - static_cast<std::uint64_t>(_min_y);
        if (col >= static_cast<std::uint64_t>(_cols) || row >= static_cast<std::uint64_t>(_rows)) return NONE;
        return _dense[static_cast<std::size_t>(row * static_cast<std::uint64_t>(_cols) + col)];
    }

    std::size_t size() const { return _dense.empty() ? _hash.size() : _count; }

private:
    std::int64_t _min_x, _min_y;
    std::int64_t _cols = 0, _rows = 0;
    std::vector<int> _dense;
    std::size_t _count = 0;
    CellTable _hash;
};

// A record's length and, roughly, its direction as they are now: with its
// layer as a number, what judging a candidate needs, kept apart from the
// records, which are large and far apart.
struct RecordShape {
    double length;
    float dir_x, dir_y;  ///< unit direction as floats: for a quick refusal only
};

void set_shape(RecordShape& shape, const Segment& line) {
    const double dx = line.b.x - line.a.x, dy = line.b.y - line.a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double unit = length > 0 ? 1 / length : 0;
    shape.length = length;
    shape.dir_x = static_cast<float>(dx * unit);
    shape.dir_y = static_cast<float>(dy * unit);
}

// A free end in the grid: where it was when the pass began, which end of
// which record it is (2 × record, + 1 for the end), and its record's shape
// and state as they are now. The ends are entered in the order of `end`, so
// that number is also their order of entry.
// The shape rides along with the end, and is written to both ends of a
// record when it grows or is joined away, so that the millions of
// candidates near an end are judged from the grid alone: a few hundred
// thousand writes instead of a read of a record far away for each.
// An entry takes 40 bytes, whether the record changed since the pass
// before kept apart and its death a bit of the layer number: the search
// reads millions of entries, and its time follows their size.
struct GapEntry {
    /// In `layer`: its record was joined away. Layer numbers count the
    /// layers of fewer than 2^31 records, so they never reach this bit.
    static constexpr std::uint32_t DEAD = 1U << 31;
    double x, y;  ///< the point, kept plain: entries are made by the million and written once
    RecordShape shape;
    std::uint32_t layer;  ///< equal exactly for records of equal layer names; DEAD added
    std::uint32_t end;
    Point p() const { return {x, y}; }
    std::uint32_t record() const { return end / 2; }
    bool dead() const { return (layer & DEAD) != 0; }
};
static_assert(sizeof(GapEntry) == 40);

/// What one pass leaves the next about its output: which records grew and
/// which ends were free when it began. A pair of records that neither grew
/// nor changed an end's freedom was judged already and refused (a refusal
/// depends on nothing else), so the next pass looks for partners of such an
/// end among the changed entries alone.
struct PassMemory {
    std::vector<char> grown;  ///< per output record
    std::vector<char> free;   ///< per output end, as the pass began
};

GapMergeResult one_pass(std::vector<LineRecord> records, double max_gap, double angle_tol_deg, double small_gap,
                        const GapMergeKey& key, const PassMemory* before, PassMemory* after) {
    GapMergeResult result;
    const std::size_t n = records.size();
    if (after) {
        after->grown.clear();
        after->free.clear();
    }
    if (n == 0 || !(max_gap > 0) || !std::isfinite(max_gap) || n >= (std::size_t{1} << 31)) {
        result.records = std::move(records);
        return result;
    }
    if (before && (before->grown.size() != n || before->free.size() != 2 * n)) before = nullptr;

    // The free ends, in record order and each record's start before its end,
    // go into a grid of cell side max_gap; the cells are numbered in the order
    // they are first filled, which is the order the pass visits them in.
    // The ends as they are now, start and end of record r at 2r and 2r + 1:
    // a record that grows has its end moved here, and its record is brought
    // up to date when the pass is over. With them, each record's shape and
    // layer number, in the same one read of the records, which are large.
    std::vector<Point> points;
    grid::fresh_buffer(points, 2 * n);
    std::vector<RecordShape> shapes;
    grid::fresh_buffer(shapes, n);
    std::vector<std::uint32_t> layer_of;
    grid::fresh_buffer(layer_of, n);
    {
        // The records in parts side by side, each numbering the layers in the
        // order it meets them; the numbers are then made those of the order
        // the layers come in all the records.
        const std::size_t parts = threads_for(n);
        std::vector<std::vector<std::string_view>> met(parts);
        run_in_parts(n, parts, [&](std::size_t begin, std::size_t end, std::size_t part) {
            // a page's records come in runs of one layer: the last name is asked first
            std::unordered_map<std::string_view, std::uint32_t> layer_ids;
            std::string_view last_name;
            std::uint32_t last_id = 0;
            for (std::size_t r = begin; r < end; ++r) {
                const LineRecord& record = records[r];
                points[2 * r] = record.line.a;
                points[2 * r + 1] = record.line.b;
                set_shape(shapes[r], record.line);
                const std::string_view name = record.layer;
                if (r == begin || name != last_name) {
                    const auto [at, first] = layer_ids.try_emplace(name, static_cast<std::uint32_t>(layer_ids.size()));
                    if (first) met[part].push_back(name);
                    last_id = at->second;
                    last_name = name;
                }
                layer_of[r] = last_id;
            }
        });
        if (parts > 1) {
            std::unordered_map<std::string_view, std::uint32_t> layer_ids;
            std::vector<std::vector<std::uint32_t>> renumber(parts);
            for (std::size_t part = 0; part < parts; ++part) {
                for (const std::string_view name : met[part])
                    renumber[part].push_back(
                        layer_ids.try_emplace(name, static_cast<std::uint32_t>(layer_ids.size())).first->second);
            }
            run_in_parts(n, parts, [&](std::size_t begin, std::size_t end, std::size_t part) {
                for (std::size_t r = begin; r < end; ++r) layer_of[r] = renumber[part][layer_of[r]];
            });
        }
    }
    const std::vector<char> free = free_ends(points);
    // Entry e is end end_of[e], in cell (ex[e], ey[e]); entries are numbered in the order entered.
    const auto free_count = static_cast<std::size_t>(std::count(free.begin(), free.end(), 1));
    Scratch<std::uint32_t> end_of;
    Scratch<std::int64_t> ex, ey;
    unwritten_buffer(end_of, free_count);
    unwritten_buffer(ex, free_count);
    unwritten_buffer(ey, free_count);
    std::int64_t min_x = std::numeric_limits<std::int64_t>::max(), min_y = min_x;
    std::int64_t max_x = std::numeric_limits<std::int64_t>::min(), max_y = max_x;
    std::size_t m = 0;
    {
        // The ends in even parts side by side, each part's entries after
        // those of the parts before it; an end without a cell is rare, and
        // the parts are closed up after.
        const std::size_t parts = threads_for(2 * n);
        std::vector<std::size_t> first_of(parts + 1, 0), made(parts, 0);
        struct Span {
            std::int64_t min_x, min_y, max_x, max_y;
        };
        std::vector<Span> spans(parts, Span{min_x, min_y, max_x, max_y});
        run_in_parts(2 * n, parts, [&](std::size_t begin, std::size_t end, std::size_t part) {
            first_of[part + 1] = static_cast<std::size_t>(std::count(free.begin() + begin, free.begin() + end, 1));
        });
        for (std::size_t part = 0; part < parts; ++part) first_of[part + 1] += first_of[part];
        run_in_parts(2 * n, parts, [&](std::size_t begin, std::size_t end, std::size_t part) {
            std::size_t at = first_of[part];
            Span span = spans[part];
            for (std::size_t i = begin; i < end; ++i) {
                if (!free[i]) continue;
                std::int64_t cx = 0, cy = 0;
                if (!grid::cell_coord(points[i].x, max_gap, cx) || !grid::cell_coord(points[i].y, max_gap, cy)) continue;
                end_of[at] = static_cast<std::uint32_t>(i);
                ex[at] = cx;
                ey[at++] = cy;
                span.min_x = std::min(span.min_x, cx);
                span.max_x = std::max(span.max_x, cx);
                span.min_y = std::min(span.min_y, cy);
                span.max_y = std::max(span.max_y, cy);
            }
            made[part] = at - first_of[part];
            spans[part] = span;
        });
        for (std::size_t part = 0; part < parts; ++part) {
            if (m != first_of[part]) {
                const auto from = static_cast<std::ptrdiff_t>(first_of[part]);
                const auto to = static_cast<std::ptrdiff_t>(m), count = static_cast<std::ptrdiff_t>(made[part]);
                std::copy(end_of.begin() + from, end_of.begin() + from + count, end_of.begin() + to);
                std::copy(ex.begin() + from, ex.begin() + from + count, ex.begin() + to);
                std::copy(ey.begin() + from, ey.begin() + from + count, ey.begin() + to);
            }
            m += made[part];
            min_x = std::min(min_x, spans[part].min_x);
            max_x = std::max(max_x, spans[part].max_x);
            min_y = std::min(min_y, spans[part].min_y);
            max_y = std::max(max_y, spans[part].max_y);
        }
    }
    end_of.resize(m);
    ex.resize(m);
    ey.resize(m);
    CellNumbers coarse(min_x, min_y, max_x, max_y, m);
    std::vector<std::int64_t> cell_x, cell_y;
    Scratch<std::uint32_t> cell_of;
    unwritten_buffer(cell_of, m);
    std::vector<std::uint32_t> count;  // ends a cell
    coarse.insert_all(ex, ey, m, cell_of, cell_x, cell_y, count);
    const std::size_t cells = coarse.size();

    // Each cell is cut into sub × sub parts, about one end a part, so that a
    // short line's search reads only the parts its reach touches instead of
    // nine whole cells: a cell crowded with the short strokes of lettering is
    // cut finely, a cell with a few ends stays whole. The parts of cell c are
    // base[c] .. base[c] + sub[c]², one after another.
    std::vector<int> sub(cells);
    std::vector<double> per_part(cells);  // parts per millimetre
    std::vector<std::size_t> base(cells + 1, 0);
    for (std::size_t c = 0; c < cells; ++c) {
        sub[c] = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(count[c]))), 1, MAX_SUB);
        per_part[c] = sub[c] / max_gap;
        base[c + 1] = base[c] + static_cast<std::size_t>(sub[c]) * static_cast<std::size_t>(sub[c]);
    }
    const double per_cell_side = 1 / max_gap;
    const auto part_index = [&](double v, std::int64_t cell_coord, std::size_t cell) {
        const double f = grid::floor_of((v - static_cast<double>(cell_coord) * max_gap) * per_part[cell]);
        return static_cast<int>(std::clamp(f, 0.0, static_cast<double>(sub[cell] - 1)));
    };
    // Each cell's entries in the order entered, the order the search takes
    // them in: visit[at] is first the entry's number, and once the entry is
    // placed, its slot.
    std::vector<std::uint32_t> visit_start(cells + 1, 0);
    for (std::size_t c = 0; c < cells; ++c) visit_start[c + 1] = visit_start[c] + count[c];
    Scratch<std::uint32_t> visit;
    unwritten_buffer(visit, m);
    {
        std::vector<std::uint32_t> visit_fill(visit_start.begin(), visit_start.end() - 1);
        for (std::size_t e = 0; e < m; ++e) visit[visit_fill[cell_of[e]]++] = static_cast<std::uint32_t>(e);
    }
    // The entries part by part, each part's in the order entered; slot_of[end]
    // is where an end's entry lies, or NO_SLOT for an end that is not free.
    constexpr std::uint32_t NO_SLOT = std::numeric_limits<std::uint32_t>::max();
    Scratch<GapEntry> placed;
    unwritten_buffer(placed, m);
    std::vector<std::uint32_t> slot_of;
    grid::fresh_buffer(slot_of, 2 * n, NO_SLOT);
    // by slot: its record grew or its freedom changed since the pass before
    std::vector<char> changed_at(m, 1);
    std::vector<std::uint32_t> start(base[cells] + 1, 0);
    {
        // A cell's entries fill the cell's own stretch of slots, so the
        // entries are dealt into parts cell by cell and written one after
        // another; only the reads of each end's point and record are
        // scattered, and those are asked for a few entries ahead. (Dealt
        // all at once, each entry was a write far from the one before.)
        // Each cell writes only its own stretch of slots and parts and its
        // own ends' places: the cells are shared out among threads.
        constexpr std::uint32_t AHEAD = 8;
        const auto place = [&](std::size_t first_cell, std::size_t end_cell) {
        std::vector<std::uint32_t> part_of, fill;
        for (std::size_t c = first_cell; c < end_cell; ++c) {
            const std::uint32_t first = visit_start[c], last = visit_start[c + 1];
            const int cut = sub[c];
            const auto parts = static_cast<std::size_t>(cut) * static_cast<std::size_t>(cut);
            part_of.resize(last - first);
            fill.assign(parts, 0);
            for (std::uint32_t at = first; at < last; ++at) {
                if (at + 2 * AHEAD < m) __builtin_prefetch(&end_of[visit[at + 2 * AHEAD]]);
                if (at + AHEAD < m) {
                    const std::uint32_t ahead = end_of[visit[at + AHEAD]];
                    __builtin_prefetch(&points[ahead]);
                    __builtin_prefetch(&shapes[ahead / 2]);
                    __builtin_prefetch(&layer_of[ahead / 2]);
                    __builtin_prefetch(&slot_of[ahead], 1);
                }
                const Point& p = points[end_of[visit[at]]];
                const int px = part_index(p.x, cell_x[c], c), py = part_index(p.y, cell_y[c], c);
                part_of[at - first] = static_cast<std::uint32_t>(py * cut + px);
                ++fill[part_of[at - first]];
            }
            for (std::uint32_t part = 0, sum = first; part < parts; ++part) {
                const std::uint32_t here = fill[part];
                fill[part] = sum;
                start[base[c] + part] = sum;
                sum += here;
            }
            for (std::uint32_t at = first; at < last; ++at) {
                const std::uint32_t end = end_of[visit[at]];
                const std::uint32_t slot = fill[part_of[at - first]]++;
                const bool changed = !before || before->grown[end / 2] || before->free[end] != free[end];
                placed[slot] = {points[end].x, points[end].y, shapes[end / 2], layer_of[end / 2], end};
                changed_at[slot] = changed;
                slot_of[end] = slot;
                visit[at] = slot;
            }
        }
        };
        run_by_ranges(cells, m, place);
        start[base[cells]] = static_cast<std::uint32_t>(m);
    }
    // The changed entries of each cell, for the ends that need look at no others.
    std::vector<std::uint32_t> changed_start, changed_slots;
    if (before) {
        changed_start.assign(cells + 1, 0);
        for (std::size_t c = 0; c < cells; ++c)
            for (std::uint32_t k = start[base[c]]; k < start[base[c + 1]]; ++k)
                if (changed_at[k]) ++changed_start[c + 1];
        for (std::size_t c = 0; c < cells; ++c) changed_start[c + 1] += changed_start[c];
        changed_slots.resize(changed_start[cells]);
        for (std::size_t c = 0, at = 0; c < cells; ++c)
            for (std::uint32_t k = start[base[c]]; k < start[base[c + 1]]; ++k)
                if (changed_at[k]) changed_slots[at++] = k;
    }
    std::vector<char> grown(after ? n : 0, 0);
    std::vector<char> dead(n, 0);
    const auto line_of = [&](std::uint32_t r) { return Segment{points[2 * r], points[2 * r + 1]}; };
    std::vector<std::optional<std::string>> key_cache(key ? n : 0);
    const auto key_of = [&](std::uint32_t r) -> const std::string& {
        auto& k = key_cache[r];
        if (!k) k = key(records[r]);
        return *k;
    };
    const double max_gap2 = max_gap * max_gap;
    // Two directions compared by the sine of their angle, from a cross
    // product: below 90° the sine grows with the angle, so directions clearly
    // farther apart or clearly closer than the tolerance are told at once, and
    // only those near it are compared exactly by their arc tangents.
    enum class Closeness : std::uint8_t { apart, together, near_tolerance };
    const bool quick_angles = angle_tol_deg > 0 && angle_tol_deg < 89;
    const double sin_tol = std::sin(angle_tol_deg * dxf::PI / 180);
    const double apart_above = sin_tol * sin_tol * 1.001 + 1e-9;
    const double together_below = sin_tol * sin_tol * 0.999 - 1e-9;
    const auto closeness = [&](double ux, double uy, double vx, double vy) {
        if (!quick_angles) return Closeness::near_tolerance;
        const double cross = ux * vy - uy * vx;
        const double norms = (ux * ux + uy * uy) * (vx * vx + vy * vy);
        if (cross * cross > apart_above * norms) return Closeness::apart;
        return cross * cross < together_below * norms ? Closeness::together : Closeness::near_tolerance;
    };
    // Whether `b` may be joined to `a`, cheapest tests first. `reach2`: the
    // square of the farthest a candidate of `a` can lie. `angle_a`: a's
    // direction, worked out the first time a candidate gets that far.
    const auto acceptable = [&](const GapEntry& a, double length_a, double& angle_a, double reach2, const GapEntry& b) {
        if (b.record() == a.record()) return false;
        const double dx = a.x - b.x, dy = a.y - b.y;
        const double d2 = dx * dx + dy * dy;
        if (!(d2 <= max_gap2) || d2 < 1e-9 || d2 > reach2) return false;
        if (b.dead()) return false;
        // what a join with it reads, asked for while it is judged
        __builtin_prefetch(&points[b.end ^ 1]);
        __builtin_prefetch(&slot_of[b.end ^ 1]);
        const RecordShape& shape_b = b.shape;
        const double d = std::sqrt(d2);
        if (d > small_gap && d > GAP_MERGE_MAX_DASH_RATIO * std::min(length_a, shape_b.length)) return false;
        // Directions kept as floats are off by far less than the margin of the quick refusal.
        const RecordShape& shape_a = a.shape;
        const Closeness lines = closeness(shape_a.dir_x, shape_a.dir_y, shape_b.dir_x, shape_b.dir_y);
        const Closeness gap = closeness(shape_a.dir_x, shape_a.dir_y, dx, dy);
        if (lines == Closeness::apart || gap == Closeness::apart) return false;
        if (lines == Closeness::near_tolerance || gap == Closeness::near_tolerance) {
            if (std::isnan(angle_a)) angle_a = line_angle(line_of(a.record()));
            if (!angles_collinear(angle_a, line_angle(line_of(b.record())), angle_tol_deg)) return false;
            if (!angles_collinear(angle_a, line_angle(Segment{b.p(), a.p()}), angle_tol_deg)) return false;
        }
        if (a.layer != b.layer) return false;
        return !key || key_of(a.record()) == key_of(b.record());
    };
    for (std::size_t c = 0; c < cells; ++c) {
        std::array<int, 9> around{};
        for (std::size_t slot = 0; slot < 9; ++slot) {
            around[slot] = coarse.find(cell_x[c] + static_cast<std::int64_t>(slot / 3) - 1,
                                       cell_y[c] + static_cast<std::int64_t>(slot % 3) - 1);
            if (around[slot] != CellNumbers::NONE) __builtin_prefetch(&start[base[static_cast<std::size_t>(around[slot])]]);
        }
        // The cells are visited in the order the page's paths came, so their
        // neighbours lie far apart in memory: asking for all of them at once
        // overlaps the waits that reading them one after another would add up.
        for (const int other : around) {
            if (other == CellNumbers::NONE) continue;
            const auto* at = reinterpret_cast<const char*>(placed.data() + start[base[static_cast<std::size_t>(other)]]);
            const auto* last = reinterpret_cast<const char*>(placed.data() + start[base[static_cast<std::size_t>(other) + 1]]);
            for (; at < last; at += 64) __builtin_prefetch(at);
        }
        for (std::uint32_t at = visit_start[c]; at < visit_start[c + 1]; ++at) {
            const std::uint32_t k = visit[at];
            const GapEntry& a = placed[k];
            // The record of the end after this one, and where its other end
            // is filed: a join reads both, a judgement near the tolerance
            // the record, and records lie far from the cell's entries.
            if (at + 1 < visit_start[c + 1]) {
                const std::uint32_t next = placed[visit[at + 1]].end;
                __builtin_prefetch(&points[next & ~1U]);
                __builtin_prefetch(&slot_of[next ^ 1]);
            }
            if (a.dead()) continue;
            const double length_a = a.shape.length;
            double angle_a = std::numeric_limits<double>::quiet_NaN();
            // Beyond the small gap only half the shorter line is bridged: nothing lies farther than this.
            double reach = std::min(max_gap, std::max(small_gap, GAP_MERGE_MAX_DASH_RATIO * length_a));
            reach = reach * (1 + 1e-9) + 1e-9;
            const double reach2 = reach * reach;
            // The neighbouring cells column by column, only those the reach
            // touches; in each, the first end entered that passes, so the
            // earliest cell with one wins.
            const std::int64_t cx = cell_x[c], cy = cell_y[c];
            // By multiplication rather than division: the reach's margin covers the difference.
            const auto near_cell = [&](double v, std::int64_t own) {
                return std::clamp(static_cast<std::int64_t>(grid::floor_of(v * per_cell_side)), own - 1, own + 1);
            };
            const std::int64_t col0 = near_cell(a.x - reach, cx), col1 = near_cell(a.x + reach, cx);
            const std::int64_t row0 = near_cell(a.y - reach, cy), row1 = near_cell(a.y + reach, cy);
            const GapEntry* winner = nullptr;
            for (std::int64_t nx = col0; nx <= col1 && winner == nullptr; ++nx) {
                for (std::int64_t ny = row0; ny <= row1 && winner == nullptr; ++ny) {
                    const int other = around[static_cast<std::size_t>((nx - cx + 1) * 3 + (ny - cy + 1))];
                    if (other == CellNumbers::NONE) continue;
                    const auto oc = static_cast<std::size_t>(other);
                    if (!changed_at[k]) {
                        // an unchanged end can only be joined to a changed one
                        for (std::uint32_t i = changed_start[oc]; i < changed_start[oc + 1]; ++i) {
                            const GapEntry& cand = placed[changed_slots[i]];
                            if ((winner == nullptr || cand.end < winner->end) &&
                                acceptable(a, length_a, angle_a, reach2, cand)) {
                                winner = &cand;
                            }
                        }
                        continue;
                    }
                    const int cut = sub[oc];
                    const int px0 = part_index(a.x - reach, nx, oc), px1 = part_index(a.x + reach, nx, oc);
                    const int py0 = part_index(a.y - reach, ny, oc), py1 = part_index(a.y + reach, ny, oc);
                    const std::size_t first = base[oc];
                    // the parts px0..px1 of a row follow each other: one stretch of entries
                    for (int py = py0; py <= py1; ++py) {
                        const std::size_t row = first + static_cast<std::size_t>(py * cut);
                        const std::uint32_t last = start[row + static_cast<std::size_t>(px1) + 1];
                        for (std::uint32_t j = start[row + static_cast<std::size_t>(px0)]; j < last; ++j) {
                            const GapEntry& cand = placed[j];
                            if ((winner == nullptr || cand.end < winner->end) &&
                                acceptable(a, length_a, angle_a, reach2, cand)) {
                                winner = &cand;
                            }
                        }
                    }
                }
            }
            if (winner == nullptr) continue;
            const std::uint32_t gone = winner->record(), grow = a.record();
            points[a.end] = points[winner->end ^ 1];  // the far end of the record joined in
            dead[gone] = 1;
            for (const std::uint32_t end : {2 * gone, 2 * gone + 1}) {
                if (slot_of[end] != NO_SLOT) placed[slot_of[end]].layer |= GapEntry::DEAD;
            }
            RecordShape shape = a.shape;
            set_shape(shape, line_of(grow));
            for (const std::uint32_t end : {2 * grow, 2 * grow + 1}) {
                if (slot_of[end] != NO_SLOT) placed[slot_of[end]].shape = shape;
            }
            // a key may read the line: the record itself is kept up to date for it
            if (key) records[grow].line = line_of(grow);
            if (after) grown[grow] = 1;
            ++result.bridged;
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (dead[i]) continue;
        records[i].line = line_of(static_cast<std::uint32_t>(i));
        if (kept != i) records[kept] = std::move(records[i]);
        if (after) {
            after->grown.push_back(grown[i]);
            after->free.push_back(free[2 * i]);
            after->free.push_back(free[2 * i + 1]);
        }
        ++kept;
    }
    records.resize(kept);
    result.records = std::move(records);
    return result;
}

} // namespace

GapMergeResult merge_gap_collinear(std::vector<LineRecord> records, double max_gap, double angle_tol_deg,
                                   double small_gap, const GapMergeKey& key) {
    return one_pass(std::move(records), max_gap, angle_tol_deg, small_gap, key, nullptr, nullptr);
}

GapMergeResult merge_gap_passes(std::vector<LineRecord> records, double max_gap, double angle_tol_deg,
                                double small_gap, const GapMergeKey& key, int max_passes,
                                const std::function<void()>& between_passes) {
    GapMergeResult total;
    PassMemory memory[2];
    const PassMemory* before = nullptr;
    for (int pass = 0; pass < max_passes; ++pass) {
        if (pass > 0 && between_passes) between_passes();
        PassMemory* after = &memory[pass % 2];
        GapMergeResult merged = one_pass(std::move(records), max_gap, angle_tol_deg, small_gap, key, before, after);
        records = std::move(merged.records);
        total.bridged += merged.bridged;
        before = after;
        if (merged.bridged == 0) break;
    }
    total.records = std::move(records);
    return total;
}

} // namespace pelmio::pdf_vectorizer
