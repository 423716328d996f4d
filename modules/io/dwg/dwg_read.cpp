/*
 * Reads a DWG file through the converters that the read plan allows, and merges their failures
 * into one error. read_dwg_file() tries ODA File Converter first, keeps its exception if dwg2dxf
 * may still succeed, and then tries that one. When both fail, combine_failures() rethrows the
 * stored exceptions through explain() to get their texts. Cancellation and faults of the file
 * itself end the reading at once.
 */
#include "modules/io/dwg/dwg_read.h"

#include "core/base/log.h"
#include "modules/io/dwg/dwg_versions.h"

#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif

namespace pelmio {

namespace {

std::string kind_name(const std::exception& e) {
    const char* raw = typeid(e).name();
#if defined(__GNUG__)
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        std::string name(demangled);
        // __cxa_demangle() allocates the buffer with malloc(), so it is copied and then released
        // with free().
        std::free(demangled);
        return name;
    }
#endif
    return raw;
}

struct Explained {
    std::string summary;
    std::string detail;
};

Explained explain(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DwgConvertError& e) { // boundary: a stored failure becomes the text the user reads
        return {e.summary, e.detail};
    } catch (const std::exception& e) { // boundary: likewise for a failure the converters did not explain
        return {"読み込みに失敗しました。", kind_name(e) + ": " + e.what()};
    }
}

} // namespace

DwgConvertError combine_failures(const std::string& path, const std::vector<ConverterFailure>& failures) {
    std::string message = read_failure_title(path);
    std::string summary;
    std::string detail;
    for (size_t i = 0; i < failures.size(); ++i) {
        const Explained one = explain(failures[i].error);
        // The first entry supplies the overall summary, so the caller's order matters.
        if (i == 0) summary = one.summary;
        message += "\n・" + failures[i].label + ": " + one.summary;
        // dwg_error_text() recognises detail lines by exactly this start, four spaces and a
        // parenthesis; change both together.
        if (!one.detail.empty()) message += "\n    (" + one.detail + ")";
        detail += (i ? " | " : "") + failures[i].label + ": " + (one.detail.empty() ? one.summary : one.detail);
    }
    if (summary.empty()) summary = "DWG を読めませんでした。";
    return DwgConvertError(message, summary, detail);
}

DwgConversion read_dwg_file(const std::string& dwg, const CancelTest& cancel, const DwgReadRoute& route) {
    const DwgReadPlan plan = dwg_read_plan(route.converters, route.preference);
    if (plan.blocked()) throw UserError(plan.message);

    std::exception_ptr oda_failure;
    if (plan.use_oda) {
        try {
            return oda_readfile(dwg, {route.converters.odafc}, route.oda_timeout, cancel);
        } catch (const DwgCancelled&) {
            // Must precede the std::exception handler, which would otherwise take a cancellation
            // for a failure and start the second converter.
            throw;
        } catch (const DwgFileError&) {
            throw;
        } catch (const std::exception& e) {
            if (!plan.use_dwg2dxf) throw;
            oda_failure = std::current_exception();
            log_line("dwg", std::string("ODA File Converter で読めず、同梱変換器で再試行します: ") + e.what());
        }
    }
    try {
        // Reached only with use_dwg2dxf set: the plan is not blocked, and a failure of ODA alone
        // was rethrown above.
        return read_dwg(dwg, route.converters.dwg2dxf, route.dwg2dxf_timeout, cancel);
    } catch (const DwgFileError&) {
        throw;
    } catch (const DwgConvertError&) {
        if (!oda_failure) throw;
        throw combine_failures(dwg, {{"同梱の変換器", std::current_exception()}, {"ODA File Converter", oda_failure}});
    }
}

DwgConversion read_dwg_file(const std::string& dwg, const CancelTest& cancel) {
    DwgReadRoute route;
    route.converters = dwg_converters();
    route.preference = reader_preference();
    return read_dwg_file(dwg, cancel, route);
}

} // namespace pelmio
