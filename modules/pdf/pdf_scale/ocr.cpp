// The written scale of a page whose text is outlined or unreadable: a
// picture of the page's title band, then of the whole page, read by the
// Tesseract program. The program is an outside one, so it runs
// through the platform's child process runner, stoppable by the conversion's
// cancel, and its picture goes to this user's private temporary folder.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>

#include "core/base/job_context.h"
#include "core/base/log.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"
#include "platform/child_process.h"
#include "platform/program_paths.h"

namespace pelmio::pdf_scale {
namespace {

namespace fs = std::filesystem;

std::string lowered_trimmed(const char* value) {
    std::string s = value ? value : "";
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    s = s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool answers_version(const std::string& program) {
    ProcessOptions options;
    options.timeout = std::chrono::seconds(10);
    const ProcessResult r = run_process({program, "--version"}, options);
    if (!r.succeeded()) return false;
    const std::string out = r.std_out + r.std_err;
    return out.find("tesseract") != std::string::npos || out.find("Tesseract") != std::string::npos;
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::vector<fs::path> search_path_entries() {
    std::vector<fs::path> out;
    const char* path = std::getenv("PATH");
    if (!path) return out;
#ifdef _WIN32
    const char sep = ';';
    const char* name = "tesseract.exe";
#else
    const char sep = ':';
    const char* name = "tesseract";
#endif
    std::string all = path;
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = std::min(all.find(sep, start), all.size());
        if (end > start) out.push_back(fs::path(all.substr(start, end - start)) / name);
        start = end + 1;
    }
    return out;
}

std::atomic<int> picture_counter{0};

/// Our environment with the program held to one thread: its thread pool
/// spins against the other work of a busy machine and then runs many times
/// slower than on one core.
std::vector<std::string> one_thread_environment() {
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    std::vector<std::string> env;
    for (const QString& entry : all.toStringList()) env.push_back(entry.toStdString());
    return env;
}

} // namespace

std::string tesseract_program(const OcrSetup& setup) {
    std::vector<fs::path> tries;
    if (!setup.tesseract_path.empty()) tries.emplace_back(setup.tesseract_path);
    tries.emplace_back("C:\\Program Files\\Tesseract-OCR\\tesseract.exe");
    for (fs::path& p : search_path_entries()) tries.push_back(std::move(p));
    for (const fs::path& p : tries)
        if (is_file(p) && answers_version(p.string())) return p.string();
    return {};
}

namespace {

/// The engine to use and, for the program, where it is; both empty when none.
std::pair<std::string, std::string> chosen_engine(const OcrSetup& setup) {
    try {
        const std::string asked = lowered_trimmed(std::getenv("PELMIO_OCR_BACKEND"));
        // no engine is built in, so any request other than the program finds nothing
        if (!asked.empty() && asked != "tesseract") return {};
        std::string program = tesseract_program(setup);
        if (program.empty()) return {};
        return {"tesseract", std::move(program)};
    } catch (const std::exception& e) {
        log_line("ocr", std::string("the OCR engine could not be looked for: ") + e.what());
        return {};
    }
}

} // namespace

std::string select_backend(const OcrSetup& setup) { return chosen_engine(setup).first; }

namespace {

/// The lower right quarter of a page's picture, where the title block sits.
pdf_backend::Pixmap title_band_of(const pdf_backend::Pixmap& page) {
    pdf_backend::Pixmap band;
    const int x0 = page.width / 2, y0 = page.height / 2;
    band.width = page.width - x0;
    band.height = page.height - y0;
    band.n = page.n;
    band.stride = band.width * band.n;
    band.samples.resize(static_cast<std::size_t>(band.stride) * static_cast<std::size_t>(band.height));
    for (int y = 0; y < band.height; ++y) {
        const auto* from = page.samples.data() + static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(page.stride) +
                           static_cast<std::size_t>(x0) * static_cast<std::size_t>(page.n);
        std::copy(from, from + band.stride, band.samples.data() + static_cast<std::size_t>(y) * band.stride);
    }
    return band;
}

/// One picture read by the program; none when it did not read it (a
/// failure is logged, a cancel is not).
std::optional<std::string> read_picture(const std::string& program, const pdf_backend::Pixmap& pix,
                                        const JobContext* job) {
    const std::vector<std::uint8_t> png = pix.tobytes("png");
    QString error;
    const QString folder = platform::private_temp_dir(&error);
    if (folder.isEmpty()) {
        log_line("ocr", "no private temporary folder for the page picture: " + error.toStdString());
        return std::nullopt;
    }
    const fs::path picture = fs::path(QDir(folder)
                                          .filePath(QStringLiteral("pelmio-ocr-%1-%2.png")
                                                        .arg(QCoreApplication::applicationPid())
                                                        .arg(picture_counter.fetch_add(1)))
                                          .toStdString());
    struct Removed {
        const fs::path& path;
        ~Removed() {
            std::error_code ec;
            fs::remove(path, ec);
        }
    } removed{picture};
    {
        std::ofstream out(picture, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (!out) throw std::runtime_error("the page picture could not be written");
    }
    ProcessOptions options;
    options.timeout = std::chrono::minutes(5);
    options.environment = one_thread_environment();
    if (job) options.cancel = [job] { return job->is_cancelled(); };
    ProcessResult r = run_process({program, picture.string(), "stdout", "-l", "jpn+eng"}, options);
    if (r.finished() && !r.succeeded()) r = run_process({program, picture.string(), "stdout"}, options);
    if (!r.succeeded()) {
        if (r.outcome != ProcessOutcome::Cancelled)
            log_line("ocr", "the OCR program did not read the page: " + r.start_error + r.std_err.substr(0, 200));
        return std::nullopt;
    }
    return std::move(r.std_out);
}

} // namespace

std::pair<std::optional<double>, std::string> detect_scale_via_ocr(const ScalePage& page, double dpi,
                                                                   const OcrSetup& setup, const JobContext* job) {
    const auto [engine, program] = chosen_engine(setup);
    if (engine.empty()) return {std::nullopt, {}};
    try {
        if (!page.access()) return {std::nullopt, engine};
        const pdf_backend::Pixmap pix = page.access()->get_pixmap(std::nullopt, false, dpi);
        // The title block first: read alone, its scale does not follow the
        // views' own in the program's reading order. Then the whole page.
        if (pix.width >= 2 && pix.height >= 2) {
            const std::optional<std::string> band = read_picture(program, title_band_of(pix), job);
            if (job && job->is_cancelled()) return {std::nullopt, engine};
            if (band)
                if (const std::optional<double> n = scale_in_plain_text(*band)) return {n, engine};
        }
        const std::optional<std::string> whole = read_picture(program, pix, job);
        return {whole ? scale_in_plain_text(*whole) : std::nullopt, engine};
    } catch (const std::exception& e) {
        log_line("ocr", std::string("the page could not be read by OCR: ") + e.what());
        return {std::nullopt, engine};
    }
}

} // namespace pelmio::pdf_scale
