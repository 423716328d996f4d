/*
 * Converts the pages of a list of PDFs to DXF files and hands over one JSON summary. run opens the
 * log, settles the thread count and calls run_impl, which turns the PDFs into a task list,
 * converts the tasks side by side and then improves the results in later passes: raster for empty
 * pages, scale completion, scale OCR, confidence markers. Work on a pool thread writes into its
 * own page folder and outcome slot, while the finishing callbacks publish, count and log. The
 * passes share the page records, and each relies on what the earlier ones left there, so their
 * order matters. A cancel is a shared flag that is looked at between and within pages.
 */
#include "modules/pdf/batch_conversion/batch_conversion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "core/base/exception_trace.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "modules/io/files/file_steps.h"
#include "modules/pdf/batch_conversion/cpu_budget.h"
#include "modules/pdf/batch_conversion/page_pool.h"
#include "modules/pdf/batch_conversion/publish.h"
#include "modules/pdf/batch_conversion/raster_core.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "modules/pdf/pdf_convert/summary.h"
#include "modules/pdf/pdf_layers/pdf_layers.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace fs = std::filesystem;
namespace pv = pelmio::pdf_vectorizer;
using nlohmann::json;

namespace pelmio::batch_conversion {

// Nearest by absolute difference, not by ratio; on a tie the entry that comes first in
// COMMON_SCALES stays, because the comparison is strict. Where 100 is the nearest entry, 99.7 and
// 100.4 both come out as exactly 100, which lets pass 2 count equal scales with a plain ==.
double snap_to_common_scale(double denom) {
    double best = COMMON_SCALES[0];
    for (double s : COMMON_SCALES)
        if (std::abs(s - denom) < std::abs(best - denom)) best = s;
    return best;
}

// A grade outside the four known ones is returned as it is, so the log still shows it.
std::string confidence_label(const std::string& confidence) {
    if (confidence == "high") return "信頼度:高";
    if (confidence == "medium") return "信頼度:中";
    if (confidence == "low") return "信頼度:低";
    if (confidence == "none") return "信頼度:なし(1:1)";
    return confidence;
}

// Named rather than anonymous: the run's Impl, a member of a public class,
// holds these types.
namespace run_detail {

// The last component alone, as log lines name a file: "a/plan.pdf" gives "plan.pdf".
std::string name_of(const std::string& path) { return utf8_from_path(path_from_utf8(path).filename()); }

/// {i} of the "[OK", "[NG", "[ERR" and "[RAS" entries, right-aligned in three.
std::string pad3(std::size_t i) {
    // 7 becomes two blanks and "7"; a number of three or more digits is left at its own width, so
    // 1234 widens the entry instead of being cut.
    std::string text = std::to_string(i);
    return text.size() < 3 ? std::string(3 - text.size(), ' ') + text : text;
}

std::string whole(double value) {
    // snprintf bounds the write, so a huge value is cut at 63 characters rather than running past
    // the buffer.
    char text[64];
    std::snprintf(text, sizeof(text), "%.0f", value);
    return text;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

std::string on_off(bool value) { return value ? "ON" : "OFF"; }

// Broken-down local time for the log's stamps. It is written into a struct of the caller's own,
// unlike std::localtime, whose result sits in a buffer shared by the process.
std::tm local_now(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    // The two platforms take the same arguments in opposite order: the result comes first here and
    // last in localtime_r.
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

// The part below the second, 0 to 999999 for times after the epoch. write_file divides it by 1000
// for milliseconds, and log_open uses it whole in the file name.
long long micros_of(std::chrono::system_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
}

// The form in which a caught error reaches the log, the list of failed pages and the fatal
// summary.
std::string error_text(const CaughtError& error) { return error.type_name + ": " + error.message; }

/// A folder for one page's files inside a staging folder, gone with everything in it when dropped.
class PageFolder {
public:
    // Holds no folder, so its destructor removes nothing. Assigning such an empty one to a used
    // PageFolder deletes the used one's directory at once, which is how the passes clean up after
    // a page.
    PageFolder() = default;
    explicit PageFolder(const fs::path& staging) {
        thread_local std::mt19937_64 names{std::random_device{}()};
        // The staging folder is the window's (or the output folder, made by
        // now); it is never made again here, so a page that starts after the
        // child has removed it when the window died fails instead of leaving
        // a folder behind.
        for (int attempt = 0; attempt < 16; ++attempt) {
            // The low 48 bits of the random number make exactly twelve hex digits, which fit the
            // buffer with room for the terminator.
            char suffix[20];
            std::snprintf(suffix, sizeof(suffix), "%012llx", static_cast<unsigned long long>(names() & 0xffffffffffffULL));
            const fs::path candidate = staging / ("page-" + std::string(suffix));
            // A name already taken makes create_directory return false, and another name is tried.
            // Other failures, such as a missing staging folder, throw from here and end the
            // constructor. Testing the return value rather than checking existence first keeps two
            // pages from settling on one folder.
            if (fs::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw fs::filesystem_error("creating a page folder", staging, std::make_error_code(std::errc::file_exists));
    }
    // The source is cleared by hand because a moved-from path may keep its text; its destructor
    // would then delete the folder that now belongs to the new owner.
    PageFolder(PageFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    PageFolder& operator=(PageFolder&& other) noexcept {
        // Without this test a self-assignment would delete the folder and then keep nothing.
        if (this != &other) {
            // The folder held so far goes first; once path_ is overwritten nothing would remember
            // to remove it.
            drop();
            path_ = std::move(other.path_);
            other.path_.clear();
        }
        return *this;
    }
    // Two copies would both own the directory, and the first to go would delete the files under
    // the other.
    PageFolder(const PageFolder&) = delete;
    PageFolder& operator=(const PageFolder&) = delete;
    ~PageFolder() { drop(); }
    const fs::path& path() const { return path_; }

private:
    // Runs in the destructor and in the move assignment, where an exception would end the process,
    // so a failed removal is logged instead. The path is cleared either way, and no second attempt
    // follows.
    void drop() noexcept {
        if (path_.empty()) return;
        std::error_code error;
        fs::remove_all(path_, error);
        if (error) log_line("batch", "a page folder could not be removed: " + utf8_from_path(path_));
        path_.clear();
    }
    fs::path path_;
};

// One page to convert. Its position in the task list identifies the page for the rest of the run:
// the first pass's outcome slots use the same index, and PageRecord stores it.
struct Task {
    std::string pdf;
    // Counted from 0; file names and log labels add 1.
    int page = 0;
    /// The final, unmarked output path.
    std::string out_path;
};

// A page whose vector conversion in the first pass succeeded. The later passes work on these
// records and update them in place, so a page that failed the first time has no record and is not
// tried again.
struct PageRecord {
    // Index into run_impl's task list, not into the records.
    std::size_t task = 0;
    // Where the page's file stands now: the task's path at first, replaced by the raster file's
    // path or by the marked name later.
    std::string out_path;
    pv::ConversionResult result;
    // The file now comes from the raster converter, while result still describes the empty vector
    // page. Pass 2, the OCR pass and the renaming leave such a page alone.
    bool raster_replaced = false;
    // Pass 2 converted the page again at a chosen scale. The OCR pass then skips it, and the
    // marker step grades it "medium".
    bool corrected = false;
};

/// What one piece of work on a pool thread leaves for the run thread.
struct VectorOutcome {
    // In this case result and error are both empty, so it has to be tested before either is used.
    bool skipped = false;  ///< the cancel came before the page started
    bool cancelled = false;
    // Empty when the page was skipped or the conversion threw. A conversion that ends without
    // success still fills it, with the reason inside.
    std::optional<pv::ConversionResult> result;
    // Set when converting or publishing threw, which is apart from a result that reports failure.
    std::optional<CaughtError> error;
    // Owns the directory that holds the staged file, so it must outlive the publishing.
    PageFolder folder;
    // Path of the converted file inside folder, under its final file name.
    std::string staged;
    double seconds = 0;
    /// Pass 2: the scale chosen, its source, and whether the page needed converting.
    double chosen = 0;
    std::string chosen_source;
    // Pass 2 found the page already at the chosen scale; there is then no result and nothing to
    // publish.
    bool unchanged = false;
};

// The raster counterpart of VectorOutcome. It has no separate error member: a thrown error is
// folded into result as success = false with its text, so the callbacks have one failure path.
struct RasterOutcome {
    bool skipped = false;
    bool cancelled = false;
    RasterCoreResult result;
    PageFolder folder;
    double seconds = 0;
};

/// The run's parameters, read once; a missing required key throws.
struct RunParams {
    bool enable_ocr = false;
    std::optional<double> noise_min_pt;
    bool noise_filter = false;
    bool extract_regions = false;
    bool bridge_openings = false;
    bool dim_exact_fit = false;
    bool enable_dim_snap = true;
    bool fill_hatch = false;
    std::string text_height_mode = "cap";
    pdf_layers::InheritFlags inherit;
    bool all_pages = false;
    bool select_mode = false;
    json page_selection;
    std::optional<std::string> out_dir;
    std::string raster_mode;
    std::string raster_cfg;
    double raster_scale = 0;
    std::string raster_vlm;
    bool make_bak = true;
    json stage_dirs = json::object();
};

// Keys read with at() are required: a missing one throws, and run turns that into a fatal summary
// before any page is started. Keys read with value() fall back when absent, but a value of the
// wrong type still throws.
RunParams read_params(const json& p) {
    RunParams r;
    r.enable_ocr = p.at("enable_ocr").get<bool>();
    // The key itself is required but may be null, which leaves the option without a value.
    const json& noise = p.at("noise_min_pt");
    if (!noise.is_null()) r.noise_min_pt = noise.get<double>();
    r.noise_filter = p.at("noise_filter").get<bool>();
    r.extract_regions = p.at("extract_regions").get<bool>();
    r.bridge_openings = p.at("bridge_openings").get<bool>();
    r.dim_exact_fit = p.at("dim_exact_fit").get<bool>();
    r.enable_dim_snap = p.value("enable_dim_snap", true);
    r.fill_hatch = p.value("fill_hatch", false);
    r.text_height_mode = p.value("text_height_mode", std::string("cap"));
    r.inherit.use_pdf_layers = p.value("use_pdf_layers", false);
    r.inherit.keep_dashes = p.value("keep_dashes", false);
    r.inherit.keep_lineweights = p.value("keep_lineweights", false);
    r.all_pages = p.at("all_pages").get<bool>();
    r.select_mode = p.at("select_mode").get<bool>();
    // Kept as raw JSON; run_impl looks each PDF up in it by its path.
    r.page_selection = p.at("page_selection");
    const json& out_dir = p.at("out_dir");
    // An empty string counts like null: no common folder, so the files go beside their PDFs.
    if (!out_dir.is_null() && !out_dir.get<std::string>().empty()) r.out_dir = out_dir.get<std::string>();
    r.raster_mode = p.at("raster_mode").get<std::string>();
    r.raster_cfg = p.at("raster_cfg").get<std::string>();
    r.raster_scale = p.at("raster_scale").get<double>();
    r.raster_vlm = p.at("raster_vlm").get<std::string>();
    r.make_bak = p.value("make_bak", true);
    // Optional to the point that a value of another type is ignored, which makes staging_of fall
    // back to the output folder.
    if (p.contains("stage_dirs") && p["stage_dirs"].is_object()) r.stage_dirs = p["stage_dirs"];
    return r;
}

// Tolerant reading for converter statistics: a missing key or a value that is not a boolean is
// false rather than an error.
bool flag_of(const json& p, const char* key) {
    const auto it = p.find(key);
    return it != p.end() && it->is_boolean() && it->get<bool>();
}

// Same tolerance for numbers, with 0 as the fallback; a fractional value is cut to its whole part.
long long count_of(const json& stats, const char* key) {
    const auto it = stats.find(key);
    return it != stats.end() && it->is_number() ? it->get<long long>() : 0;
}

// A dash in the log tells a missing measurement from a real 0 percent.
std::string percent_or_dash(const json& shape, const char* key) {
    const auto it = shape.find(key);
    return it != shape.end() && it->is_number() ? format_general(it->get<double>()) : "-";
}

/// The real converters where the caller left a member empty.
Converters completed(Converters c) {
    // Members are filled one by one, so a caller may replace a single converter and keep the real
    // others.
    if (!c.vector)
        c.vector = [](const std::string& pdf, const std::string& out, const pv::ConvertOptions& options) {
            // Uses a new PdfVectorizer per call, so pages converted side by side do not share one.
            return pv::PdfVectorizer().convert(pdf, out, options);
        };
    if (!c.raster) c.raster = raster_convert_core;
    if (!c.page_count)
        c.page_count = [](const std::string& pdf) {
            pdf_backend::PdfDocument document = pdf_backend::open(pdf);
            const int count = document.page_count();
            document.close();
            return count;
        };
    if (!c.title_block_scale)
        c.title_block_scale = [](const std::string& pdf, int page_index) -> std::optional<double> {
            pdf_backend::PdfDocument document = pdf_backend::open(pdf);
            const pdf_backend::PdfPage page = document.load_page(page_index);
            return pdf_scale::detect_scale_from_title_block(pdf_scale::ScalePage(page));
        };
    if (!c.cpu_count)
        c.cpu_count = []() -> std::optional<int> {
            // hardware_concurrency returns 0 when the number is unknown. That becomes an empty
            // value, for which run assumes 2.
            const unsigned n = std::thread::hardware_concurrency();
            return n > 0 ? std::optional<int>(static_cast<int>(n)) : std::nullopt;
        };
    if (!c.ram_gb) c.ram_gb = detect_ram_gb;
    return c;
}

} // namespace run_detail

using namespace run_detail;

// The state of one run. Pool threads read the parameters and converters, look at the atomic
// cancel_flag and borrow from idle_engines under its mutex. The log file and the set of written
// paths have no lock, so write_file and publish belong to the run thread's side, not in the work
// callbacks.
struct BatchConversion::Impl {
    // Gives access to the signals; the owner holds this Impl, so the reference stays valid as long
    // as the Impl exists.
    BatchConversion& owner;
    std::vector<std::string> pdfs;
    json params;
    std::string version;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    Converters converters;
    std::ofstream file;
    std::string log_path;
    // Keeps a second log_open from connecting write_file again, which would put each log line into
    // the file twice.
    bool file_connected = false;
    // Set by run before the passes begin; at 1 the pages stay on the shared engine.
    int threads = 1;
    /// Engines of pages converted side by side, idle between pages.
    std::mutex engines_mutex;
    std::vector<std::unique_ptr<pdf_backend::PrivateEngine>> idle_engines;
    /// Every final path this run published, so that only files of earlier
    /// runs are kept as a backup when backups are off.
    std::set<std::string> written;

    // A null cancel flag is replaced by one of the run's own, so cancelled() and the callbacks can
    // load it without a check.
    Impl(BatchConversion& o, std::vector<std::string> p, json prm, std::string v,
         std::shared_ptr<std::atomic<bool>> c, Converters conv)
        : owner(o), pdfs(std::move(p)), params(std::move(prm)), version(std::move(v)),
          cancel_flag(c ? std::move(c) : std::make_shared<std::atomic<bool>>(false)),
          converters(completed(std::move(conv))) {}

    bool cancelled() const { return cancel_flag->load(); }

    // ---- the run log file ----

    void write_file(const std::string& text) {
        // Makes file logging optional: after a failed log_open, or once log_close has run, lines
        // are dropped here without an error.
        if (!file.is_open()) return;
        const auto now = std::chrono::system_clock::now();
        const std::tm t = local_now(now);
        char stamp[32];
        // For example 09:05:03.042: micros_of gives 42123 and the division by 1000 leaves 42.
        std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03lld", t.tm_hour, t.tm_min, t.tm_sec,
                      micros_of(now) / 1000);
        file << stamp << "  " << text << '\n';
        // Flushed per line, so the log can be followed while the run goes on and holds the lines
        // up to an abrupt end.
        file.flush();
    }

    // Goes to the signal alone. The file gets the text through the connection made in log_open, so
    // calling write_file as well would double the line.
    void log(const std::string& text) { owner.log.call(text); }

    // Opens the log in the output folder, else beside the first PDF, else in the current folder.
    // It reads the raw params because it runs before read_params, and it accepts missing settings
    // so that the log exists by the time a missing key is reported. Failing to open the file costs
    // the log, not the run.
    void log_open() {
        fs::path folder;
        const json out_dir = params.value("out_dir", json());
        if (out_dir.is_string() && !out_dir.get<std::string>().empty())
            folder = path_from_utf8(out_dir.get<std::string>());
        else if (!pdfs.empty())
            folder = path_from_utf8(pdfs.front()).parent_path();
        else
            folder = fs::current_path();
        try {
            fs::create_directories(folder);
            const auto now = std::chrono::system_clock::now();
            const std::tm t = local_now(now);
            char stamp[64];
            // The microseconds keep two runs begun in the same second apart; with equal names the
            // second would truncate the first one's log.
            std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d-%02d%02d%02d-%06lld", t.tm_year + 1900, t.tm_mon + 1,
                          t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, micros_of(now));
            const fs::path path = folder / path_from_utf8("一括変換ログ_" + std::string(stamp) + ".txt");
            file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
            // Leaving before the connection is made keeps log_path empty, and run then puts no log
            // path into the summary.
            if (!file.is_open()) return;
            log_path = utf8_from_path(fs::absolute(path));
        } catch (const std::exception&) {
            log_caught("batch", "opening the run log file; the run goes on without it");
            return;
        }
        if (!file_connected) {
            // From here on a text sent to the log signal lands in the file too.
            owner.log.connect([this](const std::string& text) { write_file(text); });
            file_connected = true;
        }
        write_file("Pelmio " + version + " 一括変換ログ");
        const std::string where =
            out_dir.is_string() && !out_dir.get<std::string>().empty() ? out_dir.get<std::string>() : "(PDFと同じ場所)";
        write_file("PDF " + std::to_string(pdfs.size()) + " 件 / 出力先 " + where);
        // Reads a setting for the header without throwing. The fallback passed in has to match the
        // default in read_params, as with enable_dim_snap, or the header would report a setting
        // the run does not use.
        auto b = [&](const char* key, bool fallback) {
            const auto it = params.find(key);
            return on_off(it != params.end() && it->is_boolean() ? it->get<bool>() : fallback);
        };
        auto text = [&](const char* key) {
            const auto it = params.find(key);
            return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        write_file("設定: OCRフォールバック=" + b("enable_ocr", false) + " / ノイズ除去=" + b("noise_filter", false) +
                   " / 閉領域=" + b("extract_regions", false) + " / 開口ブリッジ=" + b("bridge_openings", false) +
                   " / 寸法厳密フィット=" + b("dim_exact_fit", false) + " / 寸法拘束=" + b("enable_dim_snap", true) +
                   " / 塗り面=" + b("fill_hatch", false) +
                   " / 文字高=" + (text("text_height_mode") == "em" ? "Jw(em)" : "CAD(大文字高)") +
                   " / PDFのレイヤ=" + b("use_pdf_layers", false) + " / 破線の線種=" + b("keep_dashes", false) +
                   " / 線の太さ=" + b("keep_lineweights", false) + " / ラスタ=" + text("raster_mode") + "(" +
                   text("raster_cfg") + ") / AI精密検算=" + text("raster_vlm"));
    }

    void log_close() {
        if (!file.is_open()) return;
        // Written straight to the file, so this closing line does not reach listeners of the log
        // signal.
        write_file("--- 終了 (ログ: " + log_path + ") ---");
        file.close();
    }

    // ---- folders and publishing ----

    fs::path output_folder(const std::string& pdf, const RunParams& p) const {
        // Without a common output folder each PDF's pages go into the folder of that PDF.
        return p.out_dir ? path_from_utf8(*p.out_dir) : path_from_utf8(pdf).parent_path();
    }

    // Finds the folder in which page folders are made for an output folder. The map is searched by
    // the path as written and then by its normal form: "/out/a/../b" is tried first and "/out/b"
    // next. With neither present the output folder serves as its own staging folder.
    fs::path staging_of(const fs::path& out_folder, const RunParams& p) const {
        const std::string key = utf8_from_path(out_folder);
        const auto it = p.stage_dirs.find(key);
        if (it != p.stage_dirs.end() && it->is_string()) return path_from_utf8(it->get<std::string>());
        const auto normal = p.stage_dirs.find(utf8_from_path(out_folder.lexically_normal()));
        if (normal != p.stage_dirs.end() && normal->is_string()) return path_from_utf8(normal->get<std::string>());
        return out_folder;
    }

    /// Moves a finished file into place. A file there that this run did not
    /// write is the user's (or an earlier run's): it is kept as ".bak" even
    /// with backups off, and the log says so.
    void publish(const std::string& source, const std::string& target, bool make_bak) {
        std::error_code error;
        // A file from an earlier pass is in written and so is not foreign: when pass 2 replaces
        // plan_p01.dxf with backups off, no backup is asked for. If the file's state cannot be
        // read, the error overload gives false and the file does not count as foreign.
        const bool foreign = fs::is_regular_file(path_from_utf8(target), error) && !written.count(target);
        const bool keep = make_bak || foreign;
        publish_output(source, target, keep);
        // Entered after publish_output has returned, so a target whose publishing threw is not
        // taken for one of this run's files.
        written.insert(target);
        if (foreign && !make_bak)
            log("  [保持] 以前のファイル " + name_of(target) + " を " + name_of(target) + ".bak に残しました");
    }

    /// The batch's renaming with a marker, through `publish`; the old path on failure.
    std::string mark(const std::string& path, const std::string& confidence,
                     const std::optional<std::string>& shape, bool make_bak) {
        // The helper decides the marked name and calls back for the move. Passing publish there
        // gives marked names the same protection: a marked file left by an earlier run is kept as
        // a backup.
        return apply_confidence_marker_with(path, confidence, shape,
                                            [&](const std::string& from, const std::string& to) {
                                                publish(from, to, make_bak);
                                            });
    }

    /// A successful conversion's staged file into place; a failure to do so
    /// becomes the page's error.
    void publish_staged(VectorOutcome& out, const std::string& target, bool make_bak) {
        // The error is tested first because result is empty when the conversion threw. Outcomes
        // that were skipped or left unchanged have neither and must be sorted out by the caller
        // before this call.
        if (out.error || !out.result->success) return;
        try {
            publish(out.staged, target, make_bak);
        } catch (...) {  // boundary: a page's failure becomes its result, which the run logs
            out.error = describe_current_exception();
        }
    }

    /// While it lives, a page on a pool thread reads its PDF in an engine no
    /// other page uses meanwhile: on the one the process shares, pages side
    /// by side queued for its locks (every allocation and reference count in
    /// it takes the same one) and left CPUs idle. Engines go back to the run
    /// for its later pages, their fonts and caches warm. A run of one page at
    /// a time keeps to the shared engine.
    class EngineLease {
    public:
        explicit EngineLease(Impl& run) : run_(run) {
            // With one page at a time engine_ stays null, and the destructor has nothing to give
            // back.
            if (run.threads <= 1) return;
            {
                // The lock covers taking an engine from the list and nothing more; making a new
                // one below happens outside it, so other pages do not wait for that.
                std::lock_guard<std::mutex> guard(run.engines_mutex);
                if (!run.idle_engines.empty()) {
                    // The engine returned last is taken first.
                    engine_ = std::move(run.idle_engines.back());
                    run.idle_engines.pop_back();
                }
            }
            // The list was empty, so the pool grows by one. Engines are made when no idle one is
            // left, which keeps their number to the most that were in use together.
            if (!engine_) {
                try {
                    engine_ = std::make_unique<pdf_backend::PrivateEngine>();
                } catch (const std::bad_alloc&) {  // error value: the page reads in the shared engine
                    log_caught("batch", "no engine of its own for a page");
                    return;
                }
            }
            // Entered once the engine is certain; from here until the lease ends this page's
            // reading goes to it.
            scope_.emplace(*engine_);
        }
        // The scope must end before the engine is put back. In the other order another thread
        // could take the engine from the list while this one still had it in use.
        ~EngineLease() {
            if (!engine_) return;
            scope_.reset();
            std::lock_guard<std::mutex> guard(run_.engines_mutex);
            run_.idle_engines.push_back(std::move(engine_));
        }
        EngineLease(const EngineLease&) = delete;
        EngineLease& operator=(const EngineLease&) = delete;

    private:
        Impl& run_;
        std::unique_ptr<pdf_backend::PrivateEngine> engine_;
        // Declared after engine_, so it would also be destroyed before the engine it refers to.
        std::optional<pdf_backend::EngineScope> scope_;
    };

    // ---- the converters ----

    pv::ConvertOptions vector_options(const Task& task, const RunParams& p, std::optional<double> scale, bool defer,
                                      const Note& note) const {
        // Translates the run's parameters into options for one page. The three vector passes share
        // this and differ in scale and defer: the first gives no scale, pass 2 gives the chosen
        // one, and the OCR pass gives none and sets defer to false.
        pv::ConvertOptions o;
        o.page_index = task.page;
        o.scale_override = scale;
        o.enable_ocr = p.enable_ocr;
        o.defer_ocr_scale = defer;
        o.noise_filter = p.noise_filter;
        o.noise_min_pt = p.noise_min_pt;
        o.extract_regions = p.extract_regions;
        o.region_bridge_openings = p.bridge_openings;
        o.dim_exact_fit = p.dim_exact_fit;
        o.enable_dim_snap = p.enable_dim_snap;
        o.fill_hatch = p.fill_hatch;
        o.text_height_mode = p.text_height_mode;
        o.use_pdf_layers = p.inherit.use_pdf_layers;
        o.keep_dashes = p.inherit.keep_dashes;
        o.keep_lineweights = p.inherit.keep_lineweights;
        // The callbacks hold their own share of the flag instead of a reference to this object.
        const auto flag = cancel_flag;
        // The return value asks the converter to stop. An empty message is not passed on as a
        // note, but the flag is still reported.
        o.progress_callback = [note, flag](const std::string& message, int) {
            if (!message.empty()) note(message);
            return flag->load();
        };
        // Lets a cancel reach the page's reading too, not only the stage checks.
        o.stop_requested = [flag] { return flag->load(); };
        return o;
    }

    /// The output folder made, and a new page folder in its staging folder.
    PageFolder page_folder_for(const Task& task, const RunParams& p) const {
        const fs::path folder = path_from_utf8(task.out_path).parent_path();
        // Needed before the page folder: when no staging folder is configured, the page folder is
        // made right inside this one, and PageFolder does not create its parent.
        fs::create_directories(folder);
        return PageFolder(staging_of(folder, p));
    }

    // The staged file carries the final file name, so publishing changes just the folder, and a
    // marker added to the raster file's name in staging carries over.
    static std::string staged_path(const PageFolder& folder, const Task& task) {
        return utf8_from_path(folder.path() / path_from_utf8(task.out_path).filename());
    }

    /// Converts a vector page into its page folder (pool thread).
    VectorOutcome convert_vector(const Task& task, const RunParams& p, std::optional<double> scale, bool defer,
                                 const Note& note) const {
        VectorOutcome out;
        // Tested before anything is created, so a page that comes after the cancel leaves no
        // folder behind.
        if (cancelled()) {
            out.skipped = true;
            return out;
        }
        const auto start = std::chrono::steady_clock::now();
        try {
            out.folder = page_folder_for(task, p);
            out.staged = staged_path(out.folder, task);
            out.result = converters.vector(task.pdf, out.staged, vector_options(task, p, scale, defer, note));
            // A cancel that arrives while the converter is finishing counts too: the finished file
            // is then not published, and it goes with its page folder.
            out.cancelled = cancelled() || out.result->cancelled;
        } catch (...) {  // boundary: a page's failure becomes its result, which the run logs
            out.error = describe_current_exception();
        }
        // Measured for failed pages as well, since end_entry logs the time in both cases.
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return out;
    }

    /// Converts a scanned page into its page folder, marked there (pool thread).
    RasterOutcome convert_raster(const Task& task, const RunParams& p, const Note& note) const {
        RasterOutcome out;
        // Filled in ahead so that a page whose setup or conversion throws still has its names for
        // the log entry.
        out.result.pdf_path = task.pdf;
        out.result.page_index = task.page;
        out.result.out_path = task.out_path;
        out.result.config_used = p.raster_cfg;
        if (cancelled()) {
            out.skipped = true;
            return out;
        }
        const auto start = std::chrono::steady_clock::now();
        try {
            out.folder = page_folder_for(task, p);
            RasterCoreOptions o;
            o.raster_config = p.raster_cfg;
            o.scale_denom = p.raster_scale;
            o.dim_vlm = p.raster_vlm;
            o.extract_regions = p.extract_regions;
            o.bridge_openings = p.bridge_openings;
            const auto flag = cancel_flag;
            o.progress_callback = [note, flag](const std::string& message, int) {
                note("🖨 " + message);
                return flag->load();
            };
            // Replaces the whole result, including the values set above.
            out.result = converters.raster(task.pdf, task.page, staged_path(out.folder, task), o);
        } catch (...) {  // boundary: a page's failure becomes its result, which the run logs
            const CaughtError error = describe_current_exception();
            out.result.success = false;
            out.result.error = error_text(error);
        }
        // The flag overrides even a finished page; with success false, publish_raster will not
        // move its file.
        if (cancelled() || out.result.error == "cancelled") {
            out.cancelled = true;
            out.result.success = false;
            out.result.error = "cancelled";
        }
        // Set again because the converter's result has replaced the earlier values; raster_entry
        // and the list of low-confidence pages read them.
        out.result.pdf_path = task.pdf;
        out.result.page_index = task.page;
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return out;
    }

    /// The run thread's half of a raster page: the marked file goes into
    /// the final folder under its marked name.
    void publish_raster(RasterOutcome& out, const Task& task, const RunParams& p) {
        // The same cases are turned away here as in the callbacks, so a failed or cancelled page
        // cannot reach the output folder.
        if (!out.result.success || out.cancelled) return;
        const fs::path final_folder = path_from_utf8(task.out_path).parent_path();
        // Takes the name from the staged result and not from the task, because the raster
        // converter may have put a marker into it.
        const std::string target = utf8_from_path(final_folder / path_from_utf8(out.result.out_path).filename());
        try {
            publish(out.result.out_path, target, p.make_bak);
            // Changed after the move has succeeded; the summary and the redo list then point to
            // the published file, not into a page folder about to be removed.
            out.result.out_path = target;
        } catch (...) {  // boundary: a page's failure becomes its result, which the run logs
            const CaughtError error = describe_current_exception();
            // A failed move turns a converted page into a failed one, so the callers must look at
            // success after this call, not before.
            out.result.success = false;
            out.result.error = error_text(error);
        }
    }

    // A step inside a page moves no counter, hence -1 for both numbers. The text goes to the
    // progress signal and the file but not to the log signal, which keeps the visible log to one
    // entry per page.
    void note_vector(const std::string& message) {
        owner.progress.call(-1, -1, message);
        write_file("      · " + message);
    }

    std::string raster_entry(const RasterCoreResult& r, std::size_t i, std::size_t n) const {
        const std::string pdf = name_of(r.pdf_path);
        const std::string page = std::to_string(r.page_index + 1);
        // A failed page has no output name or scale worth showing, so its entry ends with the
        // error.
        if (!r.success) return "[RAS-NG " + pad3(i) + "/" + std::to_string(n) + "] " + pdf + " p" + page + ": " + r.error;
        // Without a denominator the drawing is in paper size, which the log states instead of a
        // ratio.
        const std::string scale = r.scale_denom ? "1:" + whole(std::nearbyint(*r.scale_denom)) : "紙寸1:1";
        std::string entry = "[RAS " + pad3(i) + "/" + std::to_string(n) + "] " + pdf + " p" + page + " → " +
                            name_of(r.out_path) + " | " + confidence_label(r.confidence) + " | " + scale + " (" +
                            r.scale_source + ") | 線=" + format_thousands(r.segments, 0);
        if (r.n_regions > 0) entry += " | 閉領域=" + format_thousands(r.n_regions, 0);
        return entry;
    }

    // Builds the log entry of a successful vector page from its statistics. Sections are added
    // when their data is there, so a converter that reports no dim_snap or no shape grade gives a
    // shorter entry, not an error.
    std::string ok_entry(const pv::ConversionResult& r, std::size_t i, std::size_t total, const Task& task,
                         const RunParams& p) const {
        std::string entry = "[OK " + pad3(i) + "/" + std::to_string(total) + "] " + name_of(task.pdf) + " p" +
                            std::to_string(task.page + 1) + " → " + name_of(task.out_path) + " | " +
                            confidence_label(r.scale_confidence) + " | " + r.scale_source +
                            " | LINE=" + format_thousands(static_cast<double>(count_of(r.stats, "line_entities")), 0);
        if (r.is_empty) entry += " ⚠空ページ";
        const auto snap = r.stats.find("dim_snap");
        if (snap != r.stats.end() && snap->is_object()) {
            if (flag_of(*snap, "applied")) {
                const double shift = snap->value("max_shift_paper_mm", 0.0);
                entry += " | 寸法拘束: 適用 " + std::to_string(count_of(*snap, "n_constraints")) + "本・最大移動 " +
                         fixed(shift, 2) + "mm紙・矛盾 " + std::to_string(count_of(*snap, "n_inconsistent"));
            } else {
                const auto reason = snap->find("reason");
                // An unapplied snap without a usable reason is shown with "?".
                const std::string why =
                    reason != snap->end() && reason->is_string() && !reason->get<std::string>().empty()
                        ? reason->get<std::string>()
                        : "?";
                entry += " | 寸法拘束: 不適用 (" + why + ")";
            }
        }
        if (const std::optional<std::string> grade = pdf_convert::shape_grade(r)) {
            const json shape = pdf_convert::shape_result(r);
            entry += " | 形:" + std::string(pdf_convert::confidence_mark(*grade)) + "(再現" +
                     percent_or_dash(shape, "recall_pct") + "%/余剰" + percent_or_dash(shape, "surplus_pct") + "%)";
        }
        // An empty page has no entities that could have inherited anything, so the tag is left
        // out.
        if (!r.is_empty) entry += pdf_layers::inherit_log_tag(r.stats, p.inherit);
        return entry;
    }

    // ---- the task list ----

    /// Output paths unique within the run: a second PDF of the same stem
    /// into the same folder (a/plan.pdf and b/plan.pdf) writes plan_2_pNN.
    std::string unique_stem(const std::string& pdf, const fs::path& folder, std::map<std::string, std::string>& taken) {
        const std::string stem = utf8_from_path(path_from_utf8(pdf).stem());
        // The key holds the folder as well as the stem, so equal stems in different folders do not
        // collide.
        auto key_of = [&](const std::string& s) {
            std::string key = utf8_from_path((folder / path_from_utf8(s)).lexically_normal());
            // Folders on Windows and macOS ignore the case of Latin letters.
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return key;
        };
        std::string chosen = stem;
        // A name blocks when another PDF holds it. After a/plan.pdf has "plan", b/plan.pdf gets
        // "plan_2"; if "plan_2" is already held by a third file, the count goes on to "plan_3".
        for (int n = 2; taken.count(key_of(chosen)) && taken[key_of(chosen)] != pdf; ++n)
            chosen = stem + "_" + std::to_string(n);
        taken[key_of(chosen)] = pdf;
        return chosen;
    }

    // Page 0 of "plan" gives plan_p01.dxf; two digits are a minimum, so page 99 gives
    // plan_p100.dxf.
    static std::string page_name(const std::string& stem, int page) {
        char nn[16];
        std::snprintf(nn, sizeof(nn), "%02d", page + 1);
        return stem + "_p" + nn + ".dxf";
    }

    // ---- the passes ----

    json run_impl() {
        // Read before any work, so a missing parameter stops the run with no file written.
        const RunParams p = read_params(params);
        std::vector<Task> tasks;
        std::map<std::string, std::string> taken;
        for (const std::string& pdf : pdfs) {
            // Counting pages can take time over a long list. No page has been converted yet, so
            // the short summary can leave out the marker step and the closing entries.
            if (cancelled()) return json{{"cancelled", true}, {"ok_count", 0}, {"ng_count", 0}};
            int count = 0;
            try {
                count = converters.page_count(pdf);
            } catch (...) {  // boundary: a page's failure becomes its result, which the run logs
                const CaughtError error = describe_current_exception();
                log("[ERR] " + name_of(pdf) + ": " + error.message);
                // A PDF whose pages cannot be counted is logged and adds no tasks; the remaining
                // PDFs go on.
                continue;
            }
            std::vector<int> pages;
            if (p.select_mode) {
                // A PDF missing from the selection is converted whole, whereas one with an empty
                // list gives no pages and is passed over below.
                const auto entry = p.page_selection.find(pdf);
                if (entry == p.page_selection.end()) {
                    for (int k = 0; k < count; ++k) pages.push_back(k);
                    log("[INFO] " + name_of(pdf) + ": ページ未選択のため全" + std::to_string(count) + "ページを変換");
                } else {
                    for (const json& k : *entry)
                        if (k.is_number_integer()) pages.push_back(k.get<int>());
                }
            } else if (p.all_pages) {
                for (int k = 0; k < count; ++k) pages.push_back(k);
            } else if (count > 0) {
                // With neither a selection nor "all pages", the first page is taken.
                pages.push_back(0);
            }
            // Leaving before unique_stem means that a PDF without pages reserves no name.
            if (pages.empty()) continue;
            const fs::path folder = output_folder(pdf, p);
            const std::string own = utf8_from_path(path_from_utf8(pdf).stem());
            const std::string stem = unique_stem(pdf, folder, taken);
            if (stem != own)
                log("[INFO] " + name_of(pdf) + ": 同名のPDFの出力と重ならないよう " + page_name(stem, pages.front()) +
                    " の形で書き出します");
            // The list is complete after this loop and is not changed later, so the passes can
            // keep indices and references into it.
            for (int page : pages) tasks.push_back({pdf, page, utf8_from_path(folder / path_from_utf8(page_name(stem, page)))});
        }
        const std::size_t total = tasks.size();
        owner.progress.call(0, static_cast<int>(total), "処理開始: 全 " + std::to_string(total) + " ページ");
        log("=== 一括変換開始: " + std::to_string(total) + " ページ ===");

        // ok_count and ng_count belong to the first pass; pages redone later do not enter them
        // again. ras_ok counts raster successes of both modes, ras_failed_empty just the failed
        // redos of empty pages.
        int ok_count = 0, ng_count = 0, corrected = 0, ras_ok = 0, ras_failed_empty = 0;
        std::vector<std::string> failed_pages, empty_pages;
        std::vector<PageRecord> records;
        std::vector<RasterCoreResult> raster_results;
        // For each PDF, the scales its pages detected with high or medium confidence; pass 2 takes
        // its majority from them.
        std::map<std::string, std::vector<double>> scale_lists;
        // PDFs in the order of their first successful page.
        std::vector<std::string> pdf_order;
        const std::string tt = std::to_string(total);

        auto page_label = [&](const Task& t) { return name_of(t.pdf) + " p" + std::to_string(t.page + 1); };
        auto progress_line = [&](std::size_t i) {
            owner.progress.call(static_cast<int>(i), static_cast<int>(total),
                                "処理中: " + std::to_string(i) + "/" + tt + "  (OK=" + std::to_string(ok_count) +
                                    " / NG=" + std::to_string(ng_count) + ")");
        };
        auto end_entry = [&](std::size_t i, double seconds) {
            write_file("◀ [" + std::to_string(i) + "/" + tt + "] 所要 " + fixed(seconds, 1) + "秒");
        };
        auto note_vector_fn = [this](const std::string& m) { note_vector(m); };
        auto note_raster_fn = [this](const std::string& m) {
            owner.progress.call(-1, -1, m);
            write_file("      · " + m);
        };
        // A page starts only while no cancel was asked; what a thread had
        // started before the cancel still comes in as it ends.
        auto not_cancelled = [this] { return !cancelled(); };
        // k is the index of the page about to begin and therefore also the number of pages before
        // it, which is what the message reports. Returning false ends the pass.
        auto begin_task = [&](std::size_t k, bool started) {
            if (!started) {
                log("[中止] " + std::to_string(k) + "/" + tt + " 完了で中断");
                return false;
            }
            write_file("▶ [" + std::to_string(k + 1) + "/" + tt + "] " + page_label(tasks[k]) + " 開始");
            return true;
        };
        auto begin_quietly = [](std::size_t, bool started) { return started; };
        // Once the cancel flag is set, a page under way can only end
        // cancelled and unpublished, so the run answers the cancel as soon as
        // it sees the flag rather than when the page next looks at it.
        auto stop_quietly = [](std::size_t) { return false; };

        // First pass.
        if (p.raster_mode == "all") {
            // Sized up front so that each page writes to a slot of its own; growing the vector
            // during the pass would move slots in use by other threads.
            std::vector<RasterOutcome> outs(total);
            run_side_by_side(
                threads, total, not_cancelled,
                [&](std::size_t k, const Note& note) {
                    // Declared before the conversion so that the engine stays reserved until the
                    // page is done.
                    const EngineLease engine(*this);
                    outs[k] = convert_raster(tasks[k], p, note);
                },
                note_raster_fn, begin_task,
                [&](std::size_t k) {
                    const std::size_t i = k + 1;
                    RasterOutcome& out = outs[k];
                    if (out.skipped) {
                        log("[中止] " + std::to_string(i - 1) + "/" + tt + " 完了で中断");
                        return false;
                    }
                    if (out.cancelled) {
                        log("[中止] " + std::to_string(i - 1) + "/" + tt + " 完了で中断");
                        return false;
                    }
                    // Has to come before the success test, since a failed move changes the outcome
                    // to a failure.
                    publish_raster(out, tasks[k], p);
                    if (out.result.success) {
                        ++ok_count;
                        ++ras_ok;
                    } else {
                        ++ng_count;
                        failed_pages.push_back(page_label(tasks[k]) + ": " + out.result.error);
                    }
                    raster_results.push_back(out.result);
                    log(raster_entry(out.result, i, total));
                    progress_line(i);
                    end_entry(i, out.seconds);
                    // Removes the page's folder now. Otherwise the staged leftovers of the whole
                    // pass would stay on disk until outs is destroyed.
                    out.folder = PageFolder();
                    return true;
                },
                [&](std::size_t k) {
                    log("[中止] " + std::to_string(k) + "/" + tt + " 完了で中断");
                    return false;
                });
        } else {
            std::vector<VectorOutcome> outs(total);
            run_side_by_side(
                threads, total, not_cancelled,
                [&](std::size_t k, const Note& note) {
                    const EngineLease engine(*this);
                    // With OCR enabled, reading the scale by OCR is put off: pass 2 may settle the
                    // page from its neighbours, and the OCR pass takes those still open.
                    outs[k] = convert_vector(tasks[k], p, std::nullopt, p.enable_ocr, note);
                },
                note_vector_fn, begin_task,
                [&](std::size_t k) {
                    const std::size_t i = k + 1;
                    VectorOutcome& out = outs[k];
                    const Task& task = tasks[k];
                    if (out.skipped) {
                        log("[中止] " + std::to_string(i - 1) + "/" + tt + " 完了で中断");
                        return false;
                    }
                    if (!out.error && out.cancelled) {
                        log("[中止] " + std::to_string(i - 1) + "/" + tt + " 完了で中断 (" + page_label(task) +
                            " は途中で打ち切り)");
                        return false;
                    }
                    // May set out.error, so the three-way test below must follow it.
                    publish_staged(out, task.out_path, p.make_bak);
                    if (out.error) {
                        ++ng_count;
                        failed_pages.push_back(page_label(task) + ": " + error_text(*out.error));
                        log("[ERR " + pad3(i) + "/" + tt + "] " + page_label(task) + ": " + error_text(*out.error));
                    } else if (out.result->success) {
                        pv::ConversionResult& r = *out.result;
                        r.out_path = task.out_path;
                        ++ok_count;
                        // Tested before the [] below, which creates the entry. A PDF is thus
                        // listed once, even if its pages have no usable scale and its list stays
                        // empty.
                        if (!scale_lists.count(task.pdf)) pdf_order.push_back(task.pdf);
                        std::vector<double>& list = scale_lists[task.pdf];
                        // Weakly detected scales get no vote. Snapping lets slightly different
                        // measurements of the same scale fall together.
                        if (r.scale_confidence == "high" || r.scale_confidence == "medium")
                            list.push_back(snap_to_common_scale(r.scale_factor));
                        if (r.is_empty) empty_pages.push_back(page_label(task));
                        log(ok_entry(r, i, total, task, p));
                        const auto snap = r.stats.find("dim_snap");
                        if (snap != r.stats.end() && snap->is_object()) {
                            const auto bad = snap->find("inconsistent");
                            if (bad != snap->end() && bad->is_array()) {
                                int shown = 0;
                                for (const json& e : *bad) {
                                    // At most ten contradictions are listed per page; the entry
                                    // above still gives the full count.
                                    if (shown++ >= 10) break;
                                    log("        ⚠ 記載寸法の矛盾 (拘束から除外): " +
                                        (e.is_string() ? e.get<std::string>() : e.dump()));
                                }
                            }
                        }
                        // Comes last because it moves the result out: r must not be read after
                        // this, and the log entry has been built already.
                        records.push_back({k, task.out_path, std::move(r), false, false});
                    } else {
                        // Ended without success but also without an exception. No record is made,
                        // so the later passes leave the page out.
                        pv::ConversionResult& r = *out.result;
                        r.out_path = task.out_path;
                        const std::string error = r.error.value_or("");
                        ++ng_count;
                        failed_pages.push_back(page_label(task) + ": " + error);
                        log("[NG " + pad3(i) + "/" + tt + "] " + page_label(task) + ": " + error);
                    }
                    progress_line(i);
                    end_entry(i, out.seconds);
                    out.folder = PageFolder();
                    return true;
                },
                [&](std::size_t k) {
                    log("[中止] " + std::to_string(k) + "/" + tt + " 完了で中断 (" + page_label(tasks[k]) +
                        " は途中で打ち切り)");
                    return false;
                });
        }

        // Raster pass for empty pages.
        if (p.raster_mode == "auto" && !cancelled()) {
            std::vector<std::size_t> targets;
            // Records are picked by index, and the vector keeps its size from here on, so the
            // indices hold through the remaining passes.
            for (std::size_t r = 0; r < records.size(); ++r)
                if (records[r].result.is_empty) targets.push_back(r);
            if (!targets.empty()) {
                const std::size_t n = targets.size();
                log("\n--- 🖨 自動判定: 空ページ " + std::to_string(n) + " 件をラスタ図面モードで再変換 ---");
                std::vector<RasterOutcome> outs(n);
                run_side_by_side(
                    threads, n, not_cancelled,
                    [&](std::size_t k, const Note& note) {
                        const EngineLease engine(*this);
                        // Two steps of indirection: k counts the empty pages, targets[k] is the
                        // record, and its task is the page.
                        outs[k] = convert_raster(tasks[records[targets[k]].task], p, note);
                    },
                    note_raster_fn,
                    [&](std::size_t k, bool started) {
                        if (started) return true;
                        log("[中止] ラスタ再変換 " + std::to_string(k) + "/" + std::to_string(n) + " で中断");
                        return false;
                    },
                    [&](std::size_t k) {
                        RasterOutcome& out = outs[k];
                        PageRecord& record = records[targets[k]];
                        const Task& task = tasks[record.task];
                        if (out.skipped) {
                            log("[中止] ラスタ再変換 " + std::to_string(k) + "/" + std::to_string(n) + " で中断");
                            return false;
                        }
                        if (out.cancelled) return false;
                        publish_raster(out, task, p);
                        if (out.result.success) {
                            ++ras_ok;
                            // Marks the page as settled. On failure the flag stays false, so the
                            // vector record remains and can still go through pass 2 and the OCR
                            // pass.
                            record.raster_replaced = true;
                            record.out_path = out.result.out_path;
                        } else {
                            ++ras_failed_empty;
                            failed_pages.push_back(page_label(task) + " (ラスタ再変換): " + out.result.error);
                        }
                        raster_results.push_back(out.result);
                        log(raster_entry(out.result, k + 1, n));
                        out.folder = PageFolder();
                        return true;
                    },
                    stop_quietly);
            }
        }

        // Pass 2: scale completion from the scale that dominates the PDF.
        std::map<std::string, double> dominant;
        // Finds the most frequent scale of each PDF. The strict comparison lets the earliest win a
        // tie: in {100, 50, 50, 100} both occur twice and 100 is kept. An empty list leaves the
        // PDF without a dominant scale, and pass 2 then passes over its pages.
        for (const std::string& pdf : pdf_order) {
            const std::vector<double>& list = scale_lists[pdf];
            std::optional<double> best;
            std::size_t best_count = 0;
            for (double s : list) {
                const std::size_t c = static_cast<std::size_t>(std::count(list.begin(), list.end(), s));
                if (c > best_count) {
                    best = s;
                    best_count = c;
                }
            }
            if (best) dominant[pdf] = *best;
        }
        if (!dominant.empty() && !cancelled()) {
            std::vector<std::size_t> targets;
            for (std::size_t r = 0; r < records.size(); ++r) {
                const PageRecord& rec = records[r];
                const std::string& conf = rec.result.scale_confidence;
                // Pages with a weak or no scale, in a PDF that has a majority, whose file is still
                // the vector one.
                if ((conf == "none" || conf == "low") && dominant.count(tasks[rec.task].pdf) && !rec.raster_replaced)
                    targets.push_back(r);
            }
            if (!targets.empty()) {
                log("\n--- スケール補完: 検出失敗/低信頼 " + std::to_string(targets.size()) +
                    " ページを文書多数派縮尺で再変換 ---");
                std::vector<VectorOutcome> outs(targets.size());
                run_side_by_side(
                    threads, targets.size(), not_cancelled,
                    [&](std::size_t k, const Note& note) {
                        const EngineLease engine(*this);
                        // Read on a pool thread while other records are being updated by the
                        // finishing callback; this one is changed there after its own work has
                        // ended.
                        const PageRecord& rec = records[targets[k]];
                        const Task& task = tasks[rec.task];
                        // convert_vector makes the same test, but this one also spares reading the
                        // title block after a cancel.
                        if (cancelled()) {
                            outs[k].skipped = true;
                            return;
                        }
                        std::optional<double> title;
                        try {
                            // A title block that cannot be read is no failure of the page: title
                            // stays empty, and the choice is made from the other two scales.
                            title = converters.title_block_scale(task.pdf, task.page);
                        } catch (const std::exception&) {
                            log_caught("batch", "reading the title block of " + page_label(task));
                        }
                        const double current = rec.result.scale_factor;
                        const auto [chosen, source] = batch_pass2_scale(current, dominant.at(task.pdf), title);
                        // Another conversion at the same scale would gain nothing. The page keeps
                        // its file and its grade, and corrected stays false, so the OCR pass may
                        // still take it.
                        if (std::abs(chosen - current) < 1e-6) {
                            outs[k].unchanged = true;
                            return;
                        }
                        outs[k] = convert_vector(task, p, chosen, p.enable_ocr, note);
                        // Set after the call because the assignment above replaces the whole
                        // outcome and would wipe values set earlier.
                        outs[k].chosen = chosen;
                        outs[k].chosen_source = source;
                    },
                    note_vector_fn, begin_quietly,
                    [&](std::size_t k) {
                        VectorOutcome& out = outs[k];
                        PageRecord& rec = records[targets[k]];
                        const Task& task = tasks[rec.task];
                        // The unchanged case must be handled before publish_staged, which would
                        // read a result that is not there.
                        if (out.skipped || (!out.error && out.cancelled && !out.unchanged)) return false;
                        if (out.unchanged) return true;
                        // Goes over the first pass's file under the same unmarked name; the
                        // markers come later.
                        publish_staged(out, rec.out_path, p.make_bak);
                        if (out.error) {
                            // The record is left as it was, with the scale and grade of the first
                            // conversion, and the page still gets its marker below.
                            log("  ✗ " + page_label(task) + ": " + error_text(*out.error));
                        } else if (!out.result->success) {
                            log("  ✗ " + page_label(task) + ": " + out.result->error.value_or("変換失敗"));
                        } else {
                            // Read before the record takes the new result, as the log line shows
                            // both scales.
                            const double current = rec.result.scale_factor;
                            out.result->out_path = rec.out_path;
                            rec.result = std::move(*out.result);
                            rec.corrected = true;
                            ++corrected;
                            log("  ↺ " + page_label(task) + ": 1:" + whole(current) + " → 1:" + whole(out.chosen) + " (" +
                                out.chosen_source + ")");
                        }
                        out.folder = PageFolder();
                        return true;
                    },
                    stop_quietly);
            }
        }

        // OCR pass for pages nothing else could settle.
        if (!cancelled()) {
            std::vector<std::size_t> targets;
            for (std::size_t r = 0; r < records.size(); ++r) {
                const PageRecord& rec = records[r];
                // Pages whose converter reported the OCR as put off and whose scale is still
                // unknown; those settled by the majority or redone as raster are left out, which
                // saves the slow reading.
                if (flag_of(rec.result.stats, "ocr_scale_deferred") && rec.result.scale_confidence == "none" &&
                    !rec.corrected && !rec.raster_replaced)
                    targets.push_back(r);
            }
            if (!targets.empty()) {
                log("\n--- 縮尺OCR: 多数派でも決まらなかった " + std::to_string(targets.size()) + " ページを読み取り ---");
                std::vector<VectorOutcome> outs(targets.size());
                run_side_by_side(
                    threads, targets.size(), not_cancelled,
                    [&](std::size_t k, const Note& note) {
                        const EngineLease engine(*this);
                        // The same conversion as in the first pass, with no scale given, but with
                        // defer off so that the OCR takes place this time.
                        outs[k] = convert_vector(tasks[records[targets[k]].task], p, std::nullopt, false, note);
                    },
                    note_vector_fn, begin_quietly,
                    [&](std::size_t k) {
                        VectorOutcome& out = outs[k];
                        PageRecord& rec = records[targets[k]];
                        const Task& task = tasks[rec.task];
                        if (out.skipped || (!out.error && out.cancelled)) return false;
                        publish_staged(out, rec.out_path, p.make_bak);
                        if (out.error) {
                            log("  ✗ " + page_label(task) + ": " + error_text(*out.error));
                        } else if (out.result->success) {
                            out.result->out_path = rec.out_path;
                            rec.result = std::move(*out.result);
                            // Refers to the record, because the outcome's result has just been
                            // moved from.
                            const pv::ConversionResult& r = rec.result;
                            // The page is replaced whether or not the OCR found a scale; just the
                            // log line differs.
                            if (r.scale_confidence != "none")
                                log("  ↺ " + page_label(task) + ": 1:1 → 1:" + whole(r.scale_factor) + " (" +
                                    r.scale_source + ")");
                            else
                                log("  － " + page_label(task) + ": 縮尺は決まらず (" + r.scale_source + ")");
                        }
                        out.folder = PageFolder();
                        return true;
                    },
                    stop_quietly);
            }
        }

        // Confidence markers, also after a cancel.
        if (!records.empty()) {
            // Kept until after the passes that replace files, since those publish to the unmarked
            // path. After a cancel it still marks the pages that were finished.
            log("\n--- 信頼度マーカー付与 ---");
            for (PageRecord& rec : records) {
                // The raster converter has already put its mark into this name, and result still
                // describes the empty vector page.
                if (rec.raster_replaced) {
                    log("  " + name_of(rec.out_path) + "  [ラスタ]");
                    continue;
                }
                // A completed scale comes from the document or title block rather than from the
                // page's own detection, so it is shown as "medium" whatever the converter
                // reported.
                const std::string confidence = rec.corrected ? "medium" : rec.result.scale_confidence;
                const std::optional<std::string> shape = pdf_convert::shape_grade(rec.result);
                // mark returns the old path when the renaming fails, so the record points to an
                // existing name either way.
                rec.out_path = mark(rec.out_path, confidence, shape, p.make_bak);
                rec.result.out_path = rec.out_path;
                std::string entry = "  " + name_of(rec.out_path) + "  [" + confidence_label(confidence);
                if (shape) entry += " / 形:" + std::string(pdf_convert::confidence_mark(*shape));
                log(entry + "]");
            }
        }

        // Closing entries.
        std::string done = "\n=== 完了: " + std::to_string(ok_count) + " 成功 / " + std::to_string(ng_count) + " 失敗";
        if (corrected > 0) done += " / " + std::to_string(corrected) + " スケール補完";
        if (ras_ok > 0) done += " / 🖨ラスタ " + std::to_string(ras_ok) + " 頁";
        if (!empty_pages.empty()) done += " / " + std::to_string(empty_pages.size()) + " 空ページ";
        log(done + " ===");

        // Empty pages and pages replaced by raster would distort the totals of what was inherited
        // from the PDF.
        std::vector<json> inherit_stats;
        for (const PageRecord& rec : records)
            if (!rec.result.is_empty && !rec.raster_replaced) inherit_stats.push_back(rec.result.stats);
        const std::vector<std::string> inherit_lines = pdf_layers::inherit_batch_summary(inherit_stats, p.inherit);
        for (const std::string& line : inherit_lines) log(line);

        // Two lists of the same pages: plain names for the log, and full entries with path, page
        // and scale from which a page can be converted again.
        json ras_low = json::array(), ras_low_items = json::array();
        for (const RasterCoreResult& r : raster_results) {
            // Failed raster pages are left to the list of failed pages.
            if (!r.success || (r.confidence != "low" && r.confidence != "none")) continue;
            ras_low.push_back(name_of(r.out_path));
            ras_low_items.push_back({{"out_path", r.out_path},
                                     {"pdf_path", r.pdf_path},
                                     {"page_index", r.page_index},
                                     {"confidence", r.confidence},
                                     {"scale_denom", r.scale_denom ? json(*r.scale_denom) : json()}});
        }
        if (!ras_low.empty()) {
            log("--- 🖨 縮尺が低信頼のラスタ頁 " + std::to_string(ras_low.size()) +
                " 件 — 下の「🎯 縮尺が低信頼の頁」で選んでその場でやり直せます ---");
            for (const json& name : ras_low) log("  ⚠ " + name.get<std::string>());
        }
        if (!failed_pages.empty()) {
            log("--- 失敗したページ ---");
            for (const std::string& entry : failed_pages) log("  ✗ " + entry);
        }
        if (!empty_pages.empty()) {
            if (p.raster_mode == "auto" && ras_ok > 0) {
                // Pages whose raster conversion failed are not claimed as redone.
                if (ras_failed_empty > 0)
                    log("--- 空ページ → 🖨ラスタ図面モードで再変換: " + std::to_string(ras_ok) + " 件成功 / " +
                        std::to_string(ras_failed_empty) + " 件失敗 (上記[RAS]・[RAS-NG]参照) ---");
                else
                    log("--- 空ページ → 🖨ラスタ図面モードで再変換済み (上記[RAS]参照) ---");
            } else {
                log("--- 空ページ (図形0件・要確認) ---");
                for (const std::string& entry : empty_pages) log("  ⚠ " + entry);
            }
        }

        // run adds "cancelled" and "log_path" afterwards, so a run cut short by a cancel returns
        // its partial counts through here as well.
        return json{{"ok_count", ok_count},
                    {"ng_count", ng_count},
                    {"corrected", corrected},
                    {"ras_ok", ras_ok},
                    {"ras_failed", ras_failed_empty},
                    {"ras_low", ras_low},
                    {"ras_low_items", ras_low_items},
                    {"raster_cfg", p.raster_cfg},
                    {"extract_regions", p.extract_regions},
                    {"bridge_openings", p.bridge_openings},
                    {"inherit_lines", inherit_lines},
                    {"failed_pages", failed_pages},
                    {"empty_pages", empty_pages},
                    {"raster_mode", p.raster_mode},
                    {"total", total}};
    }
};

// Impl gets a reference to this object and uses its signals later; nothing is converted until run
// is called.
BatchConversion::BatchConversion(std::vector<std::string> pdf_paths, nlohmann::json params, std::string version,
                                 std::shared_ptr<std::atomic<bool>> cancel_flag, Converters converters)
    : impl_(std::make_unique<Impl>(*this, std::move(pdf_paths), std::move(params), std::move(version),
                                   std::move(cancel_flag), std::move(converters))) {}

// Defined here because destroying the unique_ptr needs the complete Impl type, which the header
// does not have to show.
BatchConversion::~BatchConversion() = default;

// Raises the flag and returns at once. The run answers later, so a caller must wait for
// result_ready before taking the run as ended.
void BatchConversion::cancel() { impl_->cancel_flag->store(true); }

bool BatchConversion::cancelled() const { return impl_->cancelled(); }

// Empty before run and when the log file could not be opened.
const std::string& BatchConversion::log_path() const { return impl_->log_path; }

// The frame around run_impl: whatever the passes throw becomes a "fatal" summary, and the image
// thread count, the log file and the result signal are dealt with on both paths.
void BatchConversion::run() {
    Impl& d = *impl_;
    d.log_open();
    // OpenCV keeps one thread count for the process, so the old value is remembered for the code
    // that runs after this.
    const int previous_cv_threads = cv::getNumThreads();
    json summary;
    try {
        const std::optional<int> cpus = d.converters.cpu_count();
        const CpuBudget budget = decide_cpu_budget(cpus, d.converters.ram_gb());
        d.log("[環境] " + budget.reason);
        const int cpu_total = cpus.value_or(2);
        // A positive override wins over the budget. The value must be set before run_impl, since
        // the passes and EngineLease read it.
        d.threads = threads_override_ > 0 ? threads_override_ : run_thread_count(budget, cpu_total);
        // Pages side by side each get one image thread; a single page may use the budget's.
        if (d.threads > 1)
            cv::setNumThreads(1);
        else if (budget.threads)
            cv::setNumThreads(std::max(1, *budget.threads));
        summary = d.run_impl();
    } catch (...) {
        const CaughtError error = describe_current_exception();
        try {
            // The log line carries the trace as well; the summary below gets just the type and
            // message.
            d.log("[FATAL] " + error_text(error) + "\n" + error.trace);
        } catch (...) {
            // The log itself broke; the summary below still reports the error.
            log_caught("batch", "writing the fatal entry");
        }
        summary = json{{"fatal", error_text(error)}};
    }
    cv::setNumThreads(previous_cv_threads);
    // Closed before result_ready, so a listener that opens the log file finds it complete.
    d.log_close();
    // The early return during page counting has set this already and is left as it is.
    if (!summary.contains("cancelled")) summary["cancelled"] = d.cancelled();
    if (!d.log_path.empty() && !summary.contains("log_path")) summary["log_path"] = d.log_path;
    result_ready.call(summary);
}

} // namespace pelmio::batch_conversion
