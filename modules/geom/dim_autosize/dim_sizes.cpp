/*
 * Estimates a text height and arrow size, in model units, for new dimensions from what a drawing
 * already contains. A single pass over model space gathers dimension samples, text heights and
 * block references; sources are then tried in a fixed order: model dimensions, dimensions inside
 * blocks, paper-space dimensions, numeric texts, other texts and the header variables, and the
 * first to give a plausible value wins. The dimension and text sources are filtered by the same
 * range, derived from the drawing's diagonal, before a low order statistic is taken. When no hint
 * comes out, the final choice falls back to a known scale denominator and then to the diagonal,
 * both snapped to a ladder of heights. Entities that throw during the sampling passes are logged
 * and skipped, so one damaged entity does not cost the whole estimate.
 */
#include "modules/geom/dim_autosize/dim_sizes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/log.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/bbox.h"
#include "dxf/model/type_ids.h"
#include "modules/geom/dim_autosize/core_extent.h"

namespace pelmio::dim_autosize {
namespace {

namespace T = dxf::type_ids;

bool is_dim_type(dxf::TypeId t) {
    return t == T::DIMENSION || t == T::ARC_DIMENSION || t == T::LARGE_RADIAL_DIMENSION;
}

// NaN, infinity, zero and negative values all fail here, so whatever passes can be used as a
// divisor or inside a logarithm.
bool positive(double v) { return std::isfinite(v) && v > 0.0; }

std::optional<double> positive_or_none(std::optional<double> v) {
    if (v && positive(*v)) return v;
    return std::nullopt;
}

/// One dimension's text height, arrow and definition-point spread, scaled.
struct Sample {
    // A dim_sample result has this finite and above 0, while the other two fields may be missing
    // independently of each other.
    double height = 0.0;
    std::optional<double> arrow;
    std::optional<double> spread;
};

/// The height of a TEXT or MTEXT, none when it is not finite and above 0.
std::optional<double> text_height_of(const dxf::Entity& e) {
    const double h = e.get_double(e.type_id() == T::TEXT ? dxf::keys::text.HEIGHT : dxf::keys::mtext.CHAR_HEIGHT, 0.0);
    return positive(h) ? std::optional<double>(h) : std::nullopt;
}

} // namespace

std::optional<double> picture_text_height(const dxf::EntityPtr& dim) {
    const dxf::AttrKey& geometry = dxf::keys::dimension_keys(dim->type_id()).GEOMETRY;
    const std::string_view block_name = dim->has(geometry) ? dim->get_text(geometry) : std::string_view();
    if (!block_name.empty() && dim->doc()) {
        if (const dxf::BlockLayoutPtr block = dim->doc()->blocks().find(block_name)) {
            std::optional<double> best;
            for (const dxf::EntityPtr& part : *block) {
                const dxf::TypeId t = part->type_id();
                if (t != T::TEXT && t != T::MTEXT) continue;
                // The tallest direct TEXT or MTEXT in the dimension's picture block wins: heights
                // 1.25 and 2.5 give 2.5. Texts in blocks nested inside the picture are not looked
                // at.
                if (const auto h = text_height_of(*part); h && (!best || *h > *best)) best = h;
            }
            if (best) return best;
        }
    }
    return std::nullopt;
}

namespace {

/// The sample of one dimension at `scale`, or none without a text height.
std::optional<Sample> dim_sample(const dxf::EntityPtr& dim, double scale) {
    // The height drawn in the picture block is taken as it is, without the overall scale; only the
    // style's dimtxt and dimasz are multiplied by it. Reading an override may throw, so each
    // caller wraps this function in a try block per entity.
    std::optional<double> height = picture_text_height(dim);
    std::optional<double> arrow;
    const dxf::DimStyleOverride view = dxf::dim_override(dim);
    double dimscale = 1.0;
    try {
        dimscale = view.get_double("dimscale");
    } catch (const std::exception& e) {
        dimscale = 1.0; // an unreadable overall scale counts as none
        log_line("dim_autosize", std::string("the overall scale of a dimension could not be read: ") + e.what());
    }
    // A zero or negative overall scale would wipe out or flip the sizes, so it is replaced by 1,
    // just as an unreadable one is.
    if (!positive(dimscale)) dimscale = 1.0;
    if (!height) {
        // Without a picture text only an explicitly set dimtxt counts; a height merely inherited
        // by default says nothing about this drawing and drops the sample. An explicit 2.5 at an
        // overall scale of 100 gives 250.
        if (!view.is_explicit("dimtxt")) return std::nullopt;
        height = positive_or_none(view.get_double("dimtxt") * dimscale);
        if (!height) return std::nullopt;
    }
    if (view.is_explicit("dimasz")) {
        const double a = view.get_double("dimasz");
        if (positive(a)) arrow = a * dimscale;
    }
    int count = 0;
    // The inverted infinite bounds let the first usable point set all four limits. They are read
    // only when at least two points were counted.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const dxf::keys::DimensionKeys& k = dxf::keys::dimension_keys(dim->type_id());
    for (const dxf::AttrKey* key : {&k.DEFPOINT, &k.DEFPOINT2, &k.DEFPOINT3, &k.DEFPOINT4, &k.DEFPOINT5}) {
        if (!dim->has(*key)) continue;
        const dxf::Vec3 p = dim->get_point(*key);
        // One non-finite coordinate, z included, discards the whole point, although the spread
        // itself is measured in x and y only.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        ++count;
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    std::optional<double> spread;
    // The spread is the diagonal of the definition points' bounding box: points (0,0), (300,0) and
    // (300,400) give 500. Coinciding points give 0, which becomes none.
    if (count >= 2) spread = positive_or_none(std::hypot(x1 - x0, y1 - y0));
    Sample s{*height * scale, arrow ? std::optional<double>(*arrow * scale) : std::nullopt,
             spread ? std::optional<double>(*spread * scale) : std::nullopt};
    // Checked again after scaling, because the product can overflow to infinity or sink to zero
    // even when both factors were usable.
    if (!positive(s.height)) return std::nullopt;
    return s;
}

// Closed interval of believable text heights. The limits can cross when the diagonal is extreme;
// contains then rejects every value, and so the source being tried yields nothing.
struct Range {
    double lo = ABS_MIN_HEIGHT;
    double hi = ABS_MAX_HEIGHT;
    bool contains(double v) const { return v >= lo && v <= hi; }
};

// The diagonal can narrow both ends, while the spread stands in for it only when it is missing and
// lowers just the upper end. The absolute limits hold in every case, because the ratios can
// tighten them but not widen them.
Range plausible_range(std::optional<double> diagonal, std::optional<double> spread) {
    Range r;
    if (diagonal) {
        r.lo = std::max(r.lo, *diagonal * MIN_RATIO);
        r.hi = std::min(r.hi, *diagonal * MAX_RATIO);
    } else if (spread) {
        r.hi = std::min(r.hi, *spread * SPREAD_MAX_RATIO);
    }
    return r;
}

enum class Stat { LowerMedian, LowerQuartile };

// Picks an actual element at index floor((n − 1) × f) and never averages two, so the result is a
// height that occurs in the drawing. With 10 values the lower median is the fifth smallest and the
// lower quartile the third. The values must not be empty, since size() − 1 would wrap around. The
// vector is taken by value because nth_element reorders it.
double statistic(std::vector<double> values, Stat stat) {
    const double f = stat == Stat::LowerMedian ? 0.5 : 0.25;
    const auto k = static_cast<std::size_t>(std::floor(static_cast<double>(values.size() - 1) * f));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// The count is the number of values behind the statistic, either those inside the range or all of
// them; infer compares it with its minimum sample counts.
struct Robust {
    double value = 0.0;
    std::size_t count = 0;
};

/// The statistic of the values inside the range when they are at least a
/// third of all; else the statistic of all when it lies inside the range.
std::optional<Robust> robust(const std::vector<double>& values, const Range& range, Stat stat) {
    if (values.empty()) return std::nullopt;
    std::vector<double> inside;
    for (double v : values)
        if (range.contains(v)) inside.push_back(v);
    // With 10 values, 4 inside the range are enough to decide alone, and the outliers are ignored.
    // With only 2 inside, the statistic of all 10 is used instead, and only if it falls inside the
    // range itself.
    if (!inside.empty() && static_cast<double>(inside.size()) >= static_cast<double>(values.size()) * MIN_KEPT_FRACTION)
        return Robust{statistic(inside, stat), inside.size()};
    const double all = statistic(values, stat);
    if (range.contains(all)) return Robust{all, values.size()};
    return std::nullopt;
}

// Shared by the three dimension sources, which differ only in how their samples were gathered and
// in the label passed as source.
std::optional<DimSizeHint> hint_from_samples(const std::vector<Sample>& samples, std::optional<double> diagonal,
                                             const char* source) {
    if (samples.empty()) return std::nullopt;
    std::optional<double> spread;
    if (!diagonal) {
        // The widest spread is used because it is the best available lower bound for the drawing's
        // size when no diagonal is known.
        for (const Sample& s : samples)
            if (s.spread && (!spread || *s.spread > *spread)) spread = s.spread;
    }
    const Range range = plausible_range(diagonal, spread);
    std::vector<double> heights;
    heights.reserve(samples.size());
    for (const Sample& s : samples) heights.push_back(s.height);
    const std::optional<Robust> h = robust(heights, range, Stat::LowerMedian);
    if (!h) return std::nullopt;
    std::vector<double> arrows;
    for (const Sample& s : samples) {
        // Arrows of samples with implausible heights are left out, so a wrongly scaled dimension
        // cannot influence the arrow size either.
        if (!range.contains(s.height) || !s.arrow) continue;
        const double a = *s.arrow;
        if (std::isfinite(a) && a >= h->value * ARROW_MIN_RATIO && a <= h->value * ARROW_MAX_RATIO) arrows.push_back(a);
    }
    // Without an arrow in a believable proportion to the chosen height, the arrow takes the text
    // height.
    const double arrow = arrows.empty() ? h->value : statistic(arrows, Stat::LowerMedian);
    return DimSizeHint{h->value, arrow, source};
}

/// A block reference's scale √|xscale × yscale|, none when unusable.
std::optional<double> insert_scale(const dxf::Entity& e) {
    const dxf::keys::InsertKeys& k = dxf::keys::insert;
    // The geometric mean turns uneven scales into one factor: 1 and 4 give 2. The absolute value
    // keeps mirrored references usable, so −2 and 2 also give 2, while a zero scale gives none.
    const double s = std::sqrt(std::abs(e.get_double(k.XSCALE, 1.0) * e.get_double(k.YSCALE, 1.0)));
    return positive(s) ? std::optional<double>(s) : std::nullopt;
}

/// (block name, scale rounded to six significant digits).
std::string visit_key(std::string_view name, double scale) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", scale);
    // The separator keeps name and number from running together; without it a block "A1" at scale
    // 2 and a block "A" at scale 12 would share a key.
    return std::string(name) + '\x1f' + buf;
}

/// The visit keys met so far. A pair met before to the bit has its key
/// already, so the key is formatted only for pairs new to the bit: a
/// drawing places the same few blocks at the same scales thousands of times.
class VisitKeys {
public:
    /// True the first time the key of (name, scale) is met.
    bool first(std::string_view name, double scale) {
        std::pair<std::string, std::uint64_t> exact{std::string(name), std::bit_cast<std::uint64_t>(scale)};
        if (_exact.count(exact)) return false;
        _exact.insert(std::move(exact));
        // A pair new to the bit can still repeat a rounded key: 0.1 + 0.2 and 0.3 differ in their
        // bits but both format as 0.3, so the second one returns false.
        return _keys.insert(visit_key(name, scale)).second;
    }
    // Counts rounded keys, not exact pairs, and this is the number that the block visit limit is
    // compared with.
    std::size_t size() const { return _keys.size(); }

private:
    struct ExactHash {
        std::size_t operator()(const std::pair<std::string, std::uint64_t>& p) const {
            return std::hash<std::string>()(p.first) ^ (std::hash<std::uint64_t>()(p.second) * 0x9E3779B97F4A7C15ULL);
        }
    };
    std::unordered_set<std::pair<std::string, std::uint64_t>, ExactHash> _exact;
    std::unordered_set<std::string> _keys;
};

struct BlockRef {
    std::string name;
    double scale = 1.0;
};

/// What one block holds for the search, read once however many references
/// and scales name it: its dimensions' samples at scale 1 and its own
/// references, in the block's order.
struct BlockContent {
    // An item built by content_of has exactly one of the two set; keeping both kinds in one list
    // preserves their order in the block.
    struct Item {
        std::optional<Sample> sample;
        std::optional<BlockRef> ref;
    };
    std::vector<Item> items;
    // Stays false for a block that was not found or is an external reference, so the negative
    // answer is remembered as well.
    bool usable = false;
};

class BlockSearch {
public:
    explicit BlockSearch(const dxf::Document& doc) : _doc(doc) {}

    // Walks the block references depth first with an explicit stack and returns at most cap
    // samples. Three limits bound the work: the cap, the number of distinct visited keys and the
    // nesting depth. A block that contains itself at scale 1 ends at the visited check; one that
    // contains itself at scale 2 gets a new key each round and ends at the depth limit.
    std::vector<Sample> run(const std::vector<BlockRef>& roots, std::size_t cap) {
        std::vector<Sample> samples;
        struct Pending {
            BlockRef ref;
            int depth;
        };
        std::vector<Pending> stack;
        // Pushed in reverse so that the first root is popped first. The order matters because the
        // cap may cut the search short; children are pushed the same way.
        for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, 1});
        VisitKeys visited;
        while (!stack.empty() && samples.size() < cap && visited.size() < MAX_BLOCK_VISITS) {
            const Pending p = stack.back();
            stack.pop_back();
            if (!visited.first(p.ref.name, p.ref.scale)) continue;
            const BlockContent& content = content_of(p.ref.name);
            if (!content.usable) continue;
            std::vector<Pending> children;
            for (const BlockContent::Item& item : content.items) {
                if (item.sample) {
                    // Memoised samples are at scale 1, so every length is multiplied by the
                    // accumulated scale here: a height of 2.5 in a block placed at 50 counts as
                    // 125.
                    samples.push_back(Sample{item.sample->height * p.ref.scale,
                                             item.sample->arrow ? std::optional<double>(*item.sample->arrow * p.ref.scale)
                                                                : std::nullopt,
                                             item.sample->spread
                                                 ? std::optional<double>(*item.sample->spread * p.ref.scale)
                                                 : std::nullopt});
                    if (samples.size() >= cap) break;
                } else if (item.ref && p.depth < MAX_BLOCK_DEPTH) {
                    // Scales multiply along the nesting: a reference at 2 inside one at 10 places
                    // its block at 20. Products that overflow or reach zero are dropped.
                    const double scale = p.ref.scale * item.ref->scale;
                    if (positive(scale)) children.push_back({{item.ref->name, scale}, p.depth + 1});
                }
            }
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
        }
        return samples;
    }

private:
    const BlockContent& content_of(const std::string& name) {
        // The empty entry is inserted before the block is read, so later calls for the name return
        // at once, whatever the lookup found. Returned references stay valid as the map grows,
        // because unordered_map does not move its elements on rehashing.
        auto [it, fresh] = _memo.try_emplace(name);
        if (!fresh) return it->second;
        BlockContent& content = it->second;
        const dxf::BlockLayoutPtr block = _doc.blocks().find(name);
        if (!block || block->is_xref()) return content;
        content.usable = true;
        for (const dxf::EntityPtr& e : *block) {
            try {
                const dxf::TypeId t = e->type_id();
                if (is_dim_type(t)) {
                    if (auto s = dim_sample(e, 1.0)) content.items.push_back({s, std::nullopt});
                } else if (t == T::INSERT) {
                    const std::string_view child = e->get_text(dxf::keys::insert.NAME);
                    const auto scale = insert_scale(*e);
                    if (scale && !child.empty()) content.items.push_back({std::nullopt, BlockRef{std::string(child), *scale}});
                }
            } catch (const std::exception& ex) {
                log_line("dim_autosize", std::string("an entity of block ") + name + " was skipped: " + ex.what());
            }
        }
        return content;
    }

    const dxf::Document& _doc;
    std::unordered_map<std::string, BlockContent> _memo;
};

/// The viewport scale of a paper layout (paper units per model unit), or none.
std::optional<double> viewport_scale(const dxf::BlockLayout& layout) {
    std::optional<double> best_area, scale;
    for (const dxf::EntityPtr& e : layout) {
        if (e->type_id() != T::VIEWPORT) continue;
        // In DXF the viewport with id 1 represents the paper sheet itself rather than a view of
        // the model, so its scale would be meaningless here.
        if (e->get_int(dxf::keys::viewport.ID, 0) == 1) continue;
        const double w = e->get_double(dxf::keys::viewport.WIDTH, 0.0);
        const double h = e->get_double(dxf::keys::viewport.HEIGHT, 0.0);
        const double vh = e->get_double(dxf::keys::viewport.VIEW_HEIGHT, 0.0);
        if (!positive(w) || !positive(h) || !positive(vh)) continue;
        // The viewport with the largest area on paper decides, and equal areas keep the first. A
        // height of 200 showing 10000 model units gives 0.02.
        if (!best_area || w * h > *best_area) {
            best_area = w * h;
            scale = h / vh;
        }
    }
    return positive_or_none(scale);
}

std::vector<Sample> paper_samples(const dxf::Document& doc, std::size_t cap) {
    std::vector<Sample> samples;
    for (const dxf::LayoutPtr& layout : doc.layouts().all()) {
        if (samples.size() >= cap) break;
        if (!layout || layout->is_modelspace()) continue;
        std::vector<dxf::EntityPtr> dims;
        for (const dxf::EntityPtr& e : layout->space()) {
            // Stops collecting once the pending dimensions could fill the cap, since no more of
            // them could be used.
            if (dims.size() + samples.size() >= cap) break;
            if (is_dim_type(e->type_id())) dims.push_back(e);
        }
        if (dims.empty()) continue;
        const std::optional<double> vp = viewport_scale(layout->space());
        // Without a viewport scale, paper sizes cannot be converted to model units, so the
        // layout's dimensions are left out.
        if (!vp) continue;
        for (const dxf::EntityPtr& d : dims) {
            try {
                // Dividing by the viewport scale turns paper units into model units: a 2.5 text
                // seen at 0.02 corresponds to 125.
                if (auto s = dim_sample(d, 1.0 / *vp)) samples.push_back(*s);
            } catch (const std::exception& ex) {
                log_line("dim_autosize", std::string("a paper-space dimension was skipped: ") + ex.what());
            }
            if (samples.size() >= cap) break;
        }
    }
    return samples;
}

std::optional<DimSizeHint> header_hint(const dxf::Document& doc, std::optional<double> diagonal) {
    try {
        const auto number = [&](std::string_view name) -> std::optional<double> {
            const auto v = doc.header().get(name);
            if (!v) return std::nullopt;
            // A header value may be held as a floating-point number or an integer; other types
            // count as absent.
            if (const auto* d = std::get_if<double>(&*v)) return *d;
            if (const auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
            return std::nullopt;
        };
        const auto t = positive_or_none(number("$DIMTXT"));
        const auto s = positive_or_none(number("$DIMSCALE"));
        // An overall scale of about 1 or less is treated as no evidence of a deliberate setting,
        // so the header then gives no hint. A text of 2.5 at a scale of 100 gives 250.
        if (!t || !s || *s <= 1.0001) return std::nullopt;
        const double h = *t * *s;
        if (!plausible_range(diagonal, std::nullopt).contains(h)) return std::nullopt;
        double arrow = h;
        if (const auto a = number("$DIMASZ")) {
            const double scaled = *a * *s;
            if (std::isfinite(scaled) && scaled >= h * ARROW_MIN_RATIO && scaled <= h * ARROW_MAX_RATIO) arrow = scaled;
        }
        return DimSizeHint{h, arrow, "header"};
    } catch (const std::exception& e) {
        log_line("dim_autosize", std::string("the dimension header variables could not be read: ") + e.what());
        return std::nullopt;
    }
}

// The cap applies separately to the dimensions, the texts and the samples of each later source.
// Blocks and paper layouts are searched only if the sources before them gave no hint, which spares
// the costlier walks in the usual case.
std::optional<DimSizeHint> infer(const dxf::Document& doc, std::optional<double> diagonal, std::size_t cap) {
    std::vector<Sample> dims;
    std::vector<double> heights, numeric;
    std::vector<BlockRef> refs;
    VisitKeys seen_refs;
    for (const dxf::EntityPtr& e : doc.modelspace()) {
        // Ends only when both lists are full; a single full list merely skips its own kind of
        // entity, so the other kind is still collected.
        if (dims.size() >= cap && heights.size() >= cap) break;
        try {
            const dxf::TypeId t = e->type_id();
            if (is_dim_type(t)) {
                if (dims.size() >= cap) continue;
                if (auto s = dim_sample(e, 1.0)) dims.push_back(*s);
            } else if (t == T::TEXT || t == T::MTEXT) {
                if (heights.size() >= cap) continue;
                const auto h = text_height_of(*e);
                if (!h) continue;
                heights.push_back(*h);
                const auto* mtext = dynamic_cast<const dxf::MText*>(e.get());
                const std::string content = mtext ? mtext->text() : std::string(e->get_text(dxf::keys::text.TEXT));
                // Numeric heights are a subset of all the heights, collected in the same pass, so
                // the later text source still sees them too.
                if (is_numeric_text(content)) numeric.push_back(*h);
            } else if (t == T::INSERT) {
                if (refs.size() >= MAX_BLOCK_VISITS) continue;
                const auto scale = insert_scale(*e);
                const std::string_view name = e->get_text(dxf::keys::insert.NAME);
                if (!scale || name.empty()) continue;
                // Repeated placements of a block at the same scale are dropped here, so they do
                // not use up the limit on references.
                if (seen_refs.first(name, *scale)) refs.push_back({std::string(name), *scale});
            }
        } catch (const std::exception& ex) {
            log_line("dim_autosize", std::string("an entity was skipped: ") + ex.what());
        }
    }
    if (auto h = hint_from_samples(dims, diagonal, "dimension")) return h;
    if (auto h = hint_from_samples(BlockSearch(doc).run(refs, cap), diagonal, "block_dimension")) return h;
    if (auto h = hint_from_samples(paper_samples(doc, cap), diagonal, "paper_dimension")) return h;
    const Range range = plausible_range(diagonal, std::nullopt);
    // Texts that look like dimension values should share the dimensions' size, so their median is
    // used. The general texts below take the lower quartile instead, which keeps titles and
    // headings from pulling the result up.
    if (const auto r = robust(numeric, range, Stat::LowerMedian); r && r->count >= MIN_NUMERIC_SAMPLES)
        return DimSizeHint{r->value, r->value, "numeric_text"};
    if (const auto r = robust(heights, range, Stat::LowerQuartile); r && r->count >= MIN_TEXT_SAMPLES)
        return DimSizeHint{r->value, r->value, "text"};
    return header_hint(doc, diagonal);
}

// ------------------------------------------------------------ numeric texts

bool is_space(char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x3000 || c == 0xA0; }
// Full-width digits count as well; the digits are only classified and counted, never converted to
// a number.
bool is_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= 0xFF10 && c <= 0xFF19); }

std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the UTF-8 sequence: the bytes C2 B1 take the two-byte
        // path and yield U+00B1, the sign ±. An invalid lead byte, or a sequence cut off by the
        // end of the text, is passed on as a single code point, so i advances by at least one each
        // time and the loop ends.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + n > s.size()) n = 1;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

/// The text without MTEXT formatting codes, trimmed.
std::u32string without_formatting(std::string_view text) {
    const std::u32string in = decode(text);
    std::u32string step;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == U'\\' && i + 1 < in.size() && ((in[i + 1] >= U'A' && in[i + 1] <= U'Z') ||
                                                    (in[i + 1] >= U'a' && in[i + 1] <= U'z'))) {
            const std::size_t semi = in.find(U';', i + 2);
            if (semi != std::u32string::npos) {
                // Jumps to the semicolon that closes the code, and the loop's increment steps past
                // it: "\A1;1200" becomes "1200". With no semicolon following, the backslash is
                // kept for the second pass.
                i = semi;
                continue;
            }
        }
        step.push_back(in[i]);
    }
    std::u32string out;
    for (std::size_t i = 0; i < step.size(); ++i) {
        if (step[i] == U'{' || step[i] == U'}') continue;
        if (step[i] == U'\\' && i + 1 < step.size() && (step[i + 1] == U'P' || step[i + 1] == U'~')) {
            ++i;
            continue;
        }
        out.push_back(step[i]);
    }
    std::size_t a = 0, b = out.size();
    while (a < b && is_space(out[a])) ++a;
    while (b > a && is_space(out[b - 1])) --b;
    return out.substr(a, b - a);
}

} // namespace

std::string_view source_label(std::string_view source) {
    for (const auto& [id, label] : SOURCE_LABELS)
        if (id == source) return label;
    return {};
}

// Accepts a whole text shaped like a dimension value: an optional opening bracket, diameter mark
// and sign, the number, an optional mm and an optional closing bracket. "1,200", "12.5" and
// "φ350mm" pass, whereas "12" fails because short bare integers are often labels or counts.
bool is_numeric_text(std::string_view text) {
    if (text.empty()) return false;
    const std::u32string s = without_formatting(text);
    std::size_t i = 0;
    const auto skip_spaces = [&] {
        while (i < s.size() && is_space(s[i])) ++i;
    };
    // Consumes at most one character out of the options. The optional parts ignore the result, so
    // a missing one does not fail the match.
    const auto take = [&](std::u32string_view options) {
        if (i < s.size() && options.find(s[i]) != std::u32string_view::npos) {
            ++i;
            return true;
        }
        return false;
    };
    skip_spaces();
    take(U"(（");
    skip_spaces();
    take(U"φΦ⌀");
    skip_spaces();
    take(U"+-±");
    skip_spaces();
    // The integer part: a run of digits and group commas, either plain digits
    // or 1 to 3 digits followed by groups of a comma and exactly three digits.
    const std::size_t int_start = i;
    while (i < s.size() && (is_digit(s[i]) || s[i] == U',' || s[i] == U'，')) ++i;
    const std::u32string_view whole(s.data() + int_start, i - int_start);
    // Rejects an empty integer part and a leading comma, so ".5" and ",200" are not numeric here.
    if (whole.empty() || !is_digit(whole.front())) return false;
    std::size_t digits = 0, lead = 0;
    bool comma = false;
    std::size_t group = 0;
    for (char32_t c : whole) {
        if (is_digit(c)) {
            ++digits;
            if (comma) ++group;
            else ++lead;
            continue;
        }
        // Each later comma closes the group before it, which must hold exactly three digits; the
        // last group has no comma after it and is checked after the loop. "1,20" fails on its
        // group, and "1234,567" on its four leading digits.
        if (comma && group != 3) return false;
        comma = true;
        group = 0;
    }
    if (comma && (group != 3 || lead > 3)) return false;
    bool decimal = false;
    if (i < s.size() && (s[i] == U'.' || s[i] == U'．')) {
        const std::size_t start = ++i;
        while (i < s.size() && is_digit(s[i])) ++i;
        // A point must be followed by at least one digit, so "12." is rejected.
        if (i == start) return false;
        decimal = true;
    }
    skip_spaces();
    if (s.compare(i, 2, U"mm") == 0) i += 2;
    else take(U"㎜");
    skip_spaces();
    take(U")）");
    skip_spaces();
    // Anything left over rejects the text, which keeps out notes that merely begin with a number.
    if (i != s.size()) return false;
    // A group comma or a decimal part is evidence enough on its own; a plain integer needs three
    // digits, so "350" passes and "35" does not.
    return comma || decimal || digits >= 3;
}

std::optional<DimSizeHint> infer_dim_sizes(const dxf::Document* doc, std::optional<double> diagonal,
                                           std::size_t max_samples, std::optional<double> core_diagonal) {
    if (!doc) return std::nullopt;
    try {
        // A max_samples of 0 stops every sampling loop at once, leaving only the header variables
        // as a source.
        return infer(*doc, effective_diagonal(diagonal, core_diagonal).first, max_samples);
    } catch (const std::exception& e) {
        log_line("dim_autosize", std::string("the dimension sizes of the drawing could not be measured: ") + e.what());
        return std::nullopt;
    }
}

std::pair<std::optional<double>, bool> effective_diagonal(std::optional<double> extent, std::optional<double> core) {
    extent = positive_or_none(extent);
    core = positive_or_none(core);
    // The core replaces the full extent only when the extent is at least STRAY_EXTENT_RATIO times
    // larger, a sign of stray entities far away. A core without a usable extent is not used: the
    // result is then none and false.
    if (extent && core && *extent >= STRAY_EXTENT_RATIO * *core) return {core, true};
    return {extent, false};
}

std::optional<double> measure_core_diagonal(const dxf::Document* doc) {
    if (!doc) return std::nullopt;
    try {
        std::vector<Box> boxes;
        for (const dxf::EntityPtr& e : doc->modelspace()) {
            // Dimensions do not count towards the body, which is measured from the other entities
            // alone.
            if (is_dim_type(e->type_id())) continue;
            const dxf::BoundingBox b = dxf::bbox(*e, true);
            if (!b.has_data()) continue;
            boxes.push_back({b.extmin().x, b.extmin().y, b.extmax().x, b.extmax().y});
        }
        const auto core = core_extent(boxes);
        if (!core) return std::nullopt;
        // The first member is the union of the body's boxes; the fence in the second is wider by
        // the gap tolerance and would overstate the size.
        return box_diagonal(core->first);
    } catch (const std::exception& e) {
        log_line("dim_autosize", std::string("the body of the drawing could not be measured: ") + e.what());
        return std::nullopt;
    }
}

double snap_dim_text_height(double raw) {
    if (!positive(raw)) return DIM_TEXT_LADDER.front();
    if (raw <= DIM_TEXT_LADDER.front()) return DIM_TEXT_LADDER.front();
    if (raw >= DIM_TEXT_LADDER.back()) return DIM_TEXT_LADDER.back();
    double best = DIM_TEXT_LADDER.front();
    double best_d = INFINITY;
    for (double step : DIM_TEXT_LADDER) {
        // Distance is measured as a ratio, not a difference. Between steps of 100 and 200, a raw
        // 145 goes to 200, since 200/145 is about 1.38 and 145/100 is 1.45, although 100 is nearer
        // by subtraction. Ties keep the earlier step.
        const double d = std::abs(std::log(step / raw));
        if (d < best_d) {
            best_d = d;
            best = step;
        }
    }
    return best;
}

SizeChoice choose_dim_sizes(const std::optional<DimSizeHint>& hint, std::optional<double> known_denom,
                            std::optional<double> geometry_diagonal, std::optional<double> core_diagonal) {
    // Measured sizes are passed on unsnapped, so new dimensions match the existing ones exactly;
    // only the estimates below go through the ladder.
    if (hint) return {std::pair{hint->text_height, hint->arrow_size}, hint->source};
    // A denominator of 1 or less does not count as a known scale, and the choice moves on to the
    // diagonal.
    if (known_denom && std::isfinite(*known_denom) && *known_denom > 1.0) {
        const double h = snap_dim_text_height(DIM_PAPER_TEXT_MM * *known_denom);
        return {std::pair{h, h}, ""};
    }
    const auto [diagonal, from_core] = effective_diagonal(geometry_diagonal, core_diagonal);
    if (!diagonal) return {std::nullopt, ""};
    const double h = snap_dim_text_height(*diagonal * DIM_TEXT_RATIO);
    // The label is set only when the core replaced the extent; an ordinary estimate from the
    // diagonal carries an empty source.
    return {std::pair{h, h}, from_core ? "core_extent" : ""};
}

} // namespace pelmio::dim_autosize
