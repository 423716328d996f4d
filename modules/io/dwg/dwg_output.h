#pragma once
// Reading what a converter said: its output bytes as text, the exception
// named in it, its exit code, the "OK" line of dwg2dxf, and the one Japanese
// sentence that explains a failure to the user.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelmio {

/// A field of the OK line or of the DWG information record: an integer when
/// it reads as one, text otherwise.
using DwgValue = std::variant<long long, std::string>;
/// The DWG information of a drawing read from DWG ("src_version",
/// "out_version", "converter", "reader", the OK line's other keys, ...).
using DwgInfo = std::map<std::string, DwgValue>;

enum class DwgPhase { Read, Write };

/// Output bytes as UTF-8: decoded as UTF-8, else as cp932 (a Japanese
/// system's .NET messages), else as UTF-8 with replacement characters.
std::string decode_stream(std::string_view bytes);

/// Parses "OK src=AC1015 out=AC1032 entities=5951 ...": skips the first
/// word and words without "=", renames src/out to src_version/out_version.
DwgInfo parse_ok_line(std::string_view line);

struct NamedException {
    std::string name;
    std::string message;
};

/// The first line of `text` that names an exception ("[Ns.]NameException: message"
/// or "...Error: message"), as name and trimmed message.
std::optional<NamedException> exception_from_text(std::string_view text);

/// The Japanese name of a crash exit code (compared on its low 32 bits), or
/// of the signal that ended a child on POSIX systems; empty for neither.
std::string crash_text(long long exit_code, int signal = 0);

/// "exit 0xC0000005 = アクセス違反" for a crash code, "signal 11 = アクセス違反"
/// for a signal, "exit 3" otherwise.
std::string exit_text(long long exit_code, int signal = 0);

/// One Japanese sentence explaining a converter's failure.
std::string explain_failure(std::string_view name, std::string_view message, DwgPhase phase, long long exit_code,
                            int signal = 0);

/// The first line that is not blank, trimmed.
std::string first_line(std::string_view text);

/// Trims blanks (spaces, tabs, line ends) on both sides.
std::string trimmed(std::string_view text);

} // namespace pelmio
