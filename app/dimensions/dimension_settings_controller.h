#pragma once
// The window's dimension settings and the drawing scale of the active
// document: the sizes new dimensions take (measured from the drawing while
// automatic, cached per edit generation), the style NORVANG_DIM and the
// dimension layer they are written with, and the drawing-scale command with
// its status-bar button. The dimension tools place their dimensions through it.
#include <QString>

class QPushButton;

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dimensions/dim_place.h"
#include "modules/geom/dim_autosize/dim_sizes.h"
#include "modules/annotate/scale_hint/scale_hint.h"

namespace pelmio {

class AddDimensionCommand;
class Command;
class CommandTable;
class DialogHost;
class DocumentAccess;
class DocumentContext;
class SceneAccess;
class StatusSink;
namespace dxf {
class Document;
}

/// The window's dimension settings; lengths in drawing units.
struct DimStyleSettings {
    double text_height = 2.5;
    double arrow_size = 2.5;
    double offset = 10.0;
    int precision = 1;  ///< decimals
    QString layer = QStringLiteral("寸法");
    double scale_factor = 1.0;
    bool auto_size = true;
    /// What the automatic sizes came from; written by their resolution.
    std::optional<QString> auto_source;
};

class DimensionSettingsController {
public:
    /// Connects the status bar's `scale_button` (none in tests) to the
    /// drawing-scale command. `open` are the window's open documents, whose
    /// histories the edit generation reads; `scale_changed` runs after the
    /// user set a drawing scale.
    DimensionSettingsController(DocumentAccess& documents, SceneAccess& scene, StatusSink& status,
                                DialogHost& dialogs, const std::vector<std::unique_ptr<DocumentContext>>& open,
                                QPushButton* scale_button, std::function<void()> scale_changed);

    /// Registers the drawing-scale command in the window's command table.
    void register_commands(CommandTable& table);

    /// Runs the request through the active history: the dimension style and
    /// layer made sure of, the measured text written when there is one. The
    /// command (also one the lock gate refused); null after an error, shown
    /// as `error_prefix` and the reason for the request's `error_ms`.
    std::shared_ptr<AddDimensionCommand> place_dimension(const DimRequest& request, const QString& error_prefix);

    /// The settings every new dimension takes; the active document's drawing
    /// scale sets the scale factor.
    DimStyleSettings& dim_style_settings() { return dim_style_settings_; }
    const DimStyleSettings& dim_style_settings() const { return dim_style_settings_; }

    /// Resolves the sizes, creates or updates NORVANG_DIM and ensures the
    /// dimension layer; returns the style name.
    std::string ensure_dim_style();
    /// The dimension layer, created (red) when missing; "0" when it cannot be.
    std::string ensure_dim_layer();
    /// The dimension layer's name as the settings give it ("寸法" when blank).
    std::string dim_layer_name() const;
    /// Why no dimension can go on the dimension layer of the active drawing
    /// (it exists and is locked); empty otherwise. Creates nothing.
    QString dim_layer_lock_note() const;
    /// A dimension value as shown: `precision` decimals, comma groups.
    static QString format_dim_value(double value, int precision);
    /// A measured length as written: times the length factor, as shown.
    QString dim_value_text(double measured) const;
    /// With automatic sizes on, writes text height, arrow size and their source.
    void resolve_dim_sizes();
    /// What the automatic sizes came from, for the style dialog's message.
    QString dim_auto_source_label();
    /// The sizes measured from the active drawing, cached per edit generation.
    std::optional<dim_autosize::DimSizeHint> dim_size_hint_from_drawing();
    /// Takes the hint a background open found for the active drawing as it
    /// now stands, so that dim_size_hint_from_drawing need not read it again.
    void take_opened_dim_size_hint(std::optional<dim_autosize::DimSizeHint> hint);

    /// The edit generation of a drawing: (undo count, redo count, model-space
    /// entities, objects with a handle), each -1 when unreadable, and the newest command.
    struct DimAutosizeGeneration {
        std::array<long long, 4> counts{-1, -1, -1, -1};
        std::shared_ptr<Command> top;
    };
    DimAutosizeGeneration dim_autosize_generation(const dxf::Document* doc) const;
    /// What a cached answer was computed for: the drawing and the newest
    /// command are held weakly, so an entry of a closed drawing never matches.
    struct GenerationKey {
        std::weak_ptr<dxf::Document> doc;
        std::array<long long, 4> counts{};
        std::weak_ptr<Command> top;
        bool had_top = false;
    };
    /// One cached hint.
    struct DimAutosizeCache : GenerationKey {
        std::optional<dim_autosize::DimSizeHint> hint;
    };
    /// The cached hint (tests look into it and plant one).
    std::optional<DimAutosizeCache>& dim_autosize_cache() { return dim_autosize_cache_; }

    /// The scale denominator of the active drawing in real-size coordinates:
    /// the drawing scale or the header's, never scanned; none otherwise.
    std::optional<double> known_scale_denominator();
    /// What sizes given in paper millimetres are multiplied by: the known
    /// denominator, else the one inferred from the drawing's own texts; none
    /// (read as 1:1) when neither is found. Asked on every selection change.
    std::optional<double> symbol_scale_hint();
    /// The scale inferred from the active drawing's dimension values and
    /// texts with the sentence saying so; none for a drawing the user put on
    /// paper or one whose texts are paper-sized. Cached per edit generation.
    std::optional<scale_hint::InferredScale> inferred_scale_denominator();
    /// The active drawing's unit when `$INSUNITS` names one of the unit
    /// table's codes (metres and inches confirmed by the texts' height);
    /// none for millimetre drawings and unreadable codes. Cached per edit generation.
    std::optional<scale_hint::DrawingUnit> symbol_drawing_unit();

    /// The inferred scale with the diagonals it was judged by.
    struct InferredScaleCache : GenerationKey {
        std::optional<scale_hint::InferredScale> result;
        std::optional<double> diagonal;
        std::optional<double> core_diagonal;
    };
    /// The unit with the `$INSUNITS` code it was read for.
    struct DrawingUnitCache : GenerationKey {
        int insunits = 0;
        std::optional<scale_hint::DrawingUnit> result;
    };
    /// The cached answers (tests look into them and plant one).
    std::optional<InferredScaleCache>& inferred_scale_cache() { return inferred_scale_cache_; }
    std::optional<DrawingUnitCache>& drawing_unit_cache() { return drawing_unit_cache_; }

    /// "real" or "paper" when the user chose it for the active drawing.
    std::optional<std::string> current_coord_basis() const;
    /// The drawing-scale command (表示 → 図面縮尺設定..., the scale button).
    void set_drawing_scale();
    /// The active drawing scale ("1:1" without a document).
    QString drawing_scale() const;
    /// Stores the active drawing scale ("1:1" for an empty text) and refreshes the button.
    void store_drawing_scale(const QString& scale);
    /// The scale button: "[scale basis]" while a basis is chosen, else "[scale]".
    void sync_drawing_scale_label();

    /// The dimension style dialog (寸法線 → 寸法スタイル設定..., the toolbar's 寸法設定):
    /// OK replaces the settings and sets the active document's dimension factor.
    void dim_style_dialog();

private:
    /// The extent diagonal of the active model space without dimensions.
    std::optional<double> drawing_geometry_diagonal() const;
    /// The diagonal of the active drawing's body without far strays.
    std::optional<double> drawing_core_diagonal() const;
    /// Runs the drawing-scale dialog; (scale, basis), or nothing on Cancel.
    std::optional<std::pair<QString, QString>> ask_drawing_scale(const QString& scale, const QString& basis,
                                                                 const QString& reason);

    DocumentAccess& documents_;
    SceneAccess& scene_;
    StatusSink& status_;
    DialogHost& dialogs_;
    const std::vector<std::unique_ptr<DocumentContext>>& open_;
    QPushButton* scale_button_;
    std::function<void()> scale_changed_;
    DimStyleSettings dim_style_settings_;
    std::optional<DimAutosizeCache> dim_autosize_cache_;
    std::optional<InferredScaleCache> inferred_scale_cache_;
    std::optional<DrawingUnitCache> drawing_unit_cache_;
};

} // namespace pelmio
