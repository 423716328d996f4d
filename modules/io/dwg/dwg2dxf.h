#pragma once
// The bundled DWG-to-DXF converter (dwg2dxf.exe, read only). Its command
// line is the program, the DWG path and the DXF path; its first output line
// is "OK" with key=value fields, or begins "READ_FAILED" / "WRITE_FAILED";
// it exits 0 on success and writes R2018 DXF in UTF-8. A converter that
// writes another version names it in the OK line's "out" field (our Node.js
// converter keeps the DWG's own version).
#include "modules/io/dwg/conversion_folder.h"
#include "modules/io/dwg/dwg_discovery.h"
#include "modules/io/dwg/dwg_errors.h"
#include "modules/io/dwg/dwg_output.h"
#include "platform/child_process.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pelmio {

/// Asked every poll interval from the converting thread; true cancels.
using CancelTest = std::function<bool()>;

inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{std::chrono::seconds(600)};
inline constexpr std::chrono::milliseconds POLL_INTERVAL{100};

inline constexpr const char* NO_CONVERTER_MSG =
    "同梱の DWG 読込変換器 (dwg2dxf.exe) が見つかりません。再インストールするか、環境変数 PELMIO_DWG2DXF に exe "
    "のフルパスを設定してください。";

/// A DWG converted into a DXF inside a temporary folder of its own. The DXF
/// reader opens `dxf_path` while this object lives; the folder goes with it.
struct DwgConversion {
    ConversionFolder folder;
    std::string dxf_path;
    DwgInfo info;
};

/// Runs a converter with the poll interval and the cancel test; throws
/// DwgCancelled when cancelled (the process tree has ended by then).
ProcessResult run_converter(const std::vector<std::string>& command, std::chrono::milliseconds timeout,
                            const CancelTest& cancel, std::optional<std::vector<std::string>> environment = {});

/// The limit in whole seconds, as shown in messages.
std::string seconds_text(std::chrono::milliseconds timeout);

/// The converter's words joined with blanks, as shown in messages.
std::string converter_text(const ConverterCommand& converter);

/// Converts `dwg` into `dxf` with dwg2dxf and returns the fields of its OK
/// line. Throws DwgFileError, DwgConvertError or DwgCancelled.
DwgInfo convert_dwg_to_dxf(const std::string& dwg, const std::string& dxf, const ConverterCommand& converter,
                           std::chrono::milliseconds timeout = DEFAULT_TIMEOUT, const CancelTest& cancel = {});

/// Builds `dxf` (R2018) from the database JSON a converter wrote for `dwg`
/// and returns what to add to the DWG information: "out_version", and
/// "left_out", "simplified" and the Japanese "note" when something was not
/// fully carried. Throws DwgConvertError when no drawing can be built.
DwgInfo build_dxf_from_database(const std::string& dwg, const std::string& database, const std::string& dxf);

/// Pre-checks `dwg` and converts it with dwg2dxf (found by discovery when
/// `converter` is empty) into "converted.dxf" of a "pelmio_dwg_" folder.
DwgConversion read_dwg(const std::string& dwg, const ConverterCommand& converter = {},
                       std::chrono::milliseconds timeout = DEFAULT_TIMEOUT, const CancelTest& cancel = {});

} // namespace pelmio
