#pragma once
// DWG version codes (the six ASCII bytes "AC" + four digits a DWG starts
// with), their ODA File Converter names and labels, the pre-check every read
// runs before a converter starts, and the standard form of read failures.
#include "modules/io/dwg/dwg_errors.h"

#include <map>
#include <set>
#include <string>

namespace pelmio {

/// Version code → ODA File Converter version name ("AC1015" → "ACAD2000").
const std::map<std::string, std::string>& oda_version_names();
/// Version code → short label ("AC1032" → "2018").
const std::map<std::string, std::string>& version_labels();
/// Codes before R2007, whose DWG text is in an ANSI code page.
const std::set<std::string>& pre2007_versions();

/// "AutoCAD " + the label of a known code (upper-cased first); an unknown
/// code unchanged; an empty one "?".
std::string version_label(const std::string& code);

/// The file's first six bytes when they start with "AC", else "".
std::string dwg_file_version(const std::string& path);

/// Checks that `path` is an existing, non-empty file starting with "AC";
/// returns its version code. Throws DwgFileError otherwise.
std::string precheck_dwg(const std::string& path);

/// The title line of every read failure: "DWG を読めませんでした (name)。".
std::string read_failure_title(const std::string& path);

/// A read failure in the standard form: the title, the summary and, when
/// there is a detail, an empty line and "詳細: " + the detail (or
/// `shown_detail` when the message shows it differently).
template <class Error = DwgConvertError>
Error read_failure(const std::string& path, const std::string& summary, const std::string& detail,
                   const std::string* shown_detail = nullptr) {
    std::string message = read_failure_title(path) + "\n" + summary;
    const std::string& shown = shown_detail ? *shown_detail : detail;
    if (!shown.empty()) message += "\n\n詳細: " + shown;
    return Error(message, summary, detail);
}

/// The file name without its folder, as UTF-8.
std::string base_name(const std::string& path);

} // namespace pelmio
