#pragma once
// The failure kinds of DWG conversion. Every conversion failure carries a
// short Japanese explanation for the user (summary) and the technical detail
// (exception name, exit code); its message is shown unchanged.
#include "core/base/user_error.h"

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

/// The user stopped the conversion; the converter has ended by then and the
/// caller ends quietly. Not a conversion error.
class DwgCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "中止しました"; }
};

} // namespace pelmio
