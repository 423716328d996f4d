// Scale from dimension labels: a number beside a dimension line states the
// real length, the line has a paper length, and their ratio is the scale.
#include <algorithm>
#include <cmath>
#include <set>

#include "modules/pdf/pdf_backend/budgets.h"
#include "modules/pdf/pdf_backend/text_lines.h"
#include "modules/pdf/pdf_scale/detail.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace pelmio::pdf_scale {
namespace {

using detail::is_digit;
using detail::median;
using detail::round_half_even;
using detail::round_to;

/// Reads a whole-label number at `i`: 1–3 digits with comma groups of three
/// (tried first) or 2–6 plain digits. Returns the length consumed, 0 when
/// none; `value` gets the number.
std::size_t read_label_number(std::string_view s, std::size_t i, long long& value) {
    std::size_t j = i;
    while (j < s.size() && is_digit(s[j])) ++j;
    const std::size_t lead = j - i;
    // A number has to start with a digit at `i`; `value` is left untouched on failure.
    if (lead == 0) return 0;
    // comma groups
    if (lead <= 3 && j < s.size() && s[j] == ',') {
        std::size_t k = j;
        std::string digits(s.substr(i, lead));
        // Each group needs exactly three digits after its comma, so "1,820" is consumed whole as
        // 1820 while "12,3456" takes no group and falls through to the plain reading, giving 12
        // with length 2.
        while (k + 3 < s.size() && s[k] == ',' && is_digit(s[k + 1]) && is_digit(s[k + 2]) && is_digit(s[k + 3]) &&
               (k + 4 >= s.size() || !is_digit(s[k + 4]))) {
            digits.append(s.substr(k + 1, 3));
            k += 4;
        }
        if (k > j) {
            value = std::stoll(digits);
            return k - i;
        }
    }
    // A lone digit or a run of seven or more is refused.
    if (lead >= 2 && lead <= 6) {
        value = std::stoll(std::string(s.substr(i, lead)));
        return lead;
    }
    return 0;
}

/// The whole text read as one label number; nothing when more than the number stands in it.
std::optional<long long> whole_label(std::string_view s) {
    long long v = 0;
    const std::size_t n = read_label_number(s, 0, v);
    // "1820mm" consumes 4 of its 6 characters and is refused, so a number inside a longer text
    // does not pass for a dimension.
    if (n == 0 || n != s.size()) return std::nullopt;
    return v;
}

/// The numbers of a plus-joined text such as "910+1820", left to right.
std::vector<long long> label_components(std::string_view s) {
    std::vector<long long> out;
    std::size_t i = 0;
    while (i < s.size()) {
        // Anything that is not a digit acts as a separator, not just the plus; the caller checks
        // for a plus first.
        if (!is_digit(s[i])) {
            ++i;
            continue;
        }
        long long v = 0;
        const std::size_t n = read_label_number(s, i, v);
        // The reader has already swallowed comma groups, so "1,820+910" gives 1820 and 910 rather
        // than splitting at the comma.
        if (n > 0) {
            out.push_back(v);
            i += n;
        } else {
            // a lone digit or a run of seven or more: step over the whole run
            while (i < s.size() && is_digit(s[i])) ++i;
        }
    }
    return out;
}

bool has_plus(std::string_view s) {
    // The multi-byte form is searched as well because nfkc returns its input unchanged when
    // normalisation fails.
    return s.find('+') != std::string_view::npos || s.find("\xEF\xBC\x8B") != std::string_view::npos;
}

// Lets "1 820" read as 1820. It knows ASCII white space alone, so it runs after nfkc, which turns
// wide spaces into plain ones.
std::string without_spaces(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out.push_back(c);
    return out;
}

/// Lines of one orientation: its long lines, its pieces and its ticks.
struct Oriented {
    // The lists are nested: a long line is also a piece, and a piece is also a tick.
    std::vector<AxisLine> ticks, pieces, longs;
};

// `pos` is the fixed coordinate (y for a horizontal line, x for a vertical one), `a` and `b` the
// ends along the line. The length is signed, so callers pass a before b; the pairing step skips
// lengths of zero or less.
CandidateLine make_line(bool horizontal, double pos, double a, double b, SpanKind kind) {
    CandidateLine c;
    if (horizontal) {
        c.x1 = a, c.y1 = pos, c.x2 = b, c.y2 = pos;
    } else {
        c.x1 = pos, c.y1 = a, c.x2 = pos, c.y2 = b;
    }
    c.length = b - a;
    c.kind = kind;
    return c;
}

// Splits the page's segments by orientation and length. Slanted segments fit neither orientation
// and are dropped.
void sort_oriented(const std::vector<PageSegment>& segments, Oriented& h, Oriented& v) {
    for (const PageSegment& s : segments) {
        const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
        const double len = std::hypot(dx, dy);
        if (len < DIM_TICK_MIN_PT) continue;
        Oriented* o = nullptr;
        AxisLine line;
        if (std::abs(dy) < 1.0 && std::abs(dx) > DIM_TICK_MIN_PT) {
            o = &h;
            // The level is the mean of both ends, which evens out a slant of less than one point;
            // min and max make a <= b whichever way the segment was drawn.
            line = {(s.y1 + s.y2) / 2, std::min(s.x1, s.x2), std::max(s.x1, s.x2)};
        } else if (std::abs(dx) < 1.0 && std::abs(dy) > DIM_TICK_MIN_PT) {
            o = &v;
            line = {(s.x1 + s.x2) / 2, std::min(s.y1, s.y2), std::max(s.y1, s.y2)};
        } else {
            continue;
        }
        o->ticks.push_back(line);
        if (len >= DIM_MIN_PIECE_PT) {
            o->pieces.push_back(line);
            if (len >= DIM_LONG_LINE_PT) o->longs.push_back(line);
        }
    }
}

// A mild preference for lines whose ends were derived from gaps or ticks: at equal distances a
// tick span scores 5 % above a plain piece, so a clearly nearer piece still wins.
double kind_factor(SpanKind k) { return k == SpanKind::tick_span ? 1.05 : k == SpanKind::perp_span ? 1.02 : 1.0; }

/// Candidate lines of one orientation sorted by level, for the search by level.
struct LevelIndex {
    // Parallel arrays: entry k of each describes the same line. `level` is ascending, which the
    // binary search in dim_pair_candidates depends on.
    std::vector<CandidateLine> lines;
    std::vector<double> level;
    std::vector<int> order;  ///< position in the candidate list
    std::vector<double> a, b;
    bool horizontal = true;

    LevelIndex(const std::vector<CandidateLine>& src, bool h) : horizontal(h) {
        std::vector<int> idx(src.size());
        for (std::size_t i = 0; i < src.size(); ++i) idx[i] = static_cast<int>(i);
        auto lvl = [&](const CandidateLine& c) { return h ? c.y1 : c.x1; };
        // Sorts indices rather than lines so that each line's place in the candidate list survives
        // as `order`, the later tie-breaker.
        std::stable_sort(idx.begin(), idx.end(), [&](int x, int y) { return lvl(src[x]) < lvl(src[y]); });
        for (int i : idx) {
            const CandidateLine& c = src[i];
            lines.push_back(c);
            level.push_back(lvl(c));
            order.push_back(i);
            a.push_back(h ? std::min(c.x1, c.x2) : std::min(c.y1, c.y2));
            b.push_back(h ? std::max(c.x1, c.x2) : std::max(c.y1, c.y2));
        }
    }
};

// Both lengths are in millimetres: a label of 1820 over 18.2 mm of paper gives 100, that is 1:100.
// The caller rules out a paper length of zero.
double mm_scale(long long value, double paper_mm) { return static_cast<double>(value) / paper_mm; }

} // namespace

// Gathers the numbers that may be dimensions, with their place and direction. A label's position
// in the result becomes its identity in the later steps, so the list must not be reordered between
// them.
std::vector<DimLabel> collect_dim_texts_ex(const TextDict& text, long long value_min, long long value_max) {
    std::vector<DimLabel> out;
    for (const pdf_backend::TextBlock& block : text.blocks) {
        if (block.type != 0) continue;
        for (const pdf_backend::TextLine& line : block.lines) {
            double dx = line.dir.x, dy = line.dir.y;
            const double n = std::hypot(dx, dy);
            // A direction of no length cannot be normalised and is taken as horizontal.
            if (n > 1e-12) {
                dx /= n, dy /= n;
            } else {
                dx = 1, dy = 0;
            }
            for (const pdf_backend::TextSpan& span : line.spans) {
                const std::string t = without_spaces(detail::nfkc(pdf_backend::trimmed(span.text)));
                if (t.empty()) continue;
                const Rect& r = span.bbox;
                DimLabel base;
                base.cx = (r.x0 + r.x1) / 2;
                base.cy = (r.y0 + r.y1) / 2;
                base.dir_x = dx, base.dir_y = dy;
                // The shorter side of the box stands for the text height, so it also serves text
                // running up the page; dim_pair_candidates scales its search distance by it.
                base.height = std::max(0.0, std::min(std::abs(r.x1 - r.x0), std::abs(r.y1 - r.y0)));
                auto take = [&](long long v) {
                    // Both bounds are inclusive, and a value outside them is dropped without
                    // affecting the other parts of the same text.
                    if (v < value_min || v > value_max) return;
                    DimLabel l = base;
                    l.value = v;
                    out.push_back(l);
                };
                if (const auto v = whole_label(t)) {
                    take(*v);
                } else if (has_plus(t)) {
                    // "910+1820" gives two labels with the same centre, each of which looks for
                    // its own line.
                    for (long long v : label_components(t)) take(v);
                }
            }
        }
    }
    return out;
}

// Builds candidate lines from collinear pieces broken by small gaps where the ticks stand. The
// true measuring points lie in the gaps, so each gap's middle becomes a boundary and spans are
// formed between boundaries. The plain input lines are returned as well, ahead of the spans.
std::vector<CandidateLine> tick_spans(const std::vector<AxisLine>& lines, bool horizontal, double gap_max_pt,
                                      double pos_tol_pt) {
    std::vector<CandidateLine> out;
    if (lines.empty()) return out;
    std::vector<AxisLine> sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const AxisLine& x, const AxisLine& y) {
        // Levels are compared by rounded bin, not by a direct tolerance, because "nearly equal" is
        // not transitive and would break the sort. `pos_tol_pt` must not be zero.
        const double kx = round_half_even(x.pos / pos_tol_pt), ky = round_half_even(y.pos / pos_tol_pt);
        if (kx != ky) return kx < ky;
        return x.a < y.a;
    });
    std::vector<std::vector<AxisLine>> chains;
    for (const AxisLine& l : sorted) {
        if (!chains.empty()) {
            std::vector<AxisLine>& c = chains.back();
            const double end = c.back().b;
            // The level is held against the chain's first piece, so small offsets cannot add up
            // along a chain. The start may overlap the previous end slightly or lie up to
            // `gap_max_pt` after it.
            if (std::abs(l.pos - c.front().pos) <= pos_tol_pt && l.a >= end - DIM_CHAIN_OVERLAP_PT &&
                l.a <= end + gap_max_pt) {
                c.push_back(l);
                continue;
            }
        }
        chains.push_back({l});
    }
    struct DimChain {
        // Points into `chains`, which must not change while `dims` is in use.
        const std::vector<AxisLine>* pieces;
        double gap;
    };
    std::vector<DimChain> dims;
    std::vector<double> page_gaps;
    for (const auto& c : chains) {
        if (c.size() < 2) continue;
        std::vector<double> gaps;
        // An overlap counts as a gap of zero instead of a negative one.
        for (std::size_t i = 1; i < c.size(); ++i) gaps.push_back(std::max(0.0, c[i].a - c[i - 1].b));
        const double g = median(gaps);
        // Pieces that merely touch or overlap are a line drawn in parts, not one interrupted by
        // ticks.
        if (g < DIM_TICK_GAP_MIN_PT) continue;
        dims.push_back({&c, g});
        page_gaps.insert(page_gaps.end(), gaps.begin(), gaps.end());
    }
    for (const AxisLine& l : lines) out.push_back(make_line(horizontal, l.pos, l.a, l.b, SpanKind::piece));
    if (dims.empty()) return out;
    for (const DimChain& d : dims) {
        const auto& c = *d.pieces;
        // Pieces 10–50 and 54–90 have a gap of 4 and give the boundaries 8, 52 and 92. The outer
        // ends have no neighbour, so they are extended by half the chain's median gap.
        std::vector<double> bounds{c.front().a - d.gap / 2};
        for (std::size_t i = 1; i < c.size(); ++i) bounds.push_back((c[i - 1].b + c[i].a) / 2);
        bounds.push_back(c.back().b + d.gap / 2);
        // Each run of neighbouring intervals becomes a span, since a label may state one part or a
        // total: the boundaries 8, 52 and 92 give 8–52, 8–92 and 52–92. The piece limit keeps long
        // chains from growing quadratically.
        for (std::size_t i = 0; i < bounds.size(); ++i)
            for (std::size_t j = i + 1; j < bounds.size() && j - i <= DIM_TICK_SPAN_MAX_PIECES; ++j)
                if (bounds[j] > bounds[i])
                    out.push_back(make_line(horizontal, c.front().pos, bounds[i], bounds[j], SpanKind::tick_span));
    }
    // A single piece shows no gap of its own. It is lengthened by the page's typical half gap, and
    // only when enough chains show that the page breaks its lines this way.
    if (static_cast<int>(dims.size()) >= DIM_TICK_MIN_CHAINS) {
        const double half = median(page_gaps) / 2;
        for (const auto& c : chains)
            if (c.size() == 1 && c[0].b + half > c[0].a - half)
                out.push_back(make_line(horizontal, c[0].pos, c[0].a - half, c[0].b + half, SpanKind::tick_span));
    }
    return out;
}

// Builds candidates whose ends are set by crossing lines: a piece often stops short of its
// extension lines or runs past them, while the measured length lies between those. `perp` holds
// lines of the other orientation, whose level is a coordinate along the piece.
std::vector<CandidateLine> perp_spans(const std::vector<AxisLine>& pieces, const std::vector<AxisLine>& perp,
                                      bool horizontal, double ext_max_pt) {
    std::vector<CandidateLine> out;
    if (pieces.empty() || perp.empty()) return out;
    // a perpendicular tick: its position along the pieces' axis is its level
    std::vector<AxisLine> ticks = perp;
    std::sort(ticks.begin(), ticks.end(), [](const AxisLine& x, const AxisLine& y) { return x.pos < y.pos; });
    // Positions alone, index for index with the sorted `ticks`, so a search result leads back to
    // its tick.
    std::vector<double> at(ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) at[i] = ticks[i].pos;
    // A tick counts when its extent covers the piece's level, with a little slack for ticks that
    // stop just short.
    auto reaches = [](const AxisLine& t, double p) {
        return t.a - DIM_PERP_OVERLAP_PT <= p && p <= t.b + DIM_PERP_OVERLAP_PT;
    };
    for (const AxisLine& piece : pieces) {
        const double p = piece.pos;
        std::optional<double> start, far;
        // greatest in [a − ext, a + 1]
        {
            auto hi = std::upper_bound(at.begin(), at.end(), piece.a + 1.0);
            // Walks downwards, so the first tick that reaches the piece is the greatest one; ticks
            // beyond the extension limit end the walk.
            for (auto it = hi; it != at.begin();) {
                --it;
                if (*it < piece.a - ext_max_pt) break;
                if (reaches(ticks[it - at.begin()], p)) {
                    start = *it;
                    break;
                }
            }
        }
        // smallest in [b − 1, b + ext]
        for (auto it = std::lower_bound(at.begin(), at.end(), piece.b - 1.0); it != at.end() && *it <= piece.b + ext_max_pt;
             ++it)
            if (reaches(ticks[it - at.begin()], p)) {
                far = *it;
                break;
            }
        // Both ends must be found. On a piece shorter than 2 points the two search windows overlap
        // and may yield the same tick twice, hence the order check.
        if (start && far && *far > *start) out.push_back(make_line(horizontal, p, *start, *far, SpanKind::perp_span));
    }
    return out;
}

// Returns the horizontal candidates first, then the vertical ones. Gap chains are built from long
// lines, tick-bounded spans from the shorter pieces too, each against the ticks of the other
// orientation.
std::pair<std::vector<CandidateLine>, std::vector<CandidateLine>> candidate_lines(
    const std::vector<PageSegment>& segments) {
    Oriented h, v;
    sort_oriented(segments, h, v);
    std::vector<CandidateLine> hs = tick_spans(h.longs, true);
    std::vector<CandidateLine> hp = perp_spans(h.pieces, v.ticks, true);
    hs.insert(hs.end(), hp.begin(), hp.end());
    std::vector<CandidateLine> vs = tick_spans(v.longs, false);
    std::vector<CandidateLine> vp = perp_spans(v.pieces, h.ticks, false);
    vs.insert(vs.end(), vp.begin(), vp.end());
    return {std::move(hs), std::move(vs)};
}

// Pairs each label with the nearby lines that run its way. The result is grouped by ascending
// label with the best score first inside each group; mode_scale derives its ranks from that order.
std::vector<DimPairCandidate> dim_pair_candidates(const std::vector<DimLabel>& labels,
                                                  const std::vector<PageSegment>& segments, bool geom) {
    std::vector<DimPairCandidate> out;
    if (labels.empty()) return out;
    const auto [hl, vl] = candidate_lines(segments);
    const LevelIndex hi(hl, true), vi(vl, false);
    struct Found {
        DimPairCandidate c;
        int order;
    };
    std::vector<Found> found;
    const pdf_backend::PageJob* job = pdf_backend::PageJob::current();
    for (std::size_t li = 0; li < labels.size(); ++li) {
        // a page drawn over itself a hundred times pairs every copy of a label with every copy of its line
        if (job && (li & 63u) == 0) job->checkpoint();
        const DimLabel& label = labels[li];
        // Larger lettering stands further from its line, so the distance allowed grows with the
        // text height above a fixed minimum.
        const double tol = std::max(PERP_TOL_PT, 3.0 * label.height);
        // Text is taken to run parallel to its dimension line; an exact diagonal counts as
        // horizontal.
        const bool horizontal = std::abs(label.dir_x) >= std::abs(label.dir_y);
        const LevelIndex& idx = horizontal ? hi : vi;
        const double along = horizontal ? label.cx : label.cy;
        const double across = horizontal ? label.cy : label.cx;
        found.clear();
        // Jumps to the first level within reach; the loop stops at the first level beyond it.
        auto it = std::lower_bound(idx.level.begin(), idx.level.end(), across - tol);
        for (std::size_t k = it - idx.level.begin(); k < idx.level.size() && idx.level[k] <= across + tol; ++k) {
            // The label's centre must project onto the line, give or take the margin.
            if (along < idx.a[k] - PROJ_MARGIN_PT || along > idx.b[k] + PROJ_MARGIN_PT) continue;
            const double off = idx.level[k] - across;
            if (std::abs(off) > tol) continue;
            const CandidateLine& line = idx.lines[k];
            if (line.length <= 0) continue;
            const double mid = std::abs((idx.a[k] + idx.b[k]) / 2 - along);
            // Distance across counts fully, distance from the line's middle by half, and the 1
            // keeps the divisor above zero. A tick span 4 points away with its middle 10 points
            // off scores 1.05 / (4 + 5 + 1) = 0.105.
            const double score = kind_factor(line.kind) / (std::abs(off) + 0.5 * mid + 1.0);
            const double paper = line.length * PT_TO_MM;
            const double scale = mm_scale(label.value, paper);
            // A ratio outside the accepted scales shows that number and line do not belong
            // together.
            if (scale < MIN_SCALE || scale > MAX_SCALE) continue;
            DimPairCandidate c;
            c.scale = scale;
            c.paper_len = paper;
            c.value = label.value;
            c.label = static_cast<int>(li);
            c.score = score;
            if (geom) c.geometry = PairGeometry{line.x1, line.y1, line.x2, line.y2, line.kind};
            found.push_back({c, idx.order[k]});
        }
        // Equal scores fall back to the candidate list's order, which keeps the result the same
        // from run to run.
        std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
            if (x.c.score != y.c.score) return x.c.score > y.c.score;
            return x.order < y.order;
        });
        std::set<long long> quarters;
        int kept = 0;
        for (const Found& f : found) {
            if (kept >= DIM_MULTI_K) break;
            // Paper lengths are compared in quarter millimetres: 18.2 and 18.3 both round to 73
            // and count as one, 18.4 rounds to 74. Near copies of a line therefore do not use up
            // the label's DIM_MULTI_K places.
            const auto q = static_cast<long long>(round_half_even(f.c.paper_len * 4));
            if (!quarters.insert(q).second) continue;
            out.push_back(f.c);
            ++kept;
        }
    }
    return out;
}

// Finds the scale most labels agree on, by trying each candidate's scale and counting the labels
// with a candidate within `tol`. With a tolerance of 0.01 and three labels at 99.5, 100 and 200,
// the first two agree and the result is their median, 99.75. No candidates give 0.
double mode_scale(const std::vector<DimPairCandidate>& candidates, double tol) {
    if (candidates.empty()) return 0.0;
    // candidates sorted by scale, each knowing its rank within its label
    int labels = 0;
    // One more than the highest label index, used as an array size; labels without candidates
    // leave unused places.
    for (const auto& c : candidates) labels = std::max(labels, c.label + 1);
    std::vector<int> rank(candidates.size());
    {
        std::vector<int> seen(labels, 0);
        // Rank 0 is a label's first candidate, which is its best one thanks to the order
        // dim_pair_candidates writes.
        for (std::size_t i = 0; i < candidates.size(); ++i) rank[i] = seen[candidates[i].label]++;
    }
    std::vector<int> by_scale(candidates.size());
    for (std::size_t i = 0; i < by_scale.size(); ++i) by_scale[i] = static_cast<int>(i);
    std::sort(by_scale.begin(), by_scale.end(),
              [&](int a, int b) { return candidates[a].scale < candidates[b].scale; });
    std::vector<double> trials;
    for (int i : by_scale) {
        // Scales equal to six decimals are tried once. Comparing with the last trial is enough
        // because the scales arrive in ascending order.
        const double s = round_to(candidates[i].scale, 6);
        if (trials.empty() || s != trials.back()) trials.push_back(s);
    }
    std::vector<double> sorted_scales(by_scale.size());
    for (std::size_t i = 0; i < by_scale.size(); ++i) sorted_scales[i] = candidates[by_scale[i]].scale;

    // Compared field by field in this order: labels in agreement, those very close to the trial,
    // top-ranked candidates, then total paper length.
    struct Key {
        // Starting at -1 lets the first trial win.
        int labels = -1, tight = 0, best = 0;
        double length = 0;
        auto tie() const { return std::tie(labels, tight, best, length); }
    };
    Key best_key;
    std::vector<double> best_members;
    // The chosen candidate per label, -1 for none. Each trial resets just the entries it touched
    // instead of clearing the whole array.
    std::vector<int> member(labels, -1);
    std::vector<int> touched;
    for (double s : trials) {
        // The window is a hair wider than the tolerance so that rounding cannot cut off a
        // candidate on its edge; the test on `d` below decides.
        const double lo = s * (1 - tol) * (1 - 1e-12), hi = s * (1 + tol) * (1 + 1e-12);
        auto first = std::lower_bound(sorted_scales.begin(), sorted_scales.end(), lo);
        touched.clear();
        int best_within = 0;
        for (std::size_t k = first - sorted_scales.begin(); k < sorted_scales.size() && sorted_scales[k] <= hi; ++k) {
            const int ci = by_scale[k];
            const DimPairCandidate& c = candidates[ci];
            const double d = std::abs(c.scale - s) / s;
            if (d > tol) continue;
            if (rank[ci] == 0) ++best_within;
            // A label votes once per trial, with its candidate nearest to the trial scale, or the
            // better ranked one at equal distance.
            int& m = member[c.label];
            if (m < 0) {
                m = ci;
                touched.push_back(c.label);
            } else {
                const double dm = std::abs(candidates[m].scale - s) / s;
                if (d < dm || (d == dm && rank[ci] < rank[m])) m = ci;
            }
        }
        Key key;
        key.labels = static_cast<int>(touched.size());
        std::vector<double> members;
        for (int l : touched) {
            const DimPairCandidate& c = candidates[member[l]];
            members.push_back(c.scale);
            if (std::abs(c.scale - s) / s <= DIM_MODE_TIGHT_TOL) ++key.tight;
            key.length += c.paper_len;
            member[l] = -1;
        }
        key.best = best_within;
        // Strictly greater, so on a full tie the earlier, smaller trial stays.
        if (key.tie() > best_key.tie()) {
            best_key = key;
            best_members = std::move(members);
        }
    }
    // The median of the agreeing scales is steadier than the trial scale that happened to gather
    // them.
    return median(best_members);
}

// Keeps at most one candidate per label, the one nearest to the reference scale, and drops labels
// with none within `tol`. The result is in label order.
std::vector<PickedPair> pick_per_text(const std::vector<DimPairCandidate>& candidates, double ref_scale,
                                      double tol) {
    // mode_scale returns 0 when it has no candidates; the floor keeps the division defined.
    const double ref = std::max(ref_scale, 1e-9);
    int labels = 0;
    for (const auto& c : candidates) labels = std::max(labels, c.label + 1);
    std::vector<int> chosen(labels, -1);
    std::vector<double> dist(labels, 0);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const DimPairCandidate& c = candidates[i];
        const double d = std::abs(c.scale - ref) / ref;
        if (d > tol) continue;
        // At equal distance the earlier candidate stays, which is the better scored one.
        if (chosen[c.label] < 0 || d < dist[c.label]) {
            chosen[c.label] = static_cast<int>(i);
            dist[c.label] = d;
        }
    }
    std::vector<PickedPair> out;
    for (int l = 0; l < labels; ++l)
        if (chosen[l] >= 0) {
            const DimPairCandidate& c = candidates[chosen[l]];
            out.push_back({c.scale, c.paper_len, static_cast<double>(c.value), l});
        }
    return out;
}

// Turns the picked pairs into a scale with a grade: outliers are dropped around the median, a line
// is fitted through the rest, the result may snap to a standard scale, and the remaining errors
// can lower the grade.
std::optional<DimCalibration> calibrate_from_candidates(const std::vector<PickedPair>& picked) {
    if (picked.size() < 3) return std::nullopt;
    std::vector<double> scales;
    for (const auto& p : picked) scales.push_back(p.scale);
    // The median is the starting point because a few wrong pairs hardly move it.
    const double m = median(scales);
    auto inliers_at = [&](double t) {
        std::vector<PickedPair> in;
        for (const auto& p : picked) {
            // The paper length the label should have at the median scale: 1820 at 1:100 expects
            // 18.2 mm, and a tolerance of 0.015 accepts about 17.93 to 18.47 mm.
            const double expected = p.value / m;
            if (expected <= 1e-9) continue;
            if (std::abs(p.paper_len - expected) / expected <= t) in.push_back(p);
        }
        return in;
    };
    std::string grade;
    // Fewer pairs need a closer fit: four within 1.5 % or three within 1 % grade high, three
    // within 2.5 % medium. `in` keeps the set of the branch that succeeded, and everything below
    // works on that set.
    std::vector<PickedPair> in = inliers_at(0.015);
    if (in.size() >= 4) {
        grade = "high";
    } else if ((in = inliers_at(0.010)).size() >= 3) {
        grade = "high";
    } else if ((in = inliers_at(0.025)).size() >= 3) {
        grade = "medium";
    } else {
        return std::nullopt;
    }
    double vl = 0, ll = 0;
    for (const auto& p : in) vl += p.value * p.paper_len, ll += p.paper_len * p.paper_len;
    if (ll <= 1e-12) return std::nullopt;
    // Least-squares slope of real length over paper length through the origin. Long lines weigh
    // more, as a drawing error matters less on them.
    const double lsq = vl / ll;
    double s = lsq;
    DimCalibration r;
    // The first standard scale within NEAR_STD_TOL ends the search. It replaces the fitted scale
    // only if it also lies within SNAP_TOL_STD; otherwise it is merely recorded as near.
    for (double std_scale : STD_SCALES) {
        if (std::abs(std_scale - lsq) / lsq <= NEAR_STD_TOL) {
            r.near_std = std_scale;
            if (std::abs(std_scale - lsq) / lsq <= SNAP_TOL_STD) {
                s = std_scale;
                r.snapped_from = round_to(lsq, 4);
            }
            break;
        }
    }
    auto residuals = [&](double at) {
        std::vector<double> res;
        // The error in percent of the stated length: 1820 over 18 mm at 1:100 is 20 off, about 1.1
        // %.
        for (const auto& p : in) res.push_back(std::abs(p.value - at * p.paper_len) / p.value * 100.0);
        return res;
    };
    // Measured at the final scale, so a snap that fits the pairs badly shows up here.
    const std::vector<double> res = residuals(s);
    const double med = median(res);
    // Dereferencing is sound because each grade above requires at least three pairs.
    const double mx = *std::max_element(res.begin(), res.end());
    std::set<double> values;
    for (const auto& p : in) values.insert(p.value);
    // One number repeated can agree with itself on a wrong scale, so a high grade needs two
    // distinct values and no error above 3 %.
    if (grade == "high" && (mx > 3.0 || values.size() < 2)) grade = "medium";
    // With four pairs or fewer, a high grade also needs a standard scale nearby.
    if (grade == "high" && in.size() <= 4 && !r.near_std) grade = "medium";
    r.scale = s;
    r.grade = grade;
    r.pairs = static_cast<int>(in.size());
    r.residual_med_pct = round_to(med, 3);
    r.residual_max_pct = round_to(mx, 3);
    r.distinct_values = static_cast<int>(values.size());
    r.scale_lsq = round_to(lsq, 4);
    // After a snap the errors at the unsnapped fit are reported too, so the two can be compared.
    if (r.snapped_from) {
        const std::vector<double> raw = residuals(lsq);
        r.residual_med_pct_lsq = round_to(median(raw), 3);
        r.residual_max_pct_lsq = round_to(*std::max_element(raw.begin(), raw.end()), 3);
    }
    return r;
}

namespace {
// Counts distinct labels, since one label may have several candidates.
int labels_with_pairing(const std::vector<DimPairCandidate>& cands) {
    std::set<int> l;
    for (const auto& c : cands) l.insert(c.label);
    return static_cast<int>(l.size());
}
} // namespace

// Runs the whole chain for labels in one value range: collect, pair, find the consensus, pick one
// pair per label, calibrate. It gives up early with fewer than three labels, or fewer than three
// that found a line, because the calibration needs three pairs.
std::optional<DimCalibration> calibrate_in_range(const ScalePage& page, long long value_min, long long value_max) {
    const std::vector<DimLabel> labels = collect_dim_texts_ex(page.text(), value_min, value_max);
    if (labels.size() < 3) return std::nullopt;
    const std::vector<DimPairCandidate> cands = dim_pair_candidates(labels, page.segments());
    if (labels_with_pairing(cands) < 3) return std::nullopt;
    const double consensus = mode_scale(cands, DIM_MODE_TOL);
    return calibrate_from_candidates(pick_per_text(cands, consensus, DIM_PICK_TOL));
}

// True only when `a` is strictly better: a result beats none, then the grade decides, then the
// number of pairs. On a tie it is false, so the caller keeps what it has.
bool calib_better(const std::optional<DimCalibration>& a, const std::optional<DimCalibration>& b) {
    if (!a) return false;
    if (!b) return true;
    auto rank = [](const std::string& g) { return g == "high" ? 2 : g == "medium" ? 1 : 0; };
    if (rank(a->grade) != rank(b->grade)) return rank(a->grade) > rank(b->grade);
    return a->pairs > b->pairs;
}

std::optional<DimCalibration> auto_calibrate_from_dimensions_ex(const ScalePage& page) {
    // The narrow range comes first because it leaves out small numbers, which are more easily
    // something other than a dimension.
    std::optional<DimCalibration> r = calibrate_in_range(page, 2000, 60000);
    // A high grade on five pairs or more is accepted at once; otherwise the wider range is tried
    // and replaces the first result only if it is better.
    if (!r || r->grade != "high" || r->pairs <= 4) {
        std::optional<DimCalibration> wide = calibrate_in_range(page, 500, 100000);
        if (calib_better(wide, r)) r = std::move(wide);
    }
    return r;
}

} // namespace pelmio::pdf_scale
