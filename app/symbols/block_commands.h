#pragma once
// The block menu's operations: the block browser, which starts the block
// placement tool with the chosen definition, turning the selection into a
// new block definition and one insertion of it, and saving the selection as
// a user figure of the symbol library.
#include <functional>
#include <optional>
#include <string>

namespace pelmio {
namespace dxf {
class Document;
}

class CommandTable;
class DialogHost;
class DocumentAccess;
class SelectionAccess;
class StatusSink;
class SymbolLibraryPanel;
class SymbolPlacement;
class ToolSwitch;

/// Whether inserting the block into a drawing would refer to a layout's own
/// definition, directly or through nested blocks (or to itself).
bool block_refers_to_layout(const dxf::Document& doc, const std::string& name);

class BlockCommands {
public:
    BlockCommands(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools, StatusSink& status,
                  DialogHost& dialogs, SymbolPlacement& placement);
    void register_commands(CommandTable& table);

    /// "ブロックブラウザ...": the dialog, then the placement of its block.
    void block_browser();
    /// "選択をブロック定義に変換...": the selection becomes one insertion of a new block.
    void create_block_from_selection();
    /// "選択を図形登録...": the selection saved as a figure of the library.
    void register_figure_from_selection();

    /// The library panel (null before the docks exist), its popup, and the drawing's scale denominator.
    std::function<SymbolLibraryPanel*()> panel;
    std::function<void()> show_library;
    std::function<std::optional<double>()> scale_hint;

private:
    DocumentAccess& documents_;
    SelectionAccess& selection_;
    ToolSwitch& tools_;
    StatusSink& status_;
    DialogHost& dialogs_;
    SymbolPlacement& placement_;
};

} // namespace pelmio
