// The fixed run of one vector conversion, stage by stage: each stage
// reports its message and percentage first, and a true answer stops the run
// on the spot without writing anything.
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "core/base/job_context.h"
#include "core/base/log.h"
#include "core/base/user_error.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/io/encode_rules.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/pdf_layers/pdf_layers.h"
#include "modules/pdf/shape_check/shape_check.h"

namespace pelmio::pdf_vectorizer {
namespace {

using pdf_backend::Drawing;
using pdf_backend::PathItem;
using Kind = PathItem::Kind;

// Packed as 0xRRGGBB: red 255, green 140, blue 0 give 0xFF8C00, an orange. It is the colour of the
// layer that holds the assumed boundary lines across openings.
constexpr int BRIDGE_RGB = (255 << 16) | (140 << 8) | 0;
/// Warnings of the inconsistent dimension list that are shown, at most.
constexpr std::size_t INCONSISTENT_SHOWN = 20;

// A rectangle kept whole, its corners in world coordinates and in order round the outline. It goes
// neither through the end-point snap nor through the gap merge, and the closed polyline written in
// stage 7 relies on that corner order.
struct RectRecord {
    std::array<Point, 4> corners;
    std::string layer;
    int color = 0;
    std::optional<AttrTriple> attrs;
};

// A path recognised as one circle or arc, in world units. Like the rectangles it bypasses the snap
// and the gap merge, which work on straight lines only.
struct CurveRecord {
    CircleOrArc shape;
    std::string layer;
    int color = 0;
    std::optional<AttrTriple> attrs;
};

std::string fixed(double value, int decimals) {
    // snprintf cuts a number longer than 63 characters short instead of running past the buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

/// A statistic's number as the messages quote it; "?" when it is missing.
std::string quoted(const nlohmann::json& value) {
    // A JSON null, such as the recall of a check that gave no grade, is neither number nor string
    // and so falls through to "?".
    if (value.is_number()) return value.dump();
    if (value.is_string()) return value.get<std::string>();
    return "?";
}

std::string quoted(const std::optional<double>& value) {
    return value ? pdf_scale::shortest(*value) : std::string("?");
}

std::string kind_and_message(const std::exception& e) { return std::string(error_kind_name(e)) + ": " + e.what(); }

template <class T>
void put(nlohmann::json& j, const char* key, const std::optional<T>& value) {
    // An empty optional leaves its key out altogether, so the statistics hold no null for a value
    // that was never worked out.
    if (value) j[key] = *value;
}

nlohmann::json calibration_json(const pdf_scale::DimCalibration& c) {
    nlohmann::json j = {{"scale", c.scale},
                        {"grade", c.grade},
                        {"pairs", c.pairs},
                        {"residual_med_pct", c.residual_med_pct},
                        {"residual_max_pct", c.residual_max_pct},
                        {"distinct_values", c.distinct_values},
                        {"scale_lsq", c.scale_lsq}};
    put(j, "near_std", c.near_std);
    put(j, "snapped_from", c.snapped_from);
    put(j, "residual_med_pct_lsq", c.residual_med_pct_lsq);
    put(j, "residual_max_pct_lsq", c.residual_max_pct_lsq);
    return j;
}

nlohmann::json residual_json(const pdf_scale::DimResidualCheck& c) {
    nlohmann::json j = {{"verdict", c.verdict},
                        {"n_pairs", c.n_pairs},
                        {"n_wide", c.n_wide},
                        {"scale", c.scale},
                        {"from_consensus", c.from_consensus}};
    put(j, "residual_med_pct", c.residual_med_pct);
    put(j, "residual_max_pct", c.residual_max_pct);
    put(j, "n_alt", c.n_alt);
    put(j, "scale_alt", c.scale_alt);
    put(j, "n_fine", c.n_fine);
    put(j, "scale_new", c.scale_new);
    put(j, "residual_med_new_pct", c.residual_med_new_pct);
    put(j, "residual_max_new_pct", c.residual_max_new_pct);
    return j;
}

/// The keys the scale decision files in the statistics.
nlohmann::json scale_stats(const pdf_scale::ScaleDecision& d) {
    // Starts as an object, not null, so that a decision with nothing to report still gives {} and
    // the later stages can add to it. The flags are filed only when true: a missing key means no.
    nlohmann::json j = nlohmann::json::object();
    if (d.dim_calib) j["dim_calib"] = calibration_json(*d.dim_calib);
    if (d.dim_exact_fit_applied) j["dim_exact_fit_applied"] = true;
    if (d.ocr_scale_deferred) j["ocr_scale_deferred"] = true;
    if (d.dim_residual_check) j["dim_residual_check"] = residual_json(*d.dim_residual_check);
    put(j, "dim_residual_rescued_from", d.dim_residual_rescued_from);
    if (!d.written_scales.empty()) j["written_scales"] = pdf_scale::written_scale_notes(d);
    if (d.unreadable_chars > 0) j["unreadable_page_chars"] = d.unreadable_chars;
    return j;
}

/// The dash pattern as a key of the gap merge: dashes of different patterns never join.
std::string dash_key(const LineRecord& r) {
    // Lines without attributes and solid lines both get the empty key, so they may join each
    // other. The comma after each number keeps the pattern {1, 23} apart from {12, 3}.
    if (!r.attrs || !r.attrs->dashes) return {};
    std::string key;
    for (double v : *r.attrs->dashes) key += pdf_scale::shortest(v) + ",";
    return key;
}

// Compared axis by axis in world units. It catches points that differ by rounding alone, both when
// a line is added and again after the snap.
bool coincide(const Point& a, const Point& b) { return std::abs(a.x - b.x) <= 1e-9 && std::abs(a.y - b.y) <= 1e-9; }

/// Sorts one page's paths into the four buffers of world geometry.
class PathSorter {
public:
    // `to_world` is kept by reference, so it must outlive the sorter. `min_len` and `chord_tol`
    // are in world units, already multiplied by the drawing scale; a `min_len` of 0 turns the
    // length filter off.
    PathSorter(const ToWorld& to_world, double min_len, double chord_tol, const std::vector<Drawing>& drawings,
               std::uint64_t max_lines)
        : _to_world(to_world), _min_len(min_len), _chord_tol(chord_tol), _max_lines(max_lines) {
        // a line record is large: growing the buffer piece by piece cost more than the sorting
        std::size_t items = 0;
        for (const Drawing& d : drawings) items += d.items.size();
        // A quarter more than the item count leaves room for quads and flattened curves, which
        // give several lines each: 1,000 items reserve 1,250 records. It is only a first guess, as
        // the vector still grows past it; the limit is held in add_line.
        lines.reserve(items + items / 4);
    }

    std::vector<LineRecord> lines;
    std::vector<RectRecord> rects;
    std::vector<CurveRecord> curves;
    int quad_items = 0;

    /// The straight and curved items of one record; rectangles whole.
    void add_items(const Drawing& d, const std::string& layer, int color, const std::optional<AttrTriple>& attrs) {
        for (const PathItem& item : d.items) {
            const auto& p = item.p;
            switch (item.kind) {
            case Kind::line:
                add_line(_to_world(p[0]), _to_world(p[1]), layer, color, attrs);
                break;
            case Kind::curve: {
                // The control points are taken to world coordinates before flattening, which is
                // why the chord tolerance has to be a world length too. The buffer is cleared, not
                // remade, so its memory serves the next curve.
                _flat.clear();
                flatten_cubic_bezier(_to_world(p[0]), _to_world(p[1]), _to_world(p[2]), _to_world(p[3]), _chord_tol,
                                     _flat);
                // Joins neighbouring points, so n points give n - 1 lines; starting at 1 also
                // makes an empty or single-point result add nothing.
                for (std::size_t i = 1; i < _flat.size(); ++i) add_line(_flat[i - 1], _flat[i], layer, color, attrs);
                break;
            }
            case Kind::rect: {
                // Each corner is transformed on its own, so a turned page still gets the right
                // outline; two opposite corners would not be enough.
                const pdf_backend::Rect r = item.rect();
                rects.push_back({{_to_world(r.x0, r.y0), _to_world(r.x1, r.y0), _to_world(r.x1, r.y1),
                                  _to_world(r.x0, r.y1)},
                                 layer,
                                 color,
                                 attrs});
                break;
            }
            case Kind::quad: {
                ++quad_items;
                const pdf_backend::Quad q = item.quad();
                // The corners go round the quad (upper left, upper right, lower right, lower
                // left), and the modulo closes it: i = 3 joins corner 3 back to corner 0. A quad
                // collapsed to a line or point loses its zero-length sides in add_line.
                const Point c[4] = {_to_world(q.ul), _to_world(q.ur), _to_world(q.lr), _to_world(q.ll)};
                for (int i = 0; i < 4; ++i) add_line(c[i], c[(i + 1) % 4], layer, color, attrs);
                break;
            }
            }
        }
    }

    /// A record made only of curves as one circle or arc; false when it is neither.
    bool add_curve_shape(const Drawing& d, const std::string& layer, int color,
                         const std::optional<AttrTriple>& attrs) {
        // Nothing is added to `curves` before the whole record has passed, so after a false the
        // caller can hand the same record to add_items without drawing it twice. One straight item
        // is enough to give up.
        _controls.clear();
        for (const PathItem& item : d.items) {
            if (item.kind != Kind::curve) return false;
            _controls.push_back(item.p);
        }
        const std::optional<CircleOrArc> shape = curves_as_circle_or_arc(_controls, _to_world);
        if (!shape) return false;
        curves.push_back({*shape, layer, color, attrs});
        return true;
    }

private:
    void add_line(const Point& a, const Point& b, const std::string& layer, int color,
                  const std::optional<AttrTriple>& attrs) {
        // Zero-length lines go even when the noise filter is off. Both tests come before the
        // budget, so dropped lines do not use it up.
        if (coincide(a, b)) return;
        if (_min_len > 0 && std::hypot(b.x - a.x, b.y - a.y) < _min_len) return;
        // a curve flattens into as many as 4096 lines: the budget is held line by line
        if (lines.size() >= _max_lines)
            throw pdf_backend::BudgetExceeded(
                pdf_backend::too_large("曲線を分割した後の線分の数", pdf_backend::grouped(_max_lines) + " 本超",
                                       pdf_backend::grouped(_max_lines) + " 本"));
        lines.push_back({{a, b}, layer, color, attrs});
    }

    const ToWorld& _to_world;
    double _min_len;
    double _chord_tol;
    std::uint64_t _max_lines;
    // Scratch buffers of add_items and add_curve_shape, members only so that their memory is
    // reused from path to path; nothing in them carries over between calls.
    std::vector<Point> _flat;
    std::vector<std::array<PagePoint, 4>> _controls;
};

/// Puts a written entity on its layer in its true colour, through the typed
/// attributes: a page of many lines looks no attribute up by name.
dxf::EntityPtr colour(dxf::EntityPtr e, const std::string& layer, int color) {
    // Returns the entity it was given, so the call can sit between the factory and `keep`. The
    // true colour set here is read back by the attribute take-over, which picks each new layer's
    // colour from its entities.
    e->set_layer(layer);
    e->attribs().set_int(dxf::ATTR_TRUE_COLOR, color);
    return e;
}

dxf::Vec3 v3(const Point& p) { return {p.x, p.y, 0.0}; }

/// The line layers of one conversion by colour and width, each named and
/// made once: a page repeats a handful of them over thousands of paths.
class LayerNames {
public:
    // The layer is ensured only when a colour and width first turn up, so one object must serve a
    // single document and LayerCache. The returned reference stays good while more names are
    // added, because an unordered_map does not move its elements when it grows.
    const std::string& of(int color, double width_pt, LayerCache& layers) {
        // This must round exactly as line_layer_name does, or two widths with one key could need
        // two names. Paper widths of 0.346 mm and 0.354 mm both give 35 and share a layer.
        const auto hundredths = static_cast<std::int64_t>(std::nearbyint(width_pt * PT_TO_MM * 100.0));
        // A 24-bit colour shifted by 40 fills bits 40 to 63, and the width in hundredths of a
        // millimetre stays far below 2^40, so the two parts do not overlap and different pairs get
        // different keys.
        const std::uint64_t key = (static_cast<std::uint64_t>(color) << 40) ^ static_cast<std::uint64_t>(hundredths);
        auto [it, added] = _names.try_emplace(key);
        if (added) {
            it->second = line_layer_name(color, width_pt);
            layers.ensure(it->second, color);
        }
        return it->second;
    }

private:
    std::unordered_map<std::uint64_t, std::string> _names;
};

/// Writes the drawing through a temporary file in code page 932, the code
/// page its text was made to fit; a character it still lacks is escaped.
SaveResult save_drawing(dxf::Document& doc, const std::string& path) {
    dxf::WriteOptions options;
    // Must agree with the encoding and $DWGCODEPAGE set on the document in stage 3; otherwise the
    // header would announce another code page than the bytes are written in.
    options.encoding = "cp932";
    options.rule = dxf::EncodeRule(dxf::dxf_uesc_upper);
    SaveResult saved = save_converted_dxf(path, [&](const std::string& temp) {
        // Binary mode keeps Windows from translating line ends, and u8path reads the name as UTF-8
        // whatever the system's code page.
        std::ofstream out(std::filesystem::u8path(temp), std::ios::binary | std::ios::trunc);
        if (!out) throw UserError("書き込み用のファイルを開けませんでした: " + temp);
        dxf::write(doc, out, options);
        // Output is buffered, so a full disk may show only when the last bytes go out. Flushing
        // before the test turns that into an exception here; the stream's destructor would swallow
        // it.
        out.flush();
        if (!out) throw UserError("ファイルに書き込めませんでした: " + temp);
    });
    // Set only once the save has succeeded, as an exception leaves before this line, and to the
    // final path rather than the temporary one.
    doc.set_filename(std::filesystem::u8path(path));
    return saved;
}

} // namespace

std::string line_layer_name(int color, double width_pt) {
    const long long hundredths = static_cast<long long>(std::nearbyint(width_pt * PT_TO_MM * 100.0));
    return pdf_layers::line_layer_name(static_cast<std::uint32_t>(color), hundredths);
}

double paper_width_pt(const Drawing& path) {
    // Written as a negation so that NaN takes this way out as well as zero and negative widths.
    // Such a stroke counts as 0.1 pt wide, which then decides its layer name and lineweight.
    if (!(path.width > 0)) return 0.1;
    // A scale that is not positive counts as 1. A width of 2 drawn under a scale of 0.5 gives 1 pt
    // on paper.
    const double scale = path.width_scale > 0 ? path.width_scale : 1.0;
    return path.width * scale;
}

namespace {

// Runs the stages in order on one page. Expected failures come back in `r.error`; a spent budget
// or a stopped job leaves as an exception for PdfVectorizer::convert to turn into a result. The
// output is touched only in stage 13, so any earlier exit writes no drawing.
ConversionResult convert_page(const std::string& pdf_path, const std::string& out_dxf_path, const ConvertOptions& opt,
                              const ConversionStages& stages, const pdf_backend::PageJob& page_job) {
    const auto started = std::chrono::steady_clock::now();
    ConversionResult r;
    r.out_path = out_dxf_path;
    // There are two ways to stop: a true answer from the progress callback makes this return true,
    // and the caller must then return stopped(); the job's own checkpoint instead ends the run by
    // throwing.
    const auto report = [&](const char* message, int percent) {
        if (opt.progress_callback && opt.progress_callback(message, percent)) return true;
        page_job.checkpoint();
        return false;
    };
    // Works on the result as it stands, so the scale, warnings and stage statistics gathered up to
    // the stop are returned with it.
    const auto stopped = [&r]() -> ConversionResult {
        r.success = false;
        r.cancelled = true;
        r.error = "cancelled";
        return r;
    };

    // 1. open
    if (report(MSG_OPEN, 5)) return stopped();
    // An optional, so that the document can be opened inside the try block and still live on
    // through the later stages.
    std::optional<pdf_backend::PdfDocument> pdf;
    try {
        pdf.emplace(pdf_backend::open(pdf_path));
    } catch (const std::exception& e) {
        r.error = std::string("PDF を開けませんでした: ") + e.what();
        return r;
    }
    const int pages = pdf->page_count();
    // The index counts from 0. In a document without pages even index 0 is refused, since 0 >= 0.
    if (opt.page_index < 0 || opt.page_index >= pages) {
        r.error = "ページ番号が範囲外です (0〜" + std::to_string(pages - 1) + ")";
        return r;
    }
    const pdf_backend::PdfPage page = pdf->load_page(opt.page_index);
    const pdf_backend::Rect box = page.rect();
    const double page_w = box.width(), page_h = box.height();
    // the self-check's picture of the page is drawn on another thread while
    // the stages before it run: on a large sheet it is most of the check
    // The paths are read once here and shared with every later stage.
    const std::shared_ptr<const std::vector<Drawing>> kept_drawings = page.shared_drawings();
    // Only a reference: it stays valid because `kept_drawings` holds a share of the vector until
    // the function ends.
    const std::vector<Drawing>& drawings = *kept_drawings;
    const bool shape_check = opt.shape_check && stages.shape->enabled();
    // The cost is estimated before `begin`, so a page over the limit never starts its picture.
    // Stage 10 uses the same answer to report the check as not done.
    const bool shape_too_costly =
        shape_check && shape_check::ink_rows(drawings, shape_check::resolution_for(page_w, page_h).px_per_pt) >
                           shape_check::SHAPE_MAX_INK_ROWS;
    // No model space exists and no scale is known yet, hence the null pointer and the 1.0; the
    // real ones follow with check_shape in stage 10.
    if (shape_check && !shape_too_costly) stages.shape->begin({&page, nullptr, 1.0, page_w, page_h, std::nullopt});

    // 2. scale
    if (report(MSG_SCALE, 10)) return stopped();
    // Holds the page's text and segments beyond this stage: the text stage and the dimension snap
    // read the same object instead of extracting them again.
    const pdf_scale::ScalePage scale_page(page, page.get_text_dict(pdf_backend::TextKind::dict),
                                          pdf_scale::page_segments(drawings));
    pdf_scale::ScaleRequest request;
    request.calibration = opt.calibration;
    request.scale_override = opt.scale_override;
    request.enable_ocr = opt.enable_ocr;
    request.defer_ocr_scale = opt.defer_ocr_scale;
    request.dim_exact_fit = opt.dim_exact_fit;
    // The progress callback has to cancel the very job it is passed to, which has no address to
    // capture before it is declared. The pointer fills that gap and must be set before
    // decide_scale can report progress. A true answer becomes a cancel, seen below as
    // `decision.cancelled`.
    JobContext* job_ref = nullptr;
    JobContext job(
        [&](double fraction, const std::string& message) {
            if (opt.progress_callback && opt.progress_callback(message, static_cast<int>(std::lround(fraction * 100))))
                job_ref->cancel();
        },
        {});
    job_ref = &job;
    pdf_scale::ScaleDecision decision;
    try {
        decision = pdf_scale::decide_scale(scale_page, request, &job, stages.scale);
    } catch (const UserError& e) {
        r.error = e.what();
        return r;
    }
    if (decision.cancelled) return stopped();
    const double scale = decision.scale_factor;
    r.scale_factor = scale;
    r.scale_source = decision.scale_source;
    r.scale_confidence = decision.scale_confidence;
    r.warnings.insert(r.warnings.end(), decision.warnings.begin(), decision.warnings.end());
    // Two sets of statistics grow side by side: `stats` is the result's own and is returned even
    // on an early exit, while `base_stats` takes the scale decision and the dimension snap and
    // joins it only in stage 14.
    nlohmann::json& stats = r.stats;
    nlohmann::json base_stats = scale_stats(decision);

    // 3. prepare
    if (report(MSG_PREPARE, 15)) return stopped();
    std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    doc->set_encoding("cp932");
    doc->header().set("$DWGCODEPAGE", std::string("ANSI_932"));
    // In DXF, $INSUNITS 4 means millimetres, the unit `to_world` produces once the scale is
    // applied.
    doc->header().set("$INSUNITS", std::int64_t{4});
    pdf_scale::write_scale_records(doc->header(), decision);
    dxf::BlockLayout& msp = doc->modelspace();
    // The sorter, the fills, the text and the dimension snap all use this one object by address or
    // reference, so it has to stay in place until they are done.
    const ToWorld to_world{page.rotation_matrix(), page_h, scale};
    LayerCache layers(*doc);

    // 4. read and sort the paths
    if (report(MSG_PATHS, 20)) return stopped();
    const pdf_layers::InheritFlags flags{opt.use_pdf_layers, opt.keep_dashes, opt.keep_lineweights};
    // Turns a length in paper points into world millimetres: 0.5 pt at 1:100 is about 0.176 mm on
    // paper, so lines under about 17.6 mm are dropped. Without the filter it is 0, which switches
    // the test off.
    const double min_len =
        opt.noise_filter ? opt.noise_min_pt.value_or(MIN_LINE_LENGTH_PT) * PT_TO_MM * scale : 0.0;
    PathSorter sorter(to_world, min_len, CHORD_TOL_MM_PAPER * scale, drawings, opt.budgets.lines);
    LayerNames layer_names;
    int fill_paths_skipped = 0, fill_hatches = 0, fill_white = 0;
    std::vector<LayeredHatch> hatches;
    std::size_t sorted = 0;
    for (const Drawing& d : drawings) {
        // The mask lets a checkpoint through once every 4,096 paths, so a stop is noticed on a
        // huge page without paying for the call on each path.
        if ((++sorted & 4095u) == 0) page_job.checkpoint();
        if (d.items.empty()) continue;
        // A path counts as filled only when it also has a fill colour. Type "fs" is filled and
        // stroked, so its outline may still be needed after the fill has been dealt with.
        const bool filled = (d.type == "f" || d.type == "fs") && d.fill;
        if (filled && opt.fill_hatch) {
            FillRequest fill{&d, *d.fill, doc.get(), &layers, &to_world, scale, opt.use_pdf_layers};
            FillOutcome out = stages.attributes->emit_fill_hatch(fill);
            fill_hatches += out.hatches;
            if (out.white_skipped) ++fill_white;
            for (LayeredHatch& h : out.layered) hatches.push_back(std::move(h));
            // A pure fill is finished with its hatch; an "fs" path goes on and has its outline
            // drawn as lines too.
            if (d.type == "f") continue;
        } else if (filled && !opt.extract_area_fills) {
            // Counts the dropped fill even when the outline stays. A grey fill with a black
            // outline goes on to the lines, while a black fill with a black outline, or with no
            // stroke colour, ends here.
            ++fill_paths_skipped;
            // the fill goes, but an outline drawn in another colour is a line of the drawing
            // (a grey wall outlined in black would otherwise vanish)
            if (d.type == "f" || !d.color || color_rgb_to_int(d.color) == color_rgb_to_int(d.fill)) continue;
        }
        const int color = color_rgb_to_int(d.color ? d.color : d.fill);
        const double width_pt = paper_width_pt(d);
        const std::string& layer = layer_names.of(color, width_pt, layers);
        // Stays empty when no PDF attribute is to be kept. `keep` then records no geometry, and
        // stage 12 is passed over on the same flags.
        std::optional<AttrTriple> attrs;
        if (flags.any()) {
            attrs.emplace();
            if (opt.use_pdf_layers && d.ocg && !d.ocg->empty()) attrs->pdf_layer = *d.ocg;
            // Only a stroke has a dash pattern, so a path that merely takes its colour from the
            // fill gets none.
            if (opt.keep_dashes && d.color) attrs->dashes = pdf_layers::normalize_dashes(d.dashes);
            if (opt.keep_lineweights) attrs->width_mm = width_pt * PT_TO_MM;
        }
        // A path that is not a single circle or arc falls through and is broken into lines and
        // rectangles instead.
        if (opt.reconstruct_arcs && sorter.add_curve_shape(d, layer, color, attrs)) continue;
        sorter.add_items(d, layer, color, attrs);
    }
    std::vector<LineRecord>& lines = sorter.lines;
    stats["pdf_paths"] = drawings.size();
    stats["line_raw"] = lines.size();
    stats["fill_paths_skipped"] = fill_paths_skipped;
    stats["fill_hatches"] = fill_hatches;
    stats["fill_hatch_white_skipped"] = fill_white;
    stats["quad_items"] = sorter.quad_items;

    // 5. snap end points
    if (report(MSG_SNAP, 40)) return stopped();
    // One factor shrinks the snap and gap tolerances together, depending on the scale and on
    // whether it was established with any confidence. It is recorded only when below 1, to four
    // decimals: 0.123456 is filed as 0.1235.
    const double k = merge_tol_scale(scale, r.scale_confidence != "none");
    if (k < 1) stats["merge_tol_scale"] = std::round(k * 10000.0) / 10000.0;
    stats["endpoints_merged_clusters"] = snap_endpoints_globally(lines, GLOBAL_SNAP_MM_REAL * k);
    // The snap can pull both ends of a short line onto one point. Those lines are removed before
    // the gap merge, which would otherwise get lines without a direction.
    std::erase_if(lines, [](const LineRecord& l) { return coincide(l.line.a, l.line.b); });

    // 6. bridge dash gaps
    if (report(MSG_GAPS, 55)) return stopped();
    // Keeping dashes needs the pattern as a key, so that a joined line has one linetype to take
    // over. Without it, the pattern has no say in what is joined.
    const GapMergeKey key = opt.keep_dashes ? GapMergeKey(dash_key) : GapMergeKey();
    GapMergeResult merged = merge_gap_passes(std::move(lines), GAP_MERGE_MAX_MM * k, GAP_MERGE_ANGLE_TOL_DEG,
                                             GAP_MERGE_SMALL_ABS_MM * k, key, GAP_MERGE_ITERATIONS,
                                             [&page_job] { page_job.checkpoint(); });
    // The records were moved into the merge, so `lines` holds nothing useful until this
    // assignment. As it is a reference to the sorter's buffer, everything after this sees the
    // merged lines.
    lines = std::move(merged.records);
    const int bridged = merged.bridged;
    stats["gap_bridged"] = bridged;
    stats["line_after_merge"] = lines.size();

    // 7. write the entities; hatches were added in stage 4 and lie beneath
    if (report(MSG_ENTITIES, 70)) return stopped();
    std::vector<GeometryItem> geometry;
    // Pairs each entity with the attributes of its path; this list is all that the take-over in
    // stage 12 knows of lines, rectangles, circles and arcs.
    const auto keep = [&](const dxf::EntityPtr& e, const std::optional<AttrTriple>& attrs) {
        if (attrs) geometry.push_back({e, *attrs});
    };
    std::size_t lines_written = 0;
    for (const LineRecord& l : lines) {
        if ((++lines_written & 65535u) == 0) page_job.checkpoint();
        keep(colour(dxf::add_line(msp, v3(l.line.a), v3(l.line.b)), l.layer, l.color), l.attrs);
    }
    for (const RectRecord& rect : sorter.rects) {
        dxf::PointList points;
        for (const Point& c : rect.corners) points.push_back({c.x, c.y});
        // The closing flag draws the fourth side, so the four corners are enough and the first is
        // not repeated.
        keep(colour(dxf::add_lwpolyline(msp, points, "xy", true), rect.layer, rect.color), rect.attrs);
    }
    int circles = 0, arcs = 0;
    for (const CurveRecord& c : sorter.curves) {
        if (c.shape.kind != CircleOrArc::Kind::circle) continue;
        keep(colour(dxf::add_circle(msp, {c.shape.cx, c.shape.cy, 0}, c.shape.r), c.layer, c.color), c.attrs);
        ++circles;
    }
    for (const CurveRecord& c : sorter.curves) {
        if (c.shape.kind != CircleOrArc::Kind::arc) continue;
        keep(colour(dxf::add_arc(msp, {c.shape.cx, c.shape.cy, 0}, c.shape.r, c.shape.start_deg, c.shape.end_deg),
                    c.layer, c.color),
             c.attrs);
        ++arcs;
    }
    stats["line_entities"] = lines.size();
    stats["rect_lwpolyline"] = sorter.rects.size();
    stats["circle_entities"] = circles;
    stats["arc_entities"] = arcs;

    // 8. closed regions
    if (opt.extract_regions) {
        if (report(MSG_REGIONS, 78)) return stopped();
        try {
            RegionRequest region;
            region.lines.reserve(lines.size());
            // Regions are sought among the merged lines and the whole rectangles; circles and arcs
            // are not passed on. The polygons are added to model space without joining `geometry`,
            // so the take-over does not touch them.
            for (const LineRecord& l : lines) region.lines.push_back({l.line.a, l.line.b, l.layer, l.color});
            for (const RectRecord& rect : sorter.rects) region.rects.push_back({rect.corners, rect.layer, rect.color});
            region.scale_factor = scale;
            region.max_segments = REGION_MAX_SEGMENTS;
            region.bridge_openings = opt.region_bridge_openings;
            region.progress_callback = [&](const std::string& message, int percent) {
                return opt.progress_callback && opt.progress_callback(message, percent);
            };
            const RegionOutcome out = stages.regions->close_regions(region);
            if (out.success) {
                stats["region_polygons"] = stages.regions->add_regions_to_modelspace(msp, *doc, out.polygons);
                stats["region_stats"] = out.stats;
                if (opt.region_bridge_openings && !out.bridges.empty()) {
                    layers.ensure(BRIDGE_LAYER, BRIDGE_RGB);
                    // Bridges carry a layer but no colour of their own, so they show in the
                    // layer's orange. They stay out of the line count as well.
                    const dxf::DxfAttribs on_bridge{{"layer", std::string(BRIDGE_LAYER)}};
                    for (const auto& [a, b] : out.bridges) dxf::add_line(msp, v3(a), v3(b), on_bridge);
                    stats["region_bridges"] = out.bridges.size();
                    r.warnings.push_back("開口部ブリッジ: " + std::to_string(out.bridges.size()) +
                                         " 本の仮境界を PELMIO_BRIDGE レイヤに追加 (ドア等の開口を閉鎖。実在の線ではありません)");
                }
            } else {
                r.warnings.push_back("閉領域化スキップ: " + out.error);
                stats["region_polygons"] = 0;
            }
            // Compared with every warning gathered so far, not just this stage's, so a text
            // already shown is not repeated.
            for (const std::string& w : out.warnings)
                if (std::find(r.warnings.begin(), r.warnings.end(), w) == r.warnings.end()) r.warnings.push_back(w);
        } catch (const std::exception& e) {
            r.warnings.push_back(std::string("閉領域化で例外: ") + e.what());
            stats["region_polygons"] = 0;
        }
    }

    // 9. text
    if (report(MSG_TEXT, 80)) return stopped();
    PageTextInput text_input;
    text_input.text = &scale_page.text();
    text_input.rotation = page.rotation_matrix();
    text_input.to_world = [&to_world](double x, double y) {
        const Point p = to_world(x, y);
        return dxf::Vec2{p.x, p.y};
    };
    text_input.scale_factor = scale;
    text_input.text_height_mode = opt.text_height_mode;
    text_input.use_pdf_layers = opt.use_pdf_layers;
    const PageTextOutput texts = write_page_text(*doc, text_input, stats, r.warnings);

    // 10. shape self-check
    if (shape_check) {
        // Runs before the dimension snap, which can move geometry, so the picture of the page is
        // compared with the drawing as it was converted.
        if (report(MSG_SHAPE, 83)) return stopped();
        nlohmann::json shape;
        try {
            if (shape_too_costly) {
                shape = {{"grade", "none"}, {"recall_pct", nullptr}, {"surplus_pct", nullptr}, {"reason", SHAPE_TOO_COSTLY}};
                r.warnings.emplace_back(SHAPE_TOO_COSTLY);
            } else {
                shape = stages.shape->check_shape({&page, &msp, scale, page_w, page_h, opt.shape_debug_png});
            }
        } catch (const std::exception& e) {
            shape = {{"grade", "none"}, {"recall_pct", nullptr}, {"surplus_pct", nullptr}, {"reason", kind_and_message(e)}};
        }
        stats["shape_check"] = shape;
        // Failing to write the record costs only the record: the check's result is already in the
        // statistics, and the drawing is still saved.
        try {
            pdf_scale::put_header_record(doc->header(), "pdf_vectorizer", "PELMIO_SHAPE",
                                         stages.shape->header_value(shape));
        } catch (const std::exception&) {
            log_caught("pdf_vectorizer", "the shape record was left out of the header");
        }
        if (shape.value("grade", "") == "low")
            r.warnings.push_back("形の自己採点: 低 (再現 " + quoted(shape.value("recall_pct", nlohmann::json())) +
                                 "% / 余剰 " + quoted(shape.value("surplus_pct", nlohmann::json())) +
                                 "%) — PDF の見た目と差があります。元 PDF と重ねて確認してください");
    }

    // 11. dimension snap
    if (opt.enable_dim_snap) {
        if (report(MSG_DIM_SNAP, 85)) return stopped();
        try {
            VecSnapResult snap;
            // A contested scale would make the snap pull geometry towards wrong lengths, so the
            // stage is not run; the reason still reaches the summary, the header record and the
            // warning.
            if (decision.dim_residual_check && decision.dim_residual_check->verdict == "fail")
                snap.reason = "scale_contested";
            else
                snap = stages.dim_snap->snap({&page, scale, &to_world, &msp, &scale_page});
            base_stats["dim_snap"] = stages.dim_snap->summary(snap);
            try {
                pdf_scale::put_header_record(doc->header(), "pdf_vectorizer", "PELMIO_DIM_SNAP",
                                             stages.dim_snap->header_value(snap));
            } catch (const std::exception&) {
                log_caught("pdf_vectorizer", "the dimension snap record was left out of the header");
            }
            if (snap.applied)
                r.warnings.push_back("寸法拘束を適用: " + std::to_string(snap.n_constraints) + " 本・最大移動 " +
                                     fixed(snap.max_shift_mm, 0) + "mm (紙寸 " + fixed(snap.max_shift_paper_mm, 2) +
                                     "mm)・残差中央 " + quoted(snap.residual_med_pct_before) + "% → " +
                                     quoted(snap.residual_med_pct_after) + "%");
            else
                r.warnings.push_back("寸法拘束は適用しませんでした (" + snap.reason + ")");
            // Of 25 contradictory dimensions the first 20 are listed, so one bad sheet cannot
            // flood the warnings.
            for (std::size_t i = 0; i < snap.inconsistent.size() && i < INCONSISTENT_SHOWN; ++i)
                r.warnings.push_back("記載寸法の矛盾 (拘束から除外): " + snap.inconsistent[i]);
        } catch (const std::exception& e) {
            r.warnings.push_back(std::string("寸法拘束の適用に失敗: ") + e.what());
        }
    }

    // 12. take the PDF's layers, dashes and widths over
    if (flags.any()) {
        if (report(MSG_ATTRIBUTES, 88)) return stopped();
        try {
            // The last argument turns the dash lengths from paper points into world units: 3 pt at
            // 1:100 becomes about 106 mm. If this throws, the take-over has already undone its
            // changes and the drawing is saved without them.
            const nlohmann::json taken = stages.attributes->apply_pdf_attributes(*doc, geometry, texts.layered, hatches,
                                                                                 flags, PT_TO_MM * scale);
            // Updating from anything but an object would throw, after the attributes had already
            // been applied.
            if (taken.is_object()) stats.update(taken);
        } catch (const std::exception& e) {
            r.warnings.push_back(
                "PDF のレイヤ・線種・線の太さの引き継ぎに失敗しました (図形は従来のレイヤのまま保存します): " +
                kind_and_message(e));
            stats["pdf_attributes_error"] = kind_and_message(e);
        }
    }

    // 13. save
    if (report(MSG_SAVE, 90)) return stopped();
    const std::filesystem::path out_path = std::filesystem::u8path(out_dxf_path);
    // A bare file name has no parent path, and there is then no directory to make.
    if (out_path.has_parent_path()) std::filesystem::create_directories(out_path.parent_path());
    try {
        const SaveResult saved = save_drawing(*doc, out_dxf_path);
        // A lost backup is only a warning, because the new drawing itself has been saved.
        if (saved.bak_error && !saved.bak_error->empty())
            r.warnings.push_back("上書き前のバックアップを残せませんでした: " + *saved.bak_error);
    } catch (const std::exception& e) {
        r.error = std::string("DXF 保存失敗: ") + e.what();
        return r;
    }

    // 14. finish
    pdf->close();
    if (opt.progress_callback) opt.progress_callback(MSG_DONE, 100);  // the file is saved: no stop now
    r.success = true;
    r.real_size_mm = {page_w * PT_TO_MM * scale, page_h * PT_TO_MM * scale};
    // Has to come before the counts below, which read keys filed in `stats`. Where both sets hold
    // a key, the one from `stats` wins.
    base_stats.update(stats);
    const auto count = [&base_stats](const char* key) { return base_stats.value(key, 0LL); };
    const long long written = count("line_entities") + count("rect_lwpolyline") + count("text_entities") +
                              count("circle_entities") + count("arc_entities");
    base_stats["total_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  started)
                                 .count();
    r.stats = std::move(base_stats);
    // An empty drawing still counts as a success and stays saved; the flag and the warning tell
    // the user why nothing is in it. Hatches and region polygons are not part of the sum.
    if (written == 0) {
        r.is_empty = true;
        r.warnings.push_back(
            "図形・テキストが1件も抽出されませんでした。スキャン画像のみのPDF(ラスタPDF)の可能性があります。"
            "『🖨 ラスタ図面モード』(v6.8) で画像解析による線分化ができます。下絵として使う場合は『PDF修正』"
            "(PDFクリーニング) で補正したPDFを『背景』に表示してトレースしてください。");
    }
    return r;
}

} // namespace

ConversionResult PdfVectorizer::convert(const std::string& pdf_path, const std::string& out_dxf_path,
                                        const ConvertOptions& opt, const ConversionStages& stages) const {
    std::optional<pdf_backend::PageJob::Clock::time_point> deadline;
    // No budget, or one of zero or less, means no deadline. The clock starts before the file is
    // opened, so opening and reading the page count towards the time.
    if (opt.time_budget_s && *opt.time_budget_s > 0)
        deadline = pdf_backend::PageJob::Clock::now() +
                   std::chrono::duration_cast<pdf_backend::PageJob::Clock::duration>(
                       std::chrono::duration<double>(*opt.time_budget_s));
    const pdf_backend::PageJob page_job(opt.budgets, opt.stop_requested, deadline);
    // A fresh result for the two exceptions below: what convert_page had gathered is lost with its
    // stack, so only the path and the error go back.
    ConversionResult r;
    r.out_path = out_dxf_path;
    try {
        return convert_page(pdf_path, out_dxf_path, opt, stages, page_job);
    } catch (const pdf_backend::BudgetExceeded& e) {
        // the stages before the save are all that ran: nothing was written
        r.error = e.what();
    } catch (const pdf_backend::JobStopped&) {
        // The same flag and text that stopped() sets, so callers need not tell a stop through the
        // callback from one through the job.
        r.cancelled = true;
        r.error = "cancelled";
    }
    return r;
}

} // namespace pelmio::pdf_vectorizer
