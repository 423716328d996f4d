/*
 * Changes the height of an MTEXT together with what depends on it, undoes that change, and reads a
 * dimension's overall scale. set_mtext_height multiplies the height, the width and the absolute
 * heights written inside the text by one ratio, and returns the old values that
 * restore_mtext_height needs. Numbers in text are read and written with from_chars and to_chars,
 * so the locale has no influence on stored content.
 */
#include "core/edit/text_start.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <system_error>
#include <variant>

#include "core/base/log.h"

namespace pelmio {
namespace {

/// A number written as text, blanks around it and a leading "+" allowed;
/// nothing when any other character is left over.
std::optional<double> read_number(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // from_chars does not accept a leading plus, so it is removed here. "+-5" has to be refused,
    // or the rest would read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use; for "2.5abc" the end test turns that
    // partial success into nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// The number as printf's "%.10g" writes it, whatever the process's locale.
std::string general_10(double value) {
    char buffer[64];
    // Ten significant digits drop the noise of binary arithmetic: 0.30000000000000004 is written
    // as 0.3.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
    if (error != std::errc()) return std::to_string(value);
    return std::string(buffer, end);
}

} // namespace

std::string scale_mtext_inline_heights(std::string_view text, double ratio) {
    // Written as a negated comparison so that a NaN ratio also returns the text unchanged.
    if (text.empty() || text.find("\\H") == std::string_view::npos || !(ratio > 0.0)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i++];
            continue;
        }
        // Codes are stepped over in pairs, so in "\\H3;" the first two backslashes are copied
        // together and "H3;" stays plain text.
        if (text[i + 1] != 'H') {
            // The pair is one code: an escaped backslash is never the start of "\H".
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        const std::size_t end = text.find(';', i + 2);
        // A code without its closing semicolon has no certain end, so the rest is copied as it
        // stands.
        if (end == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        const std::string_view body = text.substr(i + 2, end - i - 2);
        // A trailing x marks a factor of the current height, which grows with the text anyway.
        // With ratio 2, "\H2.5;" becomes "\H5;" while "\H1.5x;" stays.
        const std::optional<double> value =
            !body.empty() && (body.back() == 'x' || body.back() == 'X') ? std::nullopt : read_number(body);
        if (value) {
            out += "\\H";
            out += general_10(*value * ratio);
            out += ';';
        } else {
            out.append(text.substr(i, end + 1 - i));
        }
        i = end + 1;
    }
    return out;
}

MTextHeightBefore set_mtext_height(dxf::Entity& mtext, double new_height) {
    MTextHeightBefore old;
    old.height_stored = mtext.has("char_height");
    old.height = mtext.get_double(mtext.schema().index_of("char_height"), 0.0);
    if (mtext.has("width")) old.width = mtext.get_double(mtext.schema().index_of("width"), 0.0);
    mtext.set("char_height", new_height);
    // An old height of 0 gives no ratio, so width and text are left alone. From 2.5 to 5 the ratio
    // is 2: a width of 100 becomes 200.
    if (old.height > 0.0) {
        const double ratio = new_height / old.height;
        if (old.width > 0.0) mtext.set("width", old.width * new_height / old.height);
        try {
            const auto stored = mtext.get("text");
            const std::string* content = stored ? std::get_if<std::string>(&*stored) : nullptr;
            if (content) {
                std::string scaled = scale_mtext_inline_heights(*content, ratio);
                if (scaled != *content) {
                    std::string before = *content;
                    mtext.set("text", scaled);
                    // Filled only after the new text is stored, so the restore rewrites the text
                    // only if it was really changed.
                    old.content = std::move(before);
                }
            }
        } catch (const std::exception& e) {
            // A failure here leaves the new height and width in place, and the returned record can
            // still undo them.
            log_line("commands", std::string("the heights inside an MTEXT were not scaled: ") + e.what());
        }
    }
    return old;
}

void restore_mtext_height(dxf::Entity& mtext, const MTextHeightBefore& old) {
    if (old.height_stored) mtext.set("char_height", old.height);
    else mtext.discard("char_height");
    // Only a width above 0 was scaled, so any other needs no restoring.
    if (old.width > 0.0) mtext.set("width", old.width);
    if (old.content) mtext.set("text", *old.content);
}

double dim_scale_of(const dxf::DimStyleOverride& view) {
    try {
        const dxf::DxfValue value = view.get("dimscale");
        std::optional<double> scale;
        if (const double* d = std::get_if<double>(&value)) scale = *d;
        else if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) scale = static_cast<double>(*i);
        else if (const std::string* s = std::get_if<std::string>(&value)) scale = read_number(*s);
        // Zero, negative and unreadable scales all give 1.0, so a caller can multiply or divide by
        // the result.
        return scale && *scale > 1e-9 ? *scale : 1.0;
    } catch (const std::exception& e) {
        log_line("commands", std::string("a dimension's dimscale could not be read: ") + e.what());
        return 1.0;
    }
}

} // namespace pelmio
