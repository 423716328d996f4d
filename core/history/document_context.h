#pragma once
// Everything the program keeps about one open document (one per tab): the
// drawing, where it came from, its own history, selection, tool points, view,
// layout, draw-target layer, scale, save and autosave marks, title and the
// layer panel's memory. It also decides whether the document has unsaved
// changes, by the identity of the history's newest command.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/history/command_history.h"
#include "core/history/handle_set.h"
#include "dxf/document/document.h"
#include "dxf/math/vec.h"

namespace pelmio {

/// The never-saved mark: one unique value, different from every command and
/// from null. As a saved mark it keeps the document modified until the next
/// save; as the autosaved mark it makes the next autosave tick write it.
const CommandPtr& NEVER_SAVED();

class DocumentContext {
public:
    using DocPtr = std::shared_ptr<dxf::Document>;
    /// Tells the attached-image code a drawing and its file location (or
    /// nothing); set once by the image code. Its errors are ignored.
    using DrawingPathHook = std::function<void(dxf::Document*, const std::optional<std::string>&)>;
    static void set_drawing_path_hook(DrawingPathHook hook);

    explicit DocumentContext(DocPtr doc = nullptr, std::optional<std::string> filepath = std::nullopt);
    DocumentContext(const DocumentContext&) = delete;
    DocumentContext& operator=(const DocumentContext&) = delete;
    ~DocumentContext();

    const DocPtr& doc() const noexcept { return _doc; }
    /// A different drawing first forgets the memory that belonged to the old
    /// one (hidden handles, layer panel state).
    void set_doc(DocPtr doc);
    const std::optional<std::string>& filepath() const noexcept { return _filepath; }
    void set_filepath(std::optional<std::string> path);
    const std::optional<std::string>& autosave_origin() const noexcept { return _autosave_origin; }
    void set_autosave_origin(std::optional<std::string> path);

    /// A drawing is loaded and the history's newest command is not `clean_cmd`.
    bool is_modified() const;
    /// After a successful save: the current newest command is the clean one.
    void mark_clean();
    /// For a recovered drawing: modified until the next save.
    void mark_unsaved();
    /// After a failed undo: modified until saved, and written by the next autosave.
    void _history_diverged();
    /// The file name of `filepath`, else `display_title`, else "無題".
    std::string title() const;

    CommandHistory cmd_history;
    std::vector<EntityPtr> selected_entities;
    std::vector<dxf::Vec3> tool_points;
    /// The view's transformation (m11..m33) saved when another tab became active.
    std::optional<std::array<double, 9>> view_transform;
    int h_scroll = 0;
    int v_scroll = 0;
    /// One earlier view for zoom previous: the view's transformation
    /// (m11..m33) and both scroll positions.
    struct ViewHistoryEntry {
        std::array<double, 9> transform{};
        int h_scroll = 0;
        int v_scroll = 0;
    };
    /// Earlier views, newest last; the window keeps the newest 20.
    std::vector<ViewHistoryEntry> view_history;
    std::string active_layout = "Model";
    std::string current_layer = "0";
    std::string drawing_scale = "1:1";
    /// Where `drawing_scale` came from when the file gave it (Japanese, for
    /// the scale button's tip); empty once the user chose a scale.
    std::string drawing_scale_source;
    /// The DXF version a plain save writes instead of the drawing's own: set
    /// when the user chose a version that keeps what the drawing's cannot.
    std::optional<std::string> save_version;
    double dim_scale_factor = 1.0;
    /// "real" or "paper" as the user chose it for `coord_basis_doc`; the
    /// choice counts only while this context still holds that very drawing.
    std::optional<std::string> coord_basis;
    std::weak_ptr<dxf::Document> coord_basis_doc;
    /// The newest command at the last save: null, a command, or NEVER_SAVED().
    CommandPtr clean_cmd;
    std::optional<std::string> autosave_id;
    CommandPtr autosave_top;
    /// Monotonic seconds.
    double autosave_at = 0.0;
    std::optional<int> autosave_interval_min;
    bool autosave_has_file = false;
    std::optional<std::string> display_title;
    std::vector<std::set<std::string>> layer_vis_history;
    /// Handles of the entities hidden on screen for the moment; replaced
    /// whole on every change, never null.
    SharedHandleSet hidden_handles = empty_handle_set();
    /// The window's memo of the live hidden count: valid while the set and
    /// the history's newest command are the same objects and the model space
    /// holds the same number of entities.
    struct HiddenCountMemo {
        SharedHandleSet set;
        CommandPtr top;
        std::size_t entities = 0;
        std::size_t count = 0;
    };
    std::optional<HiddenCountMemo> _hidden_count_memo;
    std::optional<std::set<std::string>> layer_panel_hidden;
    std::set<std::string> layer_panel_known;
    std::set<std::string> layer_panel_forced;
    /// Whether the tab and window title show the modified mark (window-owned).
    bool _shown_modified = false;

private:
    void tell_drawing_path();

    DocPtr _doc;
    std::optional<std::string> _filepath;
    std::optional<std::string> _autosave_origin;
    /// The history's callbacks reach the context only through this token.
    std::shared_ptr<DocumentContext*> _self;
};

/// Monotonic time in seconds (the platform clock, which tests can drive).
double monotonic_seconds();

} // namespace pelmio
