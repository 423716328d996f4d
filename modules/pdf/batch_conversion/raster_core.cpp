/*
 * Converts one scanned page by filling a job request, running the shared raster job and flattening
 * its outcome into a plain result. The caller's progress answer is the cancel signal for the whole
 * job. A cancel or a failed conversion returns early with `success` still false, while a failed
 * save is thrown. After a save the confidence is worked out first, because the file's final name
 * depends on it.
 */
#include "modules/pdf/batch_conversion/raster_core.h"

#include <atomic>
#include <stdexcept>

#include "modules/pdf/batch_conversion/publish.h"
#include "modules/pdf/batch_conversion/raster_job.h"

namespace pelmio::batch_conversion {

nlohmann::json to_json(const RasterCoreResult& r) {
    return {{"success", r.success},
            {"out_path", r.out_path},
            {"segments", r.segments},
            {"scale_denom", r.scale_denom ? nlohmann::json(*r.scale_denom) : nlohmann::json()},
            {"scale_source", r.scale_source},
            {"confidence", r.confidence},
            {"n_regions", r.n_regions},
            {"n_bridges", r.n_bridges},
            {"warnings", r.warnings},
            {"error", r.error},
            {"pdf_path", r.pdf_path},
            {"page_index", r.page_index},
            {"config_used", r.config_used}};
}

// The mismatch test has to come before the general OCR case, or it would never be reached. A
// mismatch lowers an OCR scale alone: "ocr" with "mismatch" gives "low", "dimension" with
// "mismatch" still gives "medium".
std::string raster_confidence(const std::string& scale_source, const std::optional<std::string>& dim_verdict) {
    if (scale_source == "manual") return "high";
    if (scale_source == "ocr" && dim_verdict && *dim_verdict == "mismatch") return "low";
    if (scale_source == "ocr" || scale_source == "dimension") return "medium";
    return "none";
}

RasterCoreResult raster_convert_core(const std::string& pdf_path, int page_index, const std::string& out_path,
                                     const RasterCoreOptions& options) {
    RasterCoreResult r;
    r.out_path = out_path;
    r.pdf_path = pdf_path;
    r.page_index = page_index;
    r.config_used = options.raster_config;

    RasterJobRequest request;
    request.pdf_path = pdf_path;
    request.page_index = page_index;
    request.out_path = out_path;
    request.denominator = options.scale_denom;
    request.config = options.raster_config;
    request.extract_regions = options.extract_regions;
    request.bridge_openings = options.bridge_openings;
    request.dim_vlm = options.dim_vlm;
    // The caller's answer is the only cancel: once it said so, the job stops.
    std::atomic<bool> asked{false};
    // The flag latches: after one true from the caller, each later report also answers true, and
    // the cancel function given to the job reads the same flag, so the job sees the stop between
    // reports too.
    const pdf_vectorizer::ProgressCallback progress = [&](const std::string& message, int percent) {
        if (options.progress_callback && options.progress_callback(message, percent)) asked = true;
        return asked.load();
    };
    const std::optional<RasterJobResult> job = run_raster_job(request, progress, [&] { return asked.load(); });
    if (!job) {
        r.error = "cancelled";
        return r;
    }
    if (!job->res.success) {
        const bool cancelled = job->res.stats.value("cancelled", false);
        // A cancel noted in the converter's statistics wins over its error text; the generic text
        // stands in when that text is empty.
        r.error = cancelled ? "cancelled" : job->res.error.empty() ? "変換失敗" : job->res.error;
        return r;
    }
    // The job hands a failed save back as text; here it becomes an exception again, before any
    // success field is set or the file is marked.
    if (job->save_error) throw std::runtime_error(*job->save_error);

    const raster_vectorizer::RasterConvertResult& res = job->res;
    std::optional<std::string> verdict;
    // A check that is absent or has another shape leaves the verdict empty, so an OCR scale then
    // counts as "medium".
    if (const auto calib = res.stats.find("dim_calib"); calib != res.stats.end() && calib->is_object()) {
        if (const auto v = calib->find("verdict"); v != calib->end() && v->is_string()) verdict = v->get<std::string>();
    }
    r.success = true;
    r.segments = static_cast<int>(res.segments_mm.size());
    r.scale_denom = res.scale_denom;
    r.scale_source = res.scale_source;
    r.confidence = raster_confidence(res.scale_source, verdict);
    r.n_regions = job->region_count;
    r.n_bridges = job->bridge_count;
    r.warnings = res.warnings;
    if (job->fell_back) r.config_used = "faceline";
    // Marking comes last, on the saved file. If the rename fails, the unmarked path comes back and
    // the result still names the file that was saved. A file already under the marked name is kept
    // as a backup.
    r.out_path = apply_confidence_marker(out_path, r.confidence, std::nullopt, true);
    return r;
}

} // namespace pelmio::batch_conversion
