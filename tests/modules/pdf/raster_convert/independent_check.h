#pragma once
// Opens a DXF file the raster writer wrote with the independent reader
// (python3-ezdxf): its strict loader and audit, then the test's own asserts
// on `doc`. Skips the calling test when the reader is missing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace pelmio::test {

/// 0 when the file loads, audits clean and `asserts` (Python lines over
/// `doc`) hold; 77 when the reader is missing.
inline int independent_check(const std::filesystem::path& dxf, const std::string& asserts) {
    // Whether the reader is installed does not change while the program runs:
    // the interpreter is started to ask once, not before every check.
    static const bool reader_present = std::system("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") == 0;
    if (!reader_present) return 77;
    const std::filesystem::path script = dxf.parent_path() / (dxf.stem().string() + "_check.py");
    std::ofstream(script) << "import sys, ezdxf\n"
                             "doc = ezdxf.readfile(sys.argv[1])\n"
                             "auditor = doc.audit()\n"
                             "assert not auditor.has_errors, [str(e.message) for e in auditor.errors]\n"
                          << asserts;
    const int status = std::system(("/usr/bin/python3 " + script.string() + " " + dxf.string()).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace pelmio::test
