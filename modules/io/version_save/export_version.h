#pragma once
// Saving a drawing as another DXF version, R2018 down to R12: a new drawing
// of that version is filled from the open one in a fixed order, written and
// thrown away; the open drawing is only read. What the copy cannot carry is
// counted under a Japanese label for the report after the save.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/writer.h"
#include "modules/io/version_save/version_copy.h"

namespace pelmio {

/// One version the save offers.
struct VersionChoice {
    /// The dialog's list entry.
    const char* entry;
    /// The version name the save uses: the entry up to its first blank.
    const char* name;
    dxf::DxfVersion version;
};

/// The versions in list order; VERSION_DEFAULT is preselected.
extern const std::vector<VersionChoice> VERSION_CHOICES;
inline constexpr std::size_t VERSION_DEFAULT = 2;

/// The version name of a list entry: the entry up to its first blank.
std::string version_name_of(std::string_view entry);
/// The version of a version name ("R2010"); nothing for an unknown name.
std::optional<dxf::DxfVersion> version_of_name(std::string_view name);
/// Versions before R2007 write their text in the Japanese code page.
bool is_legacy_version(dxf::DxfVersion version);

inline constexpr const char* DROP_IMAGES = "IMAGE (画像)";
inline constexpr const char* DROP_VIEWS = "名前付きビュー（写せなかったもの）";
inline constexpr const char* DROP_STATES_R12 = "レイヤ状態（R12 には残せません）";
inline constexpr const char* DROP_STATES_FAILED = "レイヤ状態（写せなかったもの）";
inline constexpr const char* DROP_GROUPS_R12 = "グループ（R12 には残せません）";
inline constexpr const char* DROP_GROUPS_FAILED = "グループ（写せなかったもの）";
/// Source rows of the copied tables that the copy lacks.
inline constexpr const char* DROP_TABLE_ROWS = "表の行（写せなかったもの）";
/// Objects whose extended data did not reach their copy.
inline constexpr const char* DROP_XDATA = "拡張データ（写せなかったもの）";

/// Header variables copied by value, in this order.
extern const std::vector<std::string> VERSION_HEADER_VALUES;
/// Dimension variables not copied by value.
extern const std::vector<std::string> VERSION_HEADER_SKIP;
/// Variables naming a table row, copied only when the target has the row.
extern const std::vector<std::pair<std::string, std::string>> VERSION_HEADER_NAMES;

/// Copies the rows of the linetype, layer, text style and dimension style
/// tables; a row the target has takes the source row's values in place.
void copy_tables_for_version(dxf::Importer& copier, const dxf::Document& source, dxf::Document& target);
/// Copies the header variables; returns how many were set in the target.
int copy_header_for_version(const dxf::Document& source, dxf::Document& target);
/// Gives every copied dimension its geometry block; returns how many.
int bind_imported_dimensions(dxf::Document& doc);
/// Copies named views, layer states and groups; returns their dropped labels.
DropReport copy_named_items_for_version(const dxf::Document& source, dxf::Document& target);

/// The steps whose failure the save lives with, replaceable to test that it
/// does.
struct VersionSaveSteps {
    std::function<void(dxf::Importer&, const dxf::Document&, dxf::Document&)> copy_tables = copy_tables_for_version;
    std::function<XDataCopy(TrackingImporter&, const dxf::Document&, dxf::Document&, const std::vector<LayoutPair>&)>
        copy_xdata = copy_all_xdata;
};

struct VersionExport {
    /// The DXF version code written ("AC1024").
    std::string code;
    DropReport dropped;
    /// R12: layers written under another name, their characters not being
    /// ones an R12 layer name may hold.
    std::vector<dxf::LayerRename> renamed_layers;
};

/// Whether an R12 drawing holds an entity of a type R12 lacks that its own
/// file did not hold (a hatch or polyline drawn since it was opened): a plain
/// write would leave it out of the file without a word, so saves and
/// autosaves write such a drawing through the R12 copy instead.
bool r12_would_leave_out(const dxf::Document& doc);

/// Copies `source` into a new drawing of `version` (a version name of
/// VERSION_CHOICES) and writes it to `path`. Failures other than those of
/// the table and extended-data copies propagate.
VersionExport export_document_as_version(const dxf::Document& source, const std::string& path, std::string_view version,
                                     const VersionSaveSteps& steps = {});

/// The copy without writing it: the new drawing and the report.
struct VersionCopy {
    std::unique_ptr<dxf::Document> doc;
    DropReport dropped;
};
VersionCopy copy_doc_as_version(const dxf::Document& source, dxf::DxfVersion version, const std::string& path,
                                const VersionSaveSteps& steps = {});
/// The options the copy is written with: legacy versions in cp932 with
/// "\U+XXXX" for characters the code page lacks, the others in UTF-8; R12
/// layer names that an R12 reader accepts.
dxf::WriteOptions version_copy_options(const dxf::Document& copy);

/// The status text after the save ("💾 平面図.dxf を DXF R2000 (AC1015) で保存しました"),
/// without the backup note.
std::string version_saved_message(const std::string& file_name, std::string_view version, std::string_view code);
/// The text of the warning box about what was not saved.
std::string dropped_message(std::string_view version, const DropReport& dropped);
/// The note about layers written under another name in an R12 file ("" for none).
std::string renamed_layers_message(const std::vector<dxf::LayerRename>& renamed);

} // namespace pelmio
