// libFuzzer entry for a hostile PDF page: the bytes are written to a file
// and page 1 goes through the whole vector conversion, self-check included,
// under small budgets. A budget that is hit, a file the engine refuses and
// any other failure the user is told of (UserError) are answers; anything
// else that escapes, or a crash, is a finding. With PELMIO_FUZZ_SAY set each
// outcome is printed, for sorting the mutants a run kept.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/base/user_error.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"

namespace {

/// A folder of this process's own for the page and its drawing.
const std::filesystem::path& work_dir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d =
            std::filesystem::temp_directory_path() / ("pelmio_pdf_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path pdf = work_dir() / "page.pdf";
    const std::filesystem::path out = work_dir() / "page.dxf";
    {
        std::ofstream file(pdf, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    pelmio::pdf_vectorizer::ConvertOptions options;
    // small budgets: a run that hits one ends quickly, as it must
    options.budgets.memory_bytes = std::uint64_t{512} << 20;
    options.budgets.content_bytes = std::uint64_t{64} << 20;
    options.budgets.paths = 400'000;
    options.budgets.segments = 1'600'000;
    options.budgets.chars = 400'000;
    options.budgets.lines = 3'000'000;
    options.time_budget_s = 5;
    try {
        const pelmio::pdf_vectorizer::ConversionResult r =
            pelmio::pdf_vectorizer::PdfVectorizer().convert(pdf.string(), out.string(), options);
        // a failed conversion writes nothing
        if (!r.success && std::filesystem::exists(out)) __builtin_trap();
        if (std::getenv("PELMIO_FUZZ_SAY")) std::fprintf(stderr, "RESULT %d %s\n", r.success, r.error.value_or("").c_str());
    } catch (const pelmio::UserError&) {
        // told to the user: an answer, not a finding
    }
    return 0;
}
