#pragma once
// The STEP forms of SXF: P21, the ISO 10303-21 instance graph of the
// ASSOCIATIVE_DRAUGHTING schema in the SXF level-2 AP202 mode, and P2Z, a ZIP
// archive holding that P21 file. Both go through the SFC writer first, so the
// mapping from drawing to sheet (flattening, scale, sheet, codes) is the same
// in every form; the geometry is written in real millimetres inside one
// sub-figure placed on the sheet at 1/denominator.
#include <string>

#include "modules/io/sxf_writer/sfc.h"

namespace pelmio::sxf_writer {

/// Writes the P21 file (`sfig_mode` of the options does not apply). The
/// result is the intermediate SFC's, with `path` the P21 file and one more
/// warning. Never throws.
SfcExportResult export_p21_ap202(const dxf::Document& doc, const std::string& path, const SfcOptions& options = {});
/// The same as export_p21_ap202: the P21 form has one writer.
SfcExportResult export_p21(const dxf::Document& doc, const std::string& path, const SfcOptions& options = {});
/// Writes a ZIP archive (deflate) holding "<stem>.p21" alone. Never throws.
SfcExportResult export_p2z(const dxf::Document& doc, const std::string& path, const SfcOptions& options = {});

} // namespace pelmio::sxf_writer
