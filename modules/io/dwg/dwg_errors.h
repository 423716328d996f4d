#pragma once
// The failure kinds of DWG conversion. Every conversion failure carries a
// short Japanese explanation for the user (summary) and the technical detail
// (exception name, exit code); its message is shown unchanged.
#include "core/base/user_error.h"

#include <algorithm>
#include <exception>
#include <string>

namespace pelmio {

class DwgConvertError : public UserError {
public:
    explicit DwgConvertError(const std::string& message) : UserError(message), summary(message) {}
    DwgConvertError(const std::string& message, std::string summary, std::string detail)
        : UserError(message), summary(summary.empty() ? message : std::move(summary)), detail(std::move(detail)) {}
    std::string summary;
    std::string detail;
};

/// A fault of the file itself (missing, unreadable, empty, not a DWG): the
/// other converter cannot help, so it is never retried.
class DwgFileError : public DwgConvertError {
public:
    using DwgConvertError::DwgConvertError;
};

/// What an error box shows of a conversion failure: the Japanese message
/// without the technical lines, and the detail for the box's details.
struct DwgErrorText {
    std::string text;
    std::string detail;
};

inline DwgErrorText dwg_error_text(const DwgConvertError& e) {
    std::string message = e.what();
    // The standard form ends in "詳細: ..."; a combined failure gives each
    // converter's detail on a line of its own in parentheses.
    if (const size_t tail = message.find("\n\n詳細: "); tail != std::string::npos) message.erase(tail);
    std::string text;
    size_t start = 0;
    while (start <= message.size()) {
        const size_t end = std::min(message.find('\n', start), message.size());
        const std::string line = message.substr(start, end - start);
        if (line.rfind("    (", 0) != 0) text += (text.empty() ? "" : "\n") + line;
        start = end + 1;
    }
    return {text, e.detail};
}

/// The user stopped the conversion; the converter has ended by then and the
/// caller ends quietly. Not a conversion error.
class DwgCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "中止しました"; }
};

} // namespace pelmio
