#pragma once
// Paths put into a shell command line by the tests that start the
// independent reader through std::system.
#include <string>

namespace pelmio::test {

/// One shell word: the tests' folders can hold spaces and quotes (a
/// temporary folder is named after the application, "Pelmio v6...", once
/// a test has started the editor in the same process).
inline std::string shell_word(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace pelmio::test
