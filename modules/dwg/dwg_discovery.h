#pragma once
// Finding the two DWG converters, choosing the read route from what was
// found and the PELMIO_DWG_READER preference, and the texts that tell the
// user what is possible and how to install what is missing.
#include <optional>
#include <string>
#include <vector>

namespace pelmio {

/// Where ODA File Converter can be downloaded, quoted in the hints.
inline constexpr const char* ODA_DOWNLOAD_URL = "https://www.opendesign.com/guestfiles/oda_file_converter";

/// A converter: a program path, or a command prefix of several words.
using ConverterCommand = std::vector<std::string>;

struct DwgConverters {
    std::string odafc;        ///< ODA File Converter, or empty
    ConverterCommand dwg2dxf; ///< the dwg2dxf converter's command, or empty
    bool has_oda() const { return !odafc.empty(); }
    bool has_dwg2dxf() const { return !dwg2dxf.empty(); }
};

/// The converters found once at start-up, fixed for the run.
const DwgConverters& dwg_converters();

/// ODA File Converter: PELMIO_ODAFC, then the ODA folders under the program
/// folders, then the search path. The first existing file, or "".
std::string discover_odafc();

/// The places dwg2dxf is looked for: PELMIO_DWG2DXF, "_internal/dwg2dxf"
/// beside the program, "vendor/dwg2dxf" in the source tree.
std::vector<std::string> default_candidates();

/// The first candidate that is an existing file, as an absolute path, or "".
std::string discover_dwg2dxf(const std::optional<std::vector<std::string>>& candidates = std::nullopt);

/// Where our Node.js converter lives: its script "dwg2dxf.mjs" and the npm
/// package installed beside it (tools/dwg2dxf of the source tree).
std::string node_converter_folder();

/// Our Node.js converter in `folder` as a command (Node.js from the search
/// path, then the script), when Node.js, the script and the package's files
/// are all there; empty otherwise.
ConverterCommand node_dwg2dxf(const std::string& folder = node_converter_folder());

/// The dwg2dxf converter to use: the first existing candidate, else a
/// "dwg2dxf" on the search path, else our Node.js converter; empty for none.
ConverterCommand find_dwg2dxf();

/// PELMIO_DWG_READER trimmed and lower-cased: "oda", "acadsharp" or "" (automatic).
std::string reader_preference();

struct DwgReadPlan {
    bool use_oda = false;
    bool use_dwg2dxf = false;
    /// Why reading is impossible; empty when it is possible.
    std::string message;
    bool blocked() const { return !message.empty(); }
};

DwgReadPlan dwg_read_plan(const DwgConverters& converters, const std::string& preference);
/// The plan of the converters found at start-up and the current preference.
DwgReadPlan dwg_read_plan();

/// The hint shown when DWG writing needs ODA File Converter. The line saying
/// that reading works without it appears only when dwg2dxf was found.
std::string oda_install_hint(const DwgConverters& converters);
std::string oda_install_hint();

/// The message when no converter can read DWG at all.
std::string dwg_read_hint();

/// The Help text: what was found, how reading and writing go.
std::string dwg_status_text(const DwgConverters& converters, const std::string& preference);
std::string dwg_status_text();

/// Trims blanks, then double quotes, from an environment value.
std::string strip_path_value(const std::string& value);

} // namespace pelmio
