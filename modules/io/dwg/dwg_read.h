#pragma once
// Reading a DWG by the read plan: ODA File Converter first when it is in
// the plan, then the bundled dwg2dxf, which also retries a file ODA could
// not read. A fault of the file itself or a cancel is never retried.
#include "modules/io/dwg/dwg2dxf.h"
#include "modules/io/dwg/dwg_errors.h"
#include "modules/io/dwg/dwg_discovery.h"
#include "modules/io/dwg/oda_converter.h"

#include <exception>
#include <string>
#include <vector>

namespace pelmio {

struct ConverterFailure {
    std::string label; ///< "同梱の変換器", "ODA File Converter"
    std::exception_ptr error;
};

/// One DwgConvertError listing each converter's failure: the title line,
/// then per failure "・label: summary" and its detail in parentheses.
DwgConvertError combine_failures(const std::string& path, const std::vector<ConverterFailure>& failures);

struct DwgReadRoute {
    DwgConverters converters;
    std::string preference;
    std::chrono::milliseconds oda_timeout = ODA_TIMEOUT;
    std::chrono::milliseconds dwg2dxf_timeout = DEFAULT_TIMEOUT;
};

/// Converts `dwg` to DXF by the plan of `route`; the caller reads the DXF
/// while the returned conversion lives. A blocked plan throws UserError with
/// the plan's message; otherwise DwgFileError, DwgConvertError, DwgCancelled.
DwgConversion read_dwg_file(const std::string& dwg, const CancelTest& cancel, const DwgReadRoute& route);
/// The same with the converters found at start-up and the current preference.
DwgConversion read_dwg_file(const std::string& dwg, const CancelTest& cancel = {});

} // namespace pelmio
