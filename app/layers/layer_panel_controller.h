#pragma once
// The layer panel: the dock "レイヤ" with one panel for all document tabs,
// the per-document memory of its checks, the rule of which layers are shown,
// keeping the panel in step with the drawing after commands, undo and redo,
// the layer-name click, and the draw-target display.
#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "modules/state/layer_visibility/layer_visibility.h"

class QDockWidget;
class QLabel;
class QMainWindow;

namespace pelmio {

class DocumentContext;
class LayerInfoView;
class LayerPanel;
class DocumentAccess;
class SceneAccess;
class StatusSink;

class LayerPanelController {
public:
    /// What the panel asks of parts made after it: the layer operations for
    /// the draw target and a layer's entities, the status bar for the
    /// draw-target label (null while there is none).
    struct LayerCalls {
        std::function<bool(const std::string&)> set_current_layer;
        std::function<void(const std::string&)> select_layer_entities;
        std::function<QLabel*()> draw_layer_label;
    };

    /// `window` holds the dock; `open_documents` are the window's tabs.
    LayerPanelController(QMainWindow& window, const std::vector<std::unique_ptr<DocumentContext>>& open_documents,
                         DocumentAccess& documents, SceneAccess& scene, StatusSink& status, LayerCalls layer_calls);

    /// The panel in the left dock "レイヤ", wired to the window.
    void build_layer_dock();
    /// The panel and its dock; null before the dock is built.
    LayerPanel* panel() const { return panel_; }
    QDockWidget* dock() const { return dock_; }
    /// The properties panel's fields that a layer-name click writes; null for none.
    LayerInfoView* layer_info() const { return layer_info_; }
    void set_layer_info(LayerInfoView* view) { layer_info_ = view; }

    /// The layers drawn, picked and snapped for the active document: the
    /// panel's checks (live, or remembered), never a frozen layer, an off
    /// layer only when forced on. Nothing hidden when no drawing is open.
    ShownLayers shown_layers() const;
    /// Sets the panel check of `name` (any case) and relays out, as a click would.
    void set_layer_checked(const std::string& name, bool checked);

    /// The document whose layers the panel shows; null when it is closed or its drawing replaced.
    DocumentContext* layer_panel_owner_ctx() const;
    /// The panel shows the active document's drawing.
    bool layer_panel_is_current() const;
    /// Keeps the panel's rows and unchecked names in the document the panel shows.
    void layer_panel_remember();
    /// Remembers as forced on the off layers the user has checked.
    void layer_panel_note_checked();
    /// Fills the panel for the active document (empty without a drawing).
    void layer_panel_show();
    /// Adds rows for new table layers and for layer names `entities` use (all
    /// of the model space without a list); the names added.
    std::vector<std::string> layer_panel_add_new(
        const std::optional<std::vector<dxf::EntityPtr>>& entities = std::nullopt);
    /// `name` spelt as the panel's row (else the table) spells it in any case.
    std::string layer_panel_spelling(const std::string& name) const;
    /// Unchecks the frozen layers still checked; their names, sorted.
    std::vector<std::string> layer_panel_uncheck_frozen();
    /// The notes of frozen, off and list-only rows.
    void layer_panel_mark();
    /// The status notice that frozen layers cannot be shown.
    void layer_frozen_bounce_message(const std::vector<std::string>& names);
    /// The panel's unchecked rows.
    std::set<std::string> panel_hidden_layers() const;
    /// Model-space entities whose layer attribute is exactly `name`.
    std::vector<dxf::EntityPtr> layer_entities(const std::string& name) const;
    /// A layer-name click: highlights its entities and shows the layer in the properties panel.
    void on_layer_clicked(const QString& name);
    /// The frozen layers and the table's names of the active drawing, taken
    /// before an undo or redo; none without a drawing.
    std::optional<std::set<std::string>> frozen_now() const;
    std::optional<std::vector<std::string>> layer_table_now() const;
    /// After an undo or redo: the checks follow frozen layers, the rows follow the table.
    void layer_panel_follow_frozen(const std::optional<std::set<std::string>>& before);
    void layer_panel_follow_table(const std::optional<std::vector<std::string>>& before);
    /// Shows the draw-target layer in the panel and the status bar.
    void sync_current_layer_ui();
    /// Before a full redraw: the panel fills itself for the active document and shows its draw-target layer.
    void layer_panel_follow_document();
    /// Before a relayout: frozen layers are unchecked (and the user told),
    /// the checks noted and remembered.
    void layer_panel_settle_checks();
    /// After a command: rows for the layers `touched` (all of the model space
    /// without a list) brought, frozen layers unchecked, the checks
    /// remembered and the notes renewed.
    void layer_panel_follow_edit(const std::optional<std::vector<dxf::EntityPtr>>& touched);
    /// The layer names beyond the table that a background open found for
    /// `doc`; the panel takes them when it next shows that drawing.
    void take_opened_extra_layers(const dxf::Document* doc, std::vector<std::string> extra);
    void drop_opened_extra_layers() { opened_extra_.reset(); }

private:
    /// Most entities a layer-name click highlights.
    static constexpr std::size_t LAYER_CLICK_HIGHLIGHT_MAX = 3000;
    /// The (document, drawing) whose layers the panel shows, held weakly.
    struct LayerPanelOwner {
        const DocumentContext* ctx = nullptr;
        std::weak_ptr<dxf::Document> doc;
    };
    /// (listed names, unchecked names, forced-on names).
    struct LayerPanelState {
        std::set<std::string> names, unchecked, forced;
    };
    struct OpenedLayers {
        const dxf::Document* doc = nullptr;
        std::vector<std::string> extra;
    };
    /// A panel row's text as a name and its key, converted once per text.
    struct RowName {
        std::string name, key;
    };
    std::optional<LayerPanelState> layer_panel_state() const;
    const RowName& layer_row_name(const QString& text) const;

    QMainWindow& window_;
    const std::vector<std::unique_ptr<DocumentContext>>& open_documents_;
    DocumentAccess& documents_;
    SceneAccess& scene_;
    StatusSink& status_;
    LayerCalls layer_calls_;
    LayerPanel* panel_ = nullptr;
    QDockWidget* dock_ = nullptr;
    LayerInfoView* layer_info_ = nullptr;
    std::optional<LayerPanelOwner> owner_;
    std::optional<OpenedLayers> opened_extra_;
    /// Table facts with their folded keys, kept while the table's names stay.
    mutable LayerTableMemo layer_table_memo_;
    /// The last shown layers made from the live panel, and what they were made of.
    struct ShownMemo {
        const dxf::Document* doc = nullptr;
        std::uint64_t table_revision = 0;
        std::uint64_t rows_revision = 0;
        std::set<std::string> forced;
        ShownLayers shown;
    };
    mutable std::optional<ShownMemo> shown_memo_;
    mutable std::unordered_map<QString, RowName> layer_row_names_;
};

} // namespace pelmio
