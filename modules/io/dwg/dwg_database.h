#pragma once
// The drawing built from the database a DWG reader hands over as JSON (our
// Node.js converter writes it): tables, blocks, layouts, header variables and
// entities carried into a DXF document of our own library. What it cannot
// carry is counted by type, logged and returned, never dropped silently.
#include "dxf/document/document.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace pelmio {

struct DwgDatabaseBuild {
    std::unique_ptr<dxf::Document> doc;
    /// Entities and objects left out, by DWG type ("MLINE" -> 2).
    std::map<std::string, int> left_out;
    /// Entities carried only as what they draw, by DWG type ("MULTILEADER" -> 16:
    /// their leader lines and text as lines and MTEXT).
    std::map<std::string, int> simplified;
};

/// Builds an R2018 document from the database. Damaged parts of an entity
/// (a missing point, a name no table holds) count it as left out.
DwgDatabaseBuild build_dwg_document(const nlohmann::json& database);

/// Reads the JSON file and builds the document; std::runtime_error when the
/// file is not a database.
DwgDatabaseBuild build_dwg_document_file(const std::string& json_path);

/// "MULTILEADER 16, MLINE 2" for a count by type; "" for none.
std::string counts_text(const std::map<std::string, int>& counts);

/// The Japanese note shown with a drawing read this way; "" when everything was carried.
std::string dwg_build_note(const DwgDatabaseBuild& build);

/// The counts of a counts_text back by type; pieces that do not read as
/// "TYPE n" are left out.
std::map<std::string, int> parse_counts_text(std::string_view text);

/// What a drawing read from DWG lost: the kinds left out and the kinds
/// carried only as what they draw, each with its count.
struct DwgLosses {
    std::map<std::string, int> left_out;
    std::map<std::string, int> simplified;
    int total() const;
    bool empty() const { return left_out.empty() && simplified.empty(); }
};

/// The status-bar line: 「DWG から一部の図形を移せませんでした（n 件）」.
std::string dwg_loss_status(const DwgLosses& losses);
/// One line per kind and count, the kinds left out first.
std::string dwg_loss_details(const DwgLosses& losses);

} // namespace pelmio
