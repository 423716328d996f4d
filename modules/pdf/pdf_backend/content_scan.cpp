#include "modules/pdf/pdf_backend/content_scan.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "modules/pdf/pdf_backend/budgets.h"

namespace pelmio::pdf_backend {

namespace {

enum ByteClass : unsigned char { REGULAR = 0, SPACE = 1, DELIMITER = 2 };

/// Every byte's class, looked up once per byte instead of compared ten times.
constexpr std::array<unsigned char, 256> BYTE_CLASS = [] {
    std::array<unsigned char, 256> t{};
    for (const unsigned char c : {' ', '\n', '\r', '\t', '\f', '\0'}) t[c] = SPACE;
    for (const unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) t[c] = DELIMITER;
    return t;
}();

bool is_space(unsigned char c) { return BYTE_CLASS[c] == SPACE; }

} // namespace

inline void NestingCounter::end_token() {
    if (_token_size == 1 && _token[0] == 'q') {
        _deepest = std::max(_deepest, ++_depth);
    } else if (_token_size == 1 && _token[0] == 'Q') {
        if (_depth > _stream_base) --_depth;  // a stream cannot pop what its caller pushed
    } else if (_token_size == 2 && _token[0] == 'I' && _token[1] == 'D') {
        _state = State::inline_data;
        _tail = 0;
        _tail_size = 0;
    }
    _token_size = 0;
}

void NestingCounter::restart_stream() {
    end_token();
    _state = State::normal;
    _string_depth = 0;
    _stream_base = _depth;
}

void NestingCounter::feed(const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        switch (_state) {
        case State::comment:
            if (c == '\n' || c == '\r') _state = State::normal;
            break;
        case State::string_escape:
            _state = State::string;
            break;
        case State::string:
            if (c == '\\') _state = State::string_escape;
            else if (c == '(') ++_string_depth;
            else if (c == ')' && --_string_depth == 0) _state = State::normal;
            break;
        case State::hex:
            if (c == '>') _state = State::normal;
            break;
        case State::inline_data:
            // the data ends at white space, "EI" and white space or a delimiter
            _tail = (_tail << 8) | c;
            if (_tail_size < 4) ++_tail_size;
            if (_tail_size == 4 && is_space(static_cast<unsigned char>(_tail >> 24)) &&
                ((_tail >> 8) & 0xFFFF) == ('E' << 8 | 'I') && BYTE_CLASS[c] != REGULAR)
                _state = State::normal;
            break;
        case State::normal: {
            const unsigned char kind = BYTE_CLASS[c];
            if (kind == REGULAR) {
                // the rest of the word is passed over at once: no word but
                // its first three bytes matters, and no state changes in it
                std::size_t end = i + 1;
                while (end < size && BYTE_CLASS[data[end]] == REGULAR) ++end;
                for (std::size_t k = i; k < end && _token_size < 3; ++k) {
                    if (_token_size < 2) _token[_token_size] = data[k];
                    ++_token_size;
                }
                i = end - 1;
            } else {
                end_token();
                if (kind == SPACE) break;
                if (c == '%') _state = State::comment;
                else if (c == '(') {
                    _state = State::string;
                    _string_depth = 1;
                } else if (c == '<' && i + 1 < size && data[i + 1] == '<') {
                    ++i;  // a dictionary opens; its keys are names
                } else if (c == '<') {
                    _state = State::hex;  // (a "<<" split across two pieces reads as an empty hex string: harmless)
                } else if (c == '/') {
                    _token[0] = '/';  // a name: never an operator
                    _token_size = 1;
                }
            }
            break;
        }
        }
    }
}

namespace {

constexpr int MAX_STREAMS = 4096;
constexpr int MAX_FORM_DEPTH = 8;

// Engine calls, each alone inside its try block: leaving one by a long
// jump must skip no destructor.

/// The forms and tiling patterns a resource dictionary names, not yet in
/// `seen` (compared by object), appended to `out` with their depth.
void gather(fz_context* ctx, pdf_obj* resources, int depth, pdf_obj** out, int* depths, int& count) {
    fz_try(ctx) {
        pdf_obj* groups[2] = {pdf_dict_get(ctx, resources, PDF_NAME(XObject)),
                              pdf_dict_get(ctx, resources, PDF_NAME(Pattern))};
        for (pdf_obj* group : groups) {
            const int n = pdf_dict_len(ctx, group);
            for (int i = 0; i < n && count < MAX_STREAMS; ++i) {
                pdf_obj* value = pdf_dict_get_val(ctx, group, i);
                if (!pdf_is_stream(ctx, value)) continue;
                const bool form = pdf_name_eq(ctx, pdf_dict_get(ctx, value, PDF_NAME(Subtype)), PDF_NAME(Form));
                const bool tiling = pdf_to_int(ctx, pdf_dict_get(ctx, value, PDF_NAME(PatternType))) == 1;
                if (!form && !tiling) continue;
                bool known = false;
                for (int k = 0; k < count && !known; ++k) known = pdf_to_num(ctx, out[k]) == pdf_to_num(ctx, value);
                if (known) continue;
                out[count] = value;
                depths[count] = depth;
                ++count;
            }
        }
    }
    fz_catch(ctx) {
        // resources the engine cannot read are left out of the count; the page's run reports them itself
        log_line("pdf", std::string("a page's resources could not be read for the content check: ") +
                            fz_caught_message(ctx));
    }
}

fz_stream* open_page_contents(fz_context* ctx, pdf_document* doc, pdf_obj* page) {
    fz_stream* stm = nullptr;
    fz_var(stm);
    fz_try(ctx) { stm = pdf_open_contents_stream(ctx, doc, pdf_dict_get(ctx, page, PDF_NAME(Contents))); }
    fz_catch(ctx) { stm = nullptr; }
    return stm;
}

fz_stream* open_object_stream(fz_context* ctx, pdf_obj* obj) {
    fz_stream* stm = nullptr;
    fz_var(stm);
    fz_try(ctx) { stm = pdf_open_stream(ctx, obj); }
    fz_catch(ctx) { stm = nullptr; }
    return stm;
}

pdf_obj* resources_of(fz_context* ctx, pdf_obj* obj, bool inheritable) {
    pdf_obj* res = nullptr;
    fz_var(res);
    fz_try(ctx) {
        res = inheritable ? pdf_dict_get_inheritable(ctx, obj, PDF_NAME(Resources))
                          : pdf_dict_get(ctx, obj, PDF_NAME(Resources));
    }
    fz_catch(ctx) { res = nullptr; }
    return res;
}

/// Up to `size` bytes; 0 at the end or on a failure.
std::size_t read_some(fz_context* ctx, fz_stream* stm, unsigned char* buffer, std::size_t size) {
    std::size_t got = 0;
    fz_var(got);
    fz_try(ctx) { got = fz_read(ctx, stm, buffer, size); }
    fz_catch(ctx) { got = 0; }
    return got;
}

} // namespace

ContentFigures scan_page_contents(fz_context* ctx, pdf_document* doc, pdf_obj* page, const PdfBudgets& budgets,
                                  const PageJob* job) {
    std::vector<pdf_obj*> streams(MAX_STREAMS);
    std::vector<int> depths(MAX_STREAMS);
    int count = 0;
    gather(ctx, resources_of(ctx, page, true), 1, streams.data(), depths.data(), count);
    for (int i = 0; i < count; ++i)
        if (depths[static_cast<std::size_t>(i)] < MAX_FORM_DEPTH)
            gather(ctx, resources_of(ctx, streams[static_cast<std::size_t>(i)], false),
                   depths[static_cast<std::size_t>(i)] + 1, streams.data(), depths.data(), count);

    ContentFigures figures;
    NestingCounter nesting;
    std::vector<unsigned char> buffer(std::size_t{1} << 16);
    const auto too_deep = [&] {
        // the scan stops at the first piece past the budget: how far past is not known
        return too_large("q … Q の入れ子", grouped(static_cast<std::uint64_t>(budgets.nesting)) + " 段超",
                         grouped(static_cast<std::uint64_t>(budgets.nesting)) + " 段");
    };
    for (int s = -1; s < count; ++s) {
        fz_stream* stm = s < 0 ? open_page_contents(ctx, doc, page)
                               : open_object_stream(ctx, streams[static_cast<std::size_t>(s)]);
        if (!stm) continue;
        nesting.restart_stream();
        bool over = false;
        while (const std::size_t got = read_some(ctx, stm, buffer.data(), buffer.size())) {
            figures.bytes += got;
            if (figures.bytes > budgets.content_bytes) {
                over = true;
                break;
            }
            nesting.feed(buffer.data(), got);
            if (nesting.deepest() > budgets.nesting) break;
            if (job && job->should_stop()) break;
        }
        // past the budget the rest is only counted, up to twice the budget,
        // so the message can say how far beyond it the page goes (counting
        // further would cost the user seconds for a figure)
        while (over && figures.bytes <= 2 * budgets.content_bytes && !(job && job->should_stop())) {
            const std::size_t got = read_some(ctx, stm, buffer.data(), buffer.size());
            if (got == 0) break;
            figures.bytes += got;
        }
        fz_drop_stream(ctx, stm);
        figures.nesting = nesting.deepest();
        if (job) job->checkpoint();
        if (over) {
            const bool more = figures.bytes > 2 * budgets.content_bytes;
            throw BudgetExceeded(too_large("展開後", megabytes(figures.bytes) + (more ? " 超" : ""),
                                           megabytes(budgets.content_bytes)));
        }
        if (nesting.deepest() > budgets.nesting) throw BudgetExceeded(too_deep());
    }
    return figures;
}

} // namespace pelmio::pdf_backend
