#pragma once
// Before a page's contents run, its content streams (the page's own, its
// forms' and its tiling patterns') are inflated once and counted: how many
// bytes they hold and how deep q … Q nests in them. A stream that inflates
// a thousandfold or nests a hundred thousand deep is refused here, before
// the engine spends minutes or gigabytes on it. Internal to the module.
#include <cstddef>
#include <cstdint>
#include <string>

struct fz_context;
struct pdf_document;
struct pdf_obj;

namespace pelmio::pdf_backend {

class PageJob;
struct PdfBudgets;

/// Counts q … Q nesting over a content stream given in pieces, skipping
/// strings, comments, names and inline image data.
class NestingCounter {
public:
    void feed(const unsigned char* data, std::size_t size);
    /// The deepest nesting met so far.
    int deepest() const { return _deepest; }
    /// Starts a new stream (nesting carries over: a form runs inside its caller).
    void restart_stream();

private:
    void end_token();
    enum class State { normal, comment, string, string_escape, hex, inline_data } _state = State::normal;
    int _string_depth = 0;
    std::string _token;
    int _depth = 0;
    int _deepest = 0;
    int _stream_base = 0;
    std::string _tail;  ///< inline image data: the last bytes, to find " EI"
};

/// The page's inflated content bytes and deepest q nesting; throws
/// BudgetExceeded past `budgets`, JobStopped when `job` asks to stop. A
/// stream the engine cannot open or read counts as what was read of it:
/// the run that follows reports the damage.
struct ContentFigures {
    std::uint64_t bytes = 0;
    int nesting = 0;
};
ContentFigures scan_page_contents(fz_context* ctx, pdf_document* doc, pdf_obj* page, const PdfBudgets& budgets,
                                  const PageJob* job);

} // namespace pelmio::pdf_backend
