// The grid-pitch source, the page snapshot the sources share,
// and the final check of any scale found automatically against the labels.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/base/log.h"
#include "modules/pdf/pdf_scale/detail.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace pelmio::pdf_scale {
namespace {

using detail::median;
using detail::round_half_even;
using detail::round_to;

} // namespace

// ---- The page snapshot ---------------------------------------------------

ScalePage::ScalePage(TextDict text, std::vector<PageSegment> segments, Rect rect)
    : _text(std::move(text)), _segments(std::move(segments)), _rect(rect) {}

// Keeps only the address of the page, so the page must outlive this snapshot. The rect stays unset
// here, and rect() then asks the page.
ScalePage::ScalePage(const PageAccess& page, TextDict text, std::vector<PageSegment> segments)
    : _page(&page), _text(std::move(text)), _segments(std::move(segments)) {}

// Read from the page on the first call and kept, so later calls return the same object. A snapshot
// built without a page already holds its text and never reaches the null page pointer.
const TextDict& ScalePage::text() const {
    if (!_text) _text = _page->get_text_dict(pdf_backend::TextKind::dict);
    return *_text;
}

// Unlike text(), the result is not kept, so each call reads the page again. Without a page, or
// when the read throws, the caller gets the visible text instead of an error.
TextDict ScalePage::hidden_text() const {
    if (!_page) return text();
    try {
        return _page->get_text_dict(pdf_backend::TextKind::dict_all);
    } catch (const std::exception& e) {
        log_line("pdf_scale", std::string("the hidden text could not be read, the visible text is read: ") + e.what());
        return text();
    }
}

const std::vector<PageSegment>& ScalePage::segments() const {
    if (!_segments) _segments = page_segments(_page->get_drawings());
    return *_segments;
}

Rect ScalePage::rect() const { return _rect ? *_rect : _page->rect(); }

pdf_backend::Matrix ScalePage::rotation() const { return _page ? _page->rotation_matrix() : pdf_backend::Matrix{}; }

// Flattens the drawings into straight segments in drawing order: a line gives one, a rectangle or
// quad its four edges, a curve none.
std::vector<PageSegment> page_segments(const std::vector<pdf_backend::Drawing>& drawings) {
    std::vector<PageSegment> out;
    using Kind = pdf_backend::PathItem::Kind;
    // The item count is only a starting size for the reserve, since a rectangle or quad adds four
    // segments.
    std::size_t items = 0;
    for (const pdf_backend::Drawing& d : drawings) items += d.items.size();
    out.reserve(items);
    for (const pdf_backend::Drawing& d : drawings)
        for (const pdf_backend::PathItem& item : d.items) {
            const auto& p = item.p;
            switch (item.kind) {
            case Kind::line:
                out.push_back({p[0].x, p[0].y, p[1].x, p[1].y});
                break;
            case Kind::rect:
                out.push_back({p[0].x, p[0].y, p[1].x, p[0].y});
                out.push_back({p[1].x, p[0].y, p[1].x, p[1].y});
                out.push_back({p[1].x, p[1].y, p[0].x, p[1].y});
                out.push_back({p[0].x, p[1].y, p[0].x, p[0].y});
                break;
            // The points come row by row, so the outline is walked 0, 1, 3, 2; taking them in
            // index order would draw the diagonals.
            case Kind::quad: // ul, ur, ll, lr
                out.push_back({p[0].x, p[0].y, p[1].x, p[1].y});
                out.push_back({p[1].x, p[1].y, p[3].x, p[3].y});
                out.push_back({p[3].x, p[3].y, p[2].x, p[2].y});
                out.push_back({p[2].x, p[2].y, p[0].x, p[0].y});
                break;
            case Kind::curve:
                break;
            }
        }
    return out;
}

// ---- Residual check ------------------------------------------------------

namespace {

// The error is a percentage of the written value: a label of 5000 over a paper length of 49 at
// scale 100 gives |5000 - 4900| / 5000, or 2 %. The value must not be zero.
std::vector<double> residuals_at(const std::vector<PickedPair>& set, double s) {
    std::vector<double> out;
    for (const auto& p : set) out.push_back(std::abs(p.value - s * p.paper_len) / p.value * 100.0);
    return out;
}

double max_of(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

// Keeps every candidate whose scale lies within the relative tolerance, so one label can stay in
// the list several times.
std::vector<DimPairCandidate> within(const std::vector<DimPairCandidate>& all, double ref, double tol) {
    std::vector<DimPairCandidate> out;
    for (const auto& c : all)
        if (std::abs(c.scale - ref) / ref <= tol) out.push_back(c);
    return out;
}

// Least-squares slope of a line through the origin, sum(value * length) / sum(length²), so long
// dimensions weigh more than short ones. Lengths 10 and 20 with values 1000 and 2020 give 50400 /
// 500 = 100.8. None when the lengths are all practically zero.
std::optional<double> lsq(const std::vector<PickedPair>& set) {
    double vl = 0, ll = 0;
    for (const auto& p : set) vl += p.value * p.paper_len, ll += p.paper_len * p.paper_len;
    if (ll <= 1e-12) return std::nullopt;
    return vl / ll;
}

} // namespace

// Tests the given scale first and searches for another only if that fails. None means there was
// too little to judge; otherwise the verdict is "ok", "insufficient", "rescue" with a value in
// scale_new, or "fail".
std::optional<DimResidualCheck> dim_residual_check(const ScalePage& page, double scale, int min_fine) {
    // Written as a negation so that NaN is turned away along with zero and negative scales.
    if (!(scale > 0)) return std::nullopt;
    const std::vector<DimLabel> labels = collect_dim_texts_ex(page.text(), 500, 100000);
    if (labels.size() < 3) return std::nullopt;
    const std::vector<DimPairCandidate> cands = dim_pair_candidates(labels, page.segments());
    // Labels are counted rather than candidates, because one label may be paired with several
    // segments.
    std::set<int> paired;
    for (const auto& c : cands) paired.insert(c.label);
    if (paired.size() < 3) return std::nullopt;

    DimResidualCheck r;
    r.n_pairs = static_cast<int>(paired.size());
    r.scale = scale;
    std::vector<PickedPair> wide = pick_per_text(cands, scale, DIM_CHECK_WIDE_TOL);
    r.n_wide = static_cast<int>(wide.size());
    double reference = scale;
    int need_fine = 3;
    if (wide.size() >= 3) {
        const std::vector<double> res = residuals_at(wide, scale);
        r.residual_med_pct = round_to(median(res), 3);
        r.residual_max_pct = round_to(max_of(res), 3);
        // The median decides, so a few wrongly paired labels cannot sink a good scale; the maximum
        // is only reported.
        if (*r.residual_med_pct <= DIM_CHECK_OK_MED_PCT) {
            r.verdict = "ok";
            return r;
        }
    } else {
        // Fewer than three labels come near the given scale, so the most common candidate scale
        // becomes the reference. Having dropped the given scale, this path asks for at least
        // min_fine labels, and never fewer than three.
        reference = mode_scale(cands, DIM_MODE_TOL);
        wide = pick_per_text(cands, reference, DIM_CHECK_WIDE_TOL);
        r.n_wide = static_cast<int>(wide.size());
        need_fine = std::max(3, min_fine);
        if (r.n_wide < need_fine) {
            r.verdict = "insufficient";
            return r;
        }
        // Still measured against the given scale, not the new reference, to show how far off it
        // is: labels that agree on 100 leave about 50 % when 50 was given.
        r.residual_med_pct = round_to(median(residuals_at(wide, scale)), 3);
        r.residual_max_pct = r.residual_med_pct;
        r.from_consensus = true;
    }

    const std::vector<DimPairCandidate> wide_pairs = within(cands, reference, DIM_CHECK_WIDE_TOL);
    if (wide_pairs.size() < 3) {
        r.verdict = "fail";
        return r;
    }
    // Refinement starts at the mode, fits the labels close to it, picks again around the fit and
    // fits once more. With fewer than three close labels the mode stands as it is.
    const double s1 = mode_scale(wide_pairs, DIM_MODE_TOL);
    std::vector<PickedPair> fine = pick_per_text(wide_pairs, s1, DIM_CHECK_FINE_TOL);
    double s2 = s1;
    if (fine.size() >= 3) {
        if (const auto fit = lsq(fine)) {
            s2 = *fit;
            fine = pick_per_text(wide_pairs, s2, DIM_CHECK_FINE_TOL);
            if (fine.size() >= 3)
                if (const auto again = lsq(fine)) s2 = *again;
        }
    }
    // The last fit may have moved s2, so the set is picked again to make the counts and residuals
    // below belong to the final value.
    fine = pick_per_text(wide_pairs, s2, DIM_CHECK_FINE_TOL);
    // A label with any candidate near s2 counts as explained, and none of its other candidates may
    // feed the rival group below.
    std::set<int> fine_labels;
    for (const auto& c : wide_pairs)
        if (std::abs(c.scale - s2) / s2 <= DIM_CHECK_FINE_TOL) fine_labels.insert(c.label);
    std::vector<DimPairCandidate> others;
    std::set<int> other_labels;
    for (const auto& c : cands)
        if (!fine_labels.count(c.label)) {
            others.push_back(c);
            other_labels.insert(c.label);
        }
    bool contested = false;
    if (other_labels.size() >= 3) {
        const double alt = mode_scale(others, DIM_MODE_TOL);
        const std::vector<PickedPair> group = pick_per_text(others, alt, DIM_CHECK_FINE_TOL);
        r.n_alt = static_cast<int>(group.size());
        r.scale_alt = round_to(alt, 3);
        // A rival scale with at least half as many labels makes the result ambiguous: against 10
        // fine labels, 5 contest it and 4 do not.
        contested = 2 * group.size() >= fine.size();
    }
    const int n_fine = static_cast<int>(fine.size());
    r.n_fine = n_fine;
    // The fine group must also make up at least half of the wide one: of 9 wide labels, 5 pass and
    // 4 do not. Doubling keeps the test in whole numbers.
    if (n_fine >= need_fine && 2 * n_fine >= r.n_wide && !contested) {
        r.verdict = "rescue";
        r.scale_new = round_to(s2, 4);
        const std::vector<double> res = residuals_at(fine, s2);
        r.residual_med_new_pct = round_to(median(res), 3);
        r.residual_max_new_pct = round_to(max_of(res), 3);
    } else {
        r.verdict = "fail";
    }
    return r;
}

// ---- Grid pitch ----------------------------------------------------------

double building_size_plausibility(double scale, double page_width_mm, double page_height_mm) {
    // The longer sheet side in real metres: 841 mm at 1:100 is 84.1 m and scores about 0.99. The
    // score is zero up to 2 m and from 1000 m, and full from 30 to 80 m. The pieces meet at their
    // ends except at 5 m, where it jumps from 0.3 to 0.6.
    const double l = std::max(page_width_mm, page_height_mm) * scale / 1000.0;
    if (l <= 2 || l >= 1000) return 0.0;
    if (l < 5) return 0.3 * (l - 2) / 3;
    if (l < 30) return 0.6 + 0.4 * (l - 5) / 25;
    if (l <= 80) return 1.0;
    if (l <= 200) return 1.0 - 0.3 * (l - 80) / 120;
    if (l <= 500) return 0.7 - 0.5 * (l - 200) / 300;
    return 0.2 - 0.2 * (l - 500) / 500;
}

// Gaps between neighbouring parallel lines are matched to standard pitches, each match votes for a
// standard scale, and the votes are weighted by how plausible the resulting building size is. None
// when no scale gets a vote with a plausible size.
std::optional<double> detect_scale_from_grid_pitch(const ScalePage& page, double min_line_length_pt,
                                                   int min_cluster_count, double pitch_quantize_pt,
                                                   double pitch_tolerance_pct) {
    const Rect r = page.rect();
    const double w_mm = r.width() * PT_TO_MM, h_mm = r.height() * PT_TO_MM;
    std::vector<double> hs, vs;
    for (const PageSegment& s : page.segments()) {
        const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
        if (std::hypot(dx, dy) < min_line_length_pt) continue;
        // Less than one point of drift counts as level or upright. Level lines are kept by their y
        // and upright ones by their x, so sorting each list puts neighbours side by side.
        if (std::abs(dy) < 1.0)
            hs.push_back((s.y1 + s.y2) / 2);
        else if (std::abs(dx) < 1.0)
            vs.push_back((s.x1 + s.x2) / 2);
    }
    // Both directions add to the same votes, so a scale backed by both axes gains on one seen in a
    // single axis.
    std::map<double, int> votes;
    for (std::vector<double>* list : {&hs, &vs}) {
        if (static_cast<int>(list->size()) < min_cluster_count) continue;
        std::sort(list->begin(), list->end());
        std::vector<std::pair<double, int>> pitches; // in the order met
        for (std::size_t i = 1; i < list->size(); ++i) {
            const double d = (*list)[i] - (*list)[i - 1];
            // Drops the tiny gaps left by doubled or overlapping lines, which would otherwise
            // crowd out the grid spacing.
            if (d < 5.0) continue;
            // Rounding to a multiple of the step lets nearly equal gaps compare equal below: with
            // a step of 0.5, both 28.3 and 28.4 become 28.5.
            const double q = pitch_quantize_pt * round_half_even(d / pitch_quantize_pt);
            auto it = std::find_if(pitches.begin(), pitches.end(), [&](const auto& p) { return p.first == q; });
            if (it == pitches.end())
                pitches.emplace_back(q, 1);
            else
                ++it->second;
        }
        // The sort is stable, so among equally frequent pitches the one met first survives the cut
        // to three.
        std::stable_sort(pitches.begin(), pitches.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        if (pitches.size() > 3) pitches.resize(3);
        for (const auto& [pitch, count] : pitches) {
            const double paper_mm = pitch * PT_TO_MM;
            if (count < min_cluster_count || paper_mm < 0.5) continue;
            for (double standard : STANDARD_PITCHES_MM) {
                // A real pitch of 1000 mm drawn 10 mm apart gives 100. The same paper pitch is
                // tried against each standard pitch and may vote for several scales.
                const double raw = standard / paper_mm;
                double nearest = STANDARD_SCALES[0];
                for (double s : STANDARD_SCALES)
                    if (std::abs(s - raw) < std::abs(nearest - raw)) nearest = s;
                if (std::abs(nearest - raw) / raw < pitch_tolerance_pct) votes[nearest] += count;
            }
        }
    }
    std::optional<double> best;
    double best_score = 0;
    for (const auto& [scale, n] : votes) { // ascending: the smaller wins equal scores
        const double p = building_size_plausibility(scale, w_mm, h_mm);
        // A scale with an impossible building size is dropped however many votes it has.
        if (p <= 0) continue;
        const double score = n * p;
        if (!best || score > best_score) {
            best = scale;
            best_score = score;
        }
    }
    return best;
}

} // namespace pelmio::pdf_scale
