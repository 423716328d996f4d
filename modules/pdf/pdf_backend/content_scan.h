#pragma once
// Before a page's contents run, its content streams (the page's own, its
// forms' and its tiling patterns') are inflated once and counted: how many
// bytes they hold and how deep q … Q nests in them. A stream that inflates
// a thousandfold or nests a hundred thousand deep is refused here, before
// the engine spends minutes or gigabytes on it. Internal to the module.
#include <cstddef>
#include <cstdint>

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
    // Only the words q, Q and ID count, so a token keeps its first two bytes
    // and a length that stops at 3: no word longer than two can match, and
    // the scan runs over every byte of the page's contents.
    unsigned char _token[2] = {};
    std::uint8_t _token_size = 0;
    int _depth = 0;
    int _deepest = 0;
    int _stream_base = 0;
    std::uint32_t _tail = 0;       ///< inline image data: the last four bytes, to find " EI"
    std::uint8_t _tail_size = 0;  ///< how many of those four were read (stops at 4)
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
