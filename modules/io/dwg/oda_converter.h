#pragma once
// ODA File Converter, installed by the user: reads DWG into DXF of the same
// version and is the only way to write DWG. Its command line is the input
// folder, the output folder, the version name, "DXF" or "DWG", "0" (no
// recursion), "0" (no audit) and the file name; on failure it leaves ".err"
// logs in the output folder.
#include "modules/io/dwg/dwg2dxf.h"
#include "modules/io/files/safe_write.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelmio {

inline constexpr std::chrono::milliseconds ODA_TIMEOUT{std::chrono::seconds(120)};

/// The child's environment: ours (or the given one) without every variable
/// whose upper-cased name begins with "QT_" or "QML". The converter is a Qt
/// program; inheriting QT_QPA_PLATFORM=offscreen makes it hang at start.
std::vector<std::string> oda_child_env(const std::optional<std::vector<std::string>>& environment = std::nullopt);

/// Runs the converter with `arguments` in its cleaned environment. Throws
/// DwgCancelled when cancelled; a time-out or start failure is in the result.
ProcessResult run_oda(const ConverterCommand& converter, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout = ODA_TIMEOUT, const CancelTest& cancel = {});

/// The technical detail of a failed run: the exit text, the first line of
/// standard error and the text of the first ".err" log in `out_folder`.
std::string oda_detail(const ProcessResult& run, const std::string& out_folder);

/// Pre-checks `dwg`, copies it as "source.dwg" into a "pelmio_oda_" folder
/// (so names with "," cannot break the converter's file filter) and converts
/// it into "source.dxf" of the DWG's own version.
DwgConversion oda_readfile(const std::string& dwg, const ConverterCommand& converter,
                           std::chrono::milliseconds timeout = ODA_TIMEOUT, const CancelTest& cancel = {});

/// "ANSI_" + the system's ANSI code page (Windows, when it is one the
/// converter accepts), else "".
std::string system_ansi_codepage();

/// Replaces the value of the header variable $DWGCODEPAGE in a DXF file,
/// keeping its line ends; rewrites the file only when it replaced a value.
bool set_dxf_codepage(const std::string& dxf_path, const std::string& codepage);

/// The version to save a drawing as DWG in: the recorded source DWG version
/// when it is one the converter knows, else the drawing's own DXF version.
std::string dwg_export_version(const DwgInfo& info, const std::string& drawing_version);

struct DwgExportRequest {
    /// Writes the drawing as DXF, in its own version, to the given path.
    WriteFn write_dxf;
    /// The drawing's own version code ($ACADVER), e.g. "AC1027".
    std::string drawing_version;
    /// The DWG version to write; empty means the drawing's.
    std::string version;
    std::chrono::milliseconds timeout = ODA_TIMEOUT;
    CancelTest cancel;
    bool make_bak = DEFAULT_MAKE_BAK;
};

/// Writes the drawing as DWG at `target` through the converter and publishes
/// it with safe_write (an existing DWG keeps its ".bak" and stays whole on
/// failure). Returns the version code of the DWG written; `result` receives
/// safe_write's result. Throws DwgConvertError or DwgCancelled.
std::string oda_export_dwg(const DwgExportRequest& request, const std::string& target,
                           const ConverterCommand& converter, SaveResult* result = nullptr);

} // namespace pelmio
