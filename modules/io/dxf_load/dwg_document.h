#pragma once
// A DWG read as a drawing: converted by the read plan's converter, the DXF
// it wrote read back with its code sequences decoded, cleaned up, named
// after the DWG and given the record "pelmio_dwg_info".
#include <memory>
#include <string>

#include "dxf/document/document.h"
#include "modules/io/dwg/dwg_database.h"
#include "modules/io/dwg/dwg_read.h"

namespace pelmio {

/// Key of the DWG information (a DwgInfo) in the drawing's app data.
inline constexpr const char* DWG_INFO_KEY = "pelmio_dwg_info";

/// Reads `dwg` with the converters found at start-up and the current
/// preference. Throws UserError (blocked plan, unreadable converter output),
/// DwgFileError, DwgConvertError or DwgCancelled.
std::unique_ptr<dxf::Document> read_dwg_document(const std::string& dwg, const CancelTest& cancel = {});
/// The same with an explicit route.
std::unique_ptr<dxf::Document> read_dwg_document(const std::string& dwg, const CancelTest& cancel,
                                                 const DwgReadRoute& route);

/// The DWG information of a drawing read from DWG, null for any other.
const DwgInfo* dwg_info(const dxf::Document& doc);

/// What the DWG information says was not carried (its "left_out" and
/// "simplified" counts); empty when everything was.
DwgLosses dwg_losses(const DwgInfo& info);

} // namespace pelmio
