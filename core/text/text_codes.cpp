/*
 * Converts text between what a user types and the escaped form kept in TEXT and MTEXT content, in
 * one pass over the bytes. The two from_plain functions accept any input; the two to_plain
 * functions undo them and give up at the first code they cannot express. The font stripper reads
 * and returns stored content. Working byte by byte suits UTF-8, because every character with a
 * special role here is ASCII.
 */
#include "core/text/text_codes.h"

namespace pelmio {

std::string text_from_plain(std::string_view typed) {
    std::string out;
    out.reserve(typed.size() + 4);
    for (char c : typed) {
        out += c;
        if (c == '^') out += ' ';
    }
    return out;
}

std::string mtext_from_plain(std::string_view typed) {
    std::string out;
    out.reserve(typed.size() + 8);
    for (char c : typed) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '{': out += "\\{"; break;
        case '}': out += "\\}"; break;
        case '^': out += "^ "; break;
        default: out += c;
        }
    }
    return out;
}

std::optional<std::string> text_to_plain(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        if (c == '^') {
            // Any other caret pair stands for a character typed text cannot spell.
            if (i + 1 == stored.size() || stored[i + 1] != ' ') return std::nullopt;
            // Skips only the space; the caret is appended below, so stored "a^ b" comes back as
            // "a^b".
            ++i;
        }
        out += c;
    }
    return out;
}

std::optional<std::string> mtext_to_plain(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        if (c == '\\') {
            if (i + 1 == stored.size()) return std::nullopt;
            // Consumes the character after the backslash too, so the second half of an escaped
            // backslash cannot start another code.
            const char code = stored[++i];
            if (code == 'P') out += '\n';
            else if (code == '\\' || code == '{' || code == '}') out += code;
            else return std::nullopt;
        } else if (c == '{' || c == '}') {
            return std::nullopt;
        } else if (c == '^') {
            if (i + 1 == stored.size() || stored[i + 1] != ' ') return std::nullopt;
            out += '^';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string strip_inline_fonts(std::string_view content) {
    std::string out;
    out.reserve(content.size());
    std::size_t i = 0;
    while (i < content.size()) {
        if (content[i] != '\\' || i + 1 == content.size()) {
            out += content[i++];
            continue;
        }
        const char code = content[i + 1];
        if (code == 'f' || code == 'F') {
            const std::size_t end = content.find(';', i + 2);
            if (end != std::string_view::npos) {
                i = end + 1;
                continue;
            }
        }
        // Both characters go out together: in "\\fArial;" the escaped backslash is copied whole
        // and the "f" after it is plain text.
        out.append(content.substr(i, 2));
        i += 2;
    }
    return out;
}

} // namespace pelmio
