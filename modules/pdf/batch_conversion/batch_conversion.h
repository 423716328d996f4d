#pragma once
// The batch converter proper, run inside the batch child: a list of PDFs and
// the run's parameters become one DXF file per page. Vector pages go through
// the vector converter, scanned pages through the raster page conversion;
// weak pages are improved in later passes (empty pages as raster pages, a
// missing scale from the scale that dominates the PDF or the page's own
// title block, then OCR), and every vector output finally carries its
// confidence marker. A run log file is written beside the output.
//
// Pages of one pass convert side by side on a pool of threads; the run's
// own thread publishes, logs and emits in task order, so the log and the
// files read as those of a one-thread run.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/pdf/batch_conversion/raster_core.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"

namespace pelmio::batch_conversion {

/// An ordered list of functions: `connect` appends, `call` calls each in
/// the order of connection with the same arguments. (Not "emit": Qt
/// defines that word away in every file that includes it.)
template <class... Args>
class Callback {
public:
    using Fn = std::function<void(Args...)>;
    void connect(Fn fn) { fns_.push_back(std::move(fn)); }
    void call(Args... args) const {
        for (const Fn& fn : fns_) fn(args...);
    }

private:
    std::vector<Fn> fns_;
};

/// The scale denominators a page's scale is snapped to for the per-PDF vote.
inline constexpr double COMMON_SCALES[] = {1,   2,   2.5, 5,   10,  20,  25,  30,   50,  100,
                                           150, 200, 250, 300, 500, 600, 1000, 1200, 2000};

/// The nearest entry of COMMON_SCALES; on a tie the smaller one.
double snap_to_common_scale(double denom);

/// "信頼度:高" …; any other value unchanged.
std::string confidence_label(const std::string& confidence);

/// The converters a run calls. Empty members use the real ones; tests put
/// stand-ins here. Every member may be called from several threads at once.
struct Converters {
    /// One vector page into `out_path` (the staged file).
    std::function<pdf_vectorizer::ConversionResult(const std::string& pdf_path, const std::string& out_path,
                                                   const pdf_vectorizer::ConvertOptions& options)>
        vector;
    /// One scanned page (see raster_convert_core).
    std::function<RasterCoreResult(const std::string& pdf_path, int page_index, const std::string& out_path,
                                   const RasterCoreOptions& options)>
        raster;
    /// The page count of a PDF; throws when it cannot be opened.
    std::function<int(const std::string& pdf_path)> page_count;
    /// The denominator written in a page's title block, or none.
    std::function<std::optional<double>(const std::string& pdf_path, int page_index)> title_block_scale;
    /// The system's logical CPUs and installed GiB, for the CPU budget.
    std::function<std::optional<int>()> cpu_count;
    std::function<std::optional<double>()> ram_gb;
};

class BatchConversion {
public:
    /// `params` holds the request's parameter keys; `cancel_flag` is shared
    /// with whoever may cancel (a fresh one when none is given). Nothing is
    /// touched until `run`.
    BatchConversion(std::vector<std::string> pdf_paths, nlohmann::json params, std::string version = "",
                    std::shared_ptr<std::atomic<bool>> cancel_flag = nullptr, Converters converters = {});
    ~BatchConversion();
    BatchConversion(const BatchConversion&) = delete;
    BatchConversion& operator=(const BatchConversion&) = delete;

    /// One log entry (may hold line breaks).
    Callback<const std::string&> log;
    /// Value, maximum, status text; −1 as value or maximum means unchanged.
    Callback<int, int, const std::string&> progress;
    /// The summary, emitted exactly once at the end of `run`.
    Callback<const nlohmann::json&> result_ready;

    /// Safe from any thread; the run stops at its next check.
    void cancel();
    bool cancelled() const;

    /// The whole run on the calling thread. No error escapes it: an
    /// unexpected one becomes a summary with `fatal`.
    void run();

    /// The run log file's path, empty when none was written.
    const std::string& log_path() const;

    /// Pages converted side by side: the budget's thread count, all CPUs
    /// when it sets none, never more than the CPUs; a positive
    /// `threads_override` replaces it (tests).
    void set_threads_override(int threads) { threads_override_ = threads; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int threads_override_ = 0;
};

} // namespace pelmio::batch_conversion
