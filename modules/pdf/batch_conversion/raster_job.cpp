/*
 * Turns one scanned page into a saved drawing. The converted lines, axis-corrected if asked, go
 * into a new drawing and also feed the region closer, whose regions and bridges are added to that
 * drawing unless they look like a sheet without rooms. In that case a skeleton run is converted
 * again as face lines and the drawing is rebuilt from them. Cancels are looked for between the
 * steps, and nothing is written to the output path until the final save.
 */
#include "modules/pdf/batch_conversion/raster_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/base/user_error.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/raster_convert/graph_path.h"
#include "modules/pdf/raster_convert/raster_writer.h"

namespace pelmio::batch_conversion {
namespace {

constexpr double NO_SCALE_REGION_DENOM = 100.0;
constexpr double MIN_REGION_AREA_MM2 = 1.0;
constexpr double MIN_REGION_SIDE_PX = 6.0;

const std::string REGION_TAIL =
    " — 部屋の成立しない図面 (立面図・断面図等) とみられます。線画 (PELMIO_RASTER) はそのまま出力しています。";

// The index wraps from the last point to the first, so a ring need not repeat its start, and the
// absolute value makes the winding direction irrelevant. A 4 by 3 rectangle sums to 24 and gives
// 12.
double shoelace_area(const std::vector<dxf::Vec2>& ring) {
    double twice = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const dxf::Vec2& a = ring[i];
        const dxf::Vec2& b = ring[(i + 1) % ring.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::abs(twice) / 2.0;
}

std::string with_places(double value, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

/// A new R2010 drawing holding `result`.
std::unique_ptr<dxf::Document> drawing_of(RasterConvertResult& result) {
    std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    raster_convert::add_result_to_modelspace(*doc, result);
    return doc;
}

// Lines and primitives describe the same page, so both are stretched by the same factors;
// correcting one alone would pull them apart.
void correct_axes(RasterConvertResult& result, const std::pair<double, double>& factors) {
    const auto [kx, ky] = factors;
    result.segments_mm = apply_axis_correction(result.segments_mm, kx, ky);
    if (result.prims_mm) result.prims_mm = raster_convert::apply_axis_correction_to_prims(*result.prims_mm, kx, ky);
}

} // namespace

Pathology regions_look_pathological(const std::vector<std::vector<dxf::Vec2>>& polygons,
                                    const std::vector<dxf::Segment>& bridges) {
    // Enough bridges settle the matter whatever the polygons are, even with none at all.
    if (bridges.size() >= PATHOLOGICAL_BRIDGES)
        return {true, "閉領域/ブリッジ出力を省略: 開口ブリッジが異常多数 (" + std::to_string(bridges.size()) + "本)" +
                          REGION_TAIL};
    if (polygons.size() < PATHOLOGICAL_POLYGONS) return {};
    std::vector<double> areas;
    areas.reserve(polygons.size());
    // Rings of fewer than three points have no area and stay out of the median, though they still
    // count towards the polygon threshold above.
    for (const std::vector<dxf::Vec2>& ring : polygons)
        if (ring.size() >= 3) areas.push_back(shoelace_area(ring));
    if (areas.empty()) return {};
    std::sort(areas.begin(), areas.end());
    // For an even count this takes the upper of the two middle areas. With 200 polygons, a median
    // of 0.2 and a largest of 100, the ratio is 0.002, below 0.005, so the sheet is rejected and
    // the message reads 0.20%.
    const double median = areas[areas.size() / 2], largest = areas.back();
    // The first test keeps a largest area of zero out of the division.
    if (!(largest > 0.0) || median / largest >= PATHOLOGICAL_MEDIAN_RATIO) return {};
    return {true, "閉領域/ブリッジ出力を省略: ミクロ領域が異常多数 (" + std::to_string(polygons.size()) +
                      "個・中央値は最大領域の" + with_places(median / largest * 100.0, 2) + "%)" + REGION_TAIL};
}

std::vector<dxf::Segment> apply_axis_correction(const std::vector<dxf::Segment>& segments, double kx, double ky) {
    if (std::abs(kx - 1.0) <= AXIS_FACTOR_TOL && std::abs(ky - 1.0) <= AXIS_FACTOR_TOL) return segments;
    std::vector<dxf::Segment> out;
    out.reserve(segments.size());
    for (const dxf::Segment& s : segments)
        out.push_back({{s.a.x * kx, s.a.y * ky}, {s.b.x * kx, s.b.y * ky}});
    return out;
}

void save_raster_dxf(dxf::Document& doc, const std::string& path) {
    dxf::WriteOptions options;
    options.encoding = "cp932";
    options.rule = dxf::EncodeRule(dxf::dxf_uesc_upper);
    // The lambda writes to the temporary path it is given, not to `path`; throwing from it reports
    // that the temporary file is not complete.
    save_converted_dxf(path, [&](const std::string& temp) {
        std::ofstream out(std::filesystem::u8path(temp), std::ios::binary | std::ios::trunc);
        if (!out) throw UserError("書き込み用のファイルを開けませんでした: " + temp);
        dxf::write(doc, out, options);
        // Flushing before the check brings a late write error, such as a full disk, into the
        // stream's state; left to the destructor it would go unnoticed.
        out.flush();
        if (!out) throw UserError("ファイルに書き込めませんでした: " + temp);
    });
}

std::optional<RasterJobResult> run_raster_job(const RasterJobRequest& request,
                                              const pdf_vectorizer::ProgressCallback& progress,
                                              const std::function<bool()>& cancelled,
                                              const RasterJobEngines& engines) {
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    // Handed to the converter and the region closer as their progress callback too, so either the
    // progress answer or the cancel flag can stop them from inside. An empty `progress` or
    // `cancelled` is allowed.
    const auto report = [&](const std::string& message, int percent) {
        return (progress && progress(message, percent)) || stop();
    };
    // Shared by the first run and the fallback, so both use the same resolution and scale request
    // and differ in the mode alone.
    const auto convert = [&](const std::string& mode) {
        raster_convert::ConvertOptions options;
        options.dpi = RASTER_JOB_DPI;
        options.scale_denom = request.denominator;
        options.mode = mode;
        options.progress_callback = report;
        options.dim_vlm = request.dim_vlm;
        return engines.convert ? engines.convert(request.pdf_path, request.page_index, options)
                               : raster_convert::convert_raster_page(request.pdf_path, request.page_index, options);
    };

    RasterJobResult job;
    job.res = convert(request.config);
    // The cancel is tested before the success flag, so a conversion cut short by it comes back as
    // nothing rather than as a failure.
    if (stop()) return std::nullopt;
    if (!job.res.success) return job;

    report("DXF を書き出し中...", 88);
    // Has to happen before the drawing is built and the regions are closed, since both take their
    // coordinates from these lines.
    if (request.axis_correction) {
        correct_axes(job.res, *request.axis_correction);
        job.res.warnings.push_back("多点校正: 軸補正 適用 (横×" + with_places(request.axis_correction->first, 4) +
                                   " / 縦×" + with_places(request.axis_correction->second, 4) +
                                   " — 写真の遠近歪み対策)");
    }
    std::unique_ptr<dxf::Document> doc = drawing_of(job.res);

    if (request.extract_regions && !job.res.segments_mm.empty()) {
        if (report("閉領域を抽出中...", 90)) return std::nullopt;
        std::vector<region_closer::LineRecord> lines;
        lines.reserve(job.res.segments_mm.size());
        for (const dxf::Segment& s : job.res.segments_mm)
            lines.push_back({s.a, s.b, raster_convert::RASTER_LAYER, {0, 0, 0}});
        region_closer::RegionOptions options;
        options.scale_factor = job.res.scale_denom.value_or(NO_SCALE_REGION_DENOM);
        options.raster_px_to_mm = job.res.px_to_mm;
        options.bridge_openings = request.bridge_openings;
        options.bridge_require_pair = false;
        // Without a scale the smallest region kept is the larger of 1 mm² and a square of six
        // pixels a side. At 0.5 mm per pixel the side is 3 mm and the limit 9 mm²; at 0.1 it would
        // be 0.36, so 1 applies.
        if (!job.res.scale_denom) {
            const double side = MIN_REGION_SIDE_PX * job.res.px_to_mm;
            options.min_polygon_area_mm2 = std::max(MIN_REGION_AREA_MM2, side * side);
        }
        options.progress_callback = report;
        const region_closer::RegionResult regions =
            engines.close_regions ? engines.close_regions(lines, options)
                                  : region_closer::RegionCloser().close_regions(lines, options);
        if (stop()) return std::nullopt;
        static const std::vector<std::vector<dxf::Vec2>> no_polygons;
        // Only the wall-opening bridges tell a sheet without rooms: a traced
        // floor plan mends hundreds of broken line ends (collinear and
        // loop-tip bridges) and still closes its rooms.
        const std::size_t openings = std::min(regions.opening_bridges, regions.bridges.size());
        // Takes the opening bridges from the end of the list, which relies on the closer putting
        // them last: with 10 bridges and 3 openings, the last three. Capping the count at the
        // list's size keeps the iterator from running past its beginning.
        const std::vector<dxf::Segment> opening_bridges(regions.bridges.end() - static_cast<std::ptrdiff_t>(openings),
                                                        regions.bridges.end());
        // A failed closing is judged with no polygons, so its bridges alone can still reject the
        // sheet.
        const Pathology verdict =
            regions_look_pathological(regions.success ? regions.polygons : no_polygons, opening_bridges);
        if (verdict.pathological) {
            job.res.warnings.push_back(verdict.reason);
        } else {
            if (regions.success)
                job.region_count = region_closer::add_regions_to_modelspace(doc->modelspace(), *doc, regions.polygons);
            // Bridges are drawn even when closing the regions failed, and all of them are, not
            // just the openings that were judged.
            if (!regions.bridges.empty()) {
                if (!doc->layers().has(BRIDGE_LAYER)) dxf::Layer(doc->layers().add(BRIDGE_LAYER)).set_color(BRIDGE_LAYER_ACI);
                const dxf::DxfAttribs on_bridge{{"layer", std::string(BRIDGE_LAYER)}};
                for (const dxf::Segment& b : regions.bridges)
                    dxf::add_line(doc->modelspace(), {b.a.x, b.a.y, 0.0}, {b.b.x, b.b.y, 0.0}, on_bridge);
                job.bridge_count = static_cast<int>(regions.bridges.size());
            }
        }
        for (const std::string& w : regions.warnings) job.res.warnings.push_back(w);

        // Other configurations keep their lines and just carry the warning. The second result does
        // not go through region closing, so the fallback cannot repeat itself.
        if (verdict.pathological && request.config == "skeleton") {
            if (report(FALLBACK_MESSAGE, 70)) return std::nullopt;
            RasterConvertResult again = convert("faceline");
            if (stop()) return std::nullopt;
            // If the second conversion fails or finds no lines, the first result stays and is
            // saved with its warnings.
            if (again.success && !again.segments_mm.empty()) {
                // The new result comes straight from the converter, so it needs the axis
                // correction applied afresh.
                if (request.axis_correction) correct_axes(again, *request.axis_correction);
                // A warning both runs give (the scale's) is told once.
                std::vector<std::string> warnings = job.res.warnings;
                // The first run's warnings come first, including the reason for the rejection;
                // from the second run those not yet listed are added.
                for (const std::string& w : again.warnings)
                    if (std::find(warnings.begin(), warnings.end(), w) == warnings.end()) warnings.push_back(w);
                warnings.push_back(FALLBACK_WARNING);
                again.warnings = std::move(warnings);
                job.res = std::move(again);
                job.region_count = 0;
                job.bridge_count = 0;
                job.fell_back = true;
                // The earlier drawing still holds the skeleton lines, so it is replaced as a
                // whole.
                doc = drawing_of(job.res);
            }
        }
    }

    // Past this point a cancel no longer stops the job: the file is saved
    // and the window marks and offers it as any other.
    if (stop()) return std::nullopt;
    try {
        if (engines.save)
            engines.save(*doc, request.out_path);
        else
            save_raster_dxf(*doc, request.out_path);
    } catch (const std::exception& e) {  // boundary: a failed save is the job's answer, shown by the caller
        // The conversion result is still returned, but the counts go back to zero because they
        // stand for what was written to the file.
        job.save_error = e.what();
        job.region_count = 0;
        job.bridge_count = 0;
        return job;
    }
    job.saved = true;
    return job;
}

} // namespace pelmio::batch_conversion
