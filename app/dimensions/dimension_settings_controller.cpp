// The window's dimension settings brought to the drawing: the automatic
// sizes, the dimension layer and the style NORVANG_DIM that every new
// dimension takes its look from. The drawing scale is in drawing_scale.cpp.
#include "app/dimensions/dimension_settings_controller.h"

#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "modules/geom/spatial_index/spatial_index.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/history/lock_gate.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/named/table_rows.h"
#include "modules/state/coord_basis/coord_basis.h"
#include "modules/geom/dim_autosize/dim_sizes.h"

namespace pelmio {
namespace {

constexpr const char* DIM_STYLE_NAME = "NORVANG_DIM";
constexpr double DIM_EXO_RATIO = 0.25;
constexpr double DIM_EXE_RATIO = 0.5;
constexpr double DIM_GAP_RATIO = 0.25;

/// Whether two weak references name the same object (or are both empty).
template <class T>
bool same_owner(const std::weak_ptr<T>& a, const std::weak_ptr<T>& b) {
    // Neither side ordering before the other means that both share one control block. That
    // comparison still works after the object is gone, whereas comparing addresses could mistake a
    // new object at a reused address for the old one.
    return !a.owner_before(b) && !b.owner_before(a);
}

using Generation = DimensionSettingsController::DimAutosizeGeneration;
using GenerationKey = DimensionSettingsController::GenerationKey;

// The newest command is held weakly, so a cache entry does not keep it alive. had_top records
// separately whether there was a command at all.
GenerationKey generation_key(const std::weak_ptr<dxf::Document>& doc, const Generation& g) {
    return GenerationKey{doc, g.counts, std::weak_ptr<Command>(g.top), static_cast<bool>(g.top)};
}

/// Whether a cache entry was computed for this drawing at this generation.
/// A drawing or command that is gone makes its empty weak reference differ
/// from a live one, so such an entry never matches.
template <class Cache>
bool cache_hits(const std::optional<Cache>& cache, const std::weak_ptr<dxf::Document>& doc, const Generation& g) {
    const std::weak_ptr<Command> top = g.top;
    // Counts alone are not enough: undoing one command and running another can bring the stack
    // sizes back to the same numbers, and then only the newest command differs. The drawing is
    // compared as well, since two drawings can have equal counts.
    return cache && same_owner(cache->doc, doc) && cache->counts == g.counts &&
           cache->had_top == static_cast<bool>(g.top) && same_owner(cache->top, top);
}

} // namespace

DimensionSettingsController::DimensionSettingsController(DocumentAccess& documents, SceneAccess& scene,
                                                         StatusSink& status, DialogHost& dialogs,
                                                         const std::vector<std::unique_ptr<DocumentContext>>& open,
                                                         QPushButton* scale_button,
                                                         std::function<void()> scale_changed)
    : documents_(documents),
      scene_(scene),
      status_(status),
      dialogs_(dialogs),
      open_(open),
      scale_button_(scale_button),
      scale_changed_(std::move(scale_changed)) {
    // The button is also the connection's context object, so the connection ends with it. The
    // lambda holds this controller by pointer, so the controller must still exist whenever the
    // button can be clicked.
    if (scale_button_)
        QObject::connect(scale_button_, &QPushButton::clicked, scale_button_, [this] { set_drawing_scale(); });
}

void DimensionSettingsController::register_commands(CommandTable& table) {
    table.add_run(CommandId::set_drawing_scale, [this] { set_drawing_scale(); });
    table.add_run(CommandId::dim_style_dialog, [this] { dim_style_dialog(); });
}

QString DimensionSettingsController::format_dim_value(double value, int precision) {
    return QString::fromStdString(format_thousands(value, precision));
}

std::string DimensionSettingsController::dim_layer_name() const {
    // Trimming comes before the empty test, so a name of blanks alone also falls back to the
    // default layer.
    std::string name = dim_style_settings_.layer.trimmed().toStdString();
    return name.empty() ? std::string("寸法") : name;
}

QString DimensionSettingsController::dim_layer_lock_note() const {
    const std::string name = dim_layer_name();
    if (!layer_is_locked(documents_.document(), name)) return {};
    return QStringLiteral("寸法のレイヤ「%1」がロックされているので、寸法を置けません（レイヤのロックを外してください）")
        .arg(QString::fromStdString(name));
}

QString DimensionSettingsController::dim_value_text(double measured) const {
    // The factor is the one ensure_dim_style writes as dimlfac, so a text written by a tool agrees
    // with one the dimension measures itself. A measured 50 with factor 100 and no decimals reads
    // "5,000".
    return format_dim_value(measured * dim_style_settings_.scale_factor, dim_style_settings_.precision);
}

std::string DimensionSettingsController::ensure_dim_layer() {
    dxf::Document* doc = documents_.document();
    const std::string name = dim_layer_name();
    if (!doc) return name;
    try {
        // An existing layer is returned under its row's own name and keeps its colour; only a
        // layer created here is made red. Without a document the name comes back and nothing is
        // created.
        if (const dxf::RowPtr row = doc->layers().find(name)) return row->name();
        dxf::Layer(doc->layers().add(name)).set_color(1);
        return name;
    } catch (const std::exception& e) {
        log_line("dimensions", "the dimension layer " + name + " could not be created: " + e.what());
        // Layer "0" is present in every DXF drawing, so the caller still gets a usable name when
        // creation fails.
        return "0";
    }
}

std::optional<double> DimensionSettingsController::drawing_geometry_diagonal() const {
    const std::shared_ptr<SpatialIndex>& index = scene_.spatial_index();
    // The index may belong to another open document, so it is used only when its owner is the
    // active context. A missing or zero diagonal falls through to measuring the drawing directly.
    if (index && scene_.spatial_index_owner() == documents_.context()) {
        const std::optional<double> d = index->geometry_diagonal();
        if (d && *d != 0.0) return d;
    }
    const dxf::Document* doc = documents_.document();
    if (!doc) return std::nullopt;
    return coord_basis::measure_extent_diagonal(*doc);
}

std::optional<double> DimensionSettingsController::drawing_core_diagonal() const {
    const std::shared_ptr<SpatialIndex>& index = scene_.spatial_index();
    // An index that has a geometry diagonal also answers for the core, even if that answer is
    // none; otherwise the drawing is measured.
    if (index && scene_.spatial_index_owner() == documents_.context() && index->geometry_diagonal())
        return index->core_diagonal();
    return dim_autosize::measure_core_diagonal(documents_.document());
}

std::optional<double> DimensionSettingsController::known_scale_denominator() {
    const DocumentContext* ctx = documents_.context();
    if (!ctx || !ctx->doc()) return std::nullopt;
    return coord_basis::known_scale_denominator(ctx->doc().get(), drawing_scale().toStdString(),
                                                current_coord_basis());
}

DimensionSettingsController::DimAutosizeGeneration
DimensionSettingsController::dim_autosize_generation(const dxf::Document* doc) const {
    DimAutosizeGeneration g;
    if (!doc) return g;
    // The histories belong to the contexts, so the one holding this document is looked up. If no
    // context holds it, the undo and redo counts stay -1 and there is no newest command.
    for (const auto& ctx : open_) {
        if (ctx->doc().get() != doc) continue;
        g.counts[0] = static_cast<long long>(ctx->cmd_history.undo_stack().size());
        g.counts[1] = static_cast<long long>(ctx->cmd_history.redo_stack().size());
        g.top = ctx->cmd_history.top();
        break;
    }
    try {
        // These two counts also catch objects added or removed without going through the history.
        // If the first read throws, both stay -1; if only the second does, the entity count is
        // kept.
        g.counts[2] = static_cast<long long>(doc->modelspace().size());
        g.counts[3] = static_cast<long long>(doc->handle_count());
    } catch (const std::exception& e) {
        log_line("dimensions", std::string("the size of the drawing could not be read: ") + e.what());
    }
    return g;
}

std::optional<dim_autosize::DimSizeHint> DimensionSettingsController::dim_size_hint_from_drawing() {
    const DocumentContext* ctx = documents_.context();
    if (!ctx || !ctx->doc()) return std::nullopt;
    const std::weak_ptr<dxf::Document> doc = ctx->doc();
    const DimAutosizeGeneration g = dim_autosize_generation(ctx->doc().get());
    // A cached empty hint is a hit too, so a drawing that yields no sizes is not scanned again
    // until its generation changes.
    if (cache_hits(dim_autosize_cache_, doc, g)) return dim_autosize_cache_->hint;
    // An exception from the scan leaves the cache untouched and passes to the caller.
    // resolve_dim_sizes, inferred_scale_denominator and symbol_drawing_unit each call this inside
    // a try block.
    std::optional<dim_autosize::DimSizeHint> hint =
        dim_autosize::infer_dim_sizes(ctx->doc().get(), drawing_geometry_diagonal(), dim_autosize::MAX_SAMPLES,
                                      drawing_core_diagonal());
    dim_autosize_cache_ = DimAutosizeCache{generation_key(doc, g), hint};
    return hint;
}

void DimensionSettingsController::take_opened_dim_size_hint(std::optional<dim_autosize::DimSizeHint> hint) {
    const DocumentContext* ctx = documents_.context();
    if (!ctx || !ctx->doc()) return;
    // The key is built from the drawing as it stands at this call. The hint must therefore belong
    // to the active drawing in exactly this state; after an edit in between, an outdated hint
    // would be filed under the new generation.
    dim_autosize_cache_ = DimAutosizeCache{generation_key(ctx->doc(), dim_autosize_generation(ctx->doc().get())),
                                           std::move(hint)};
}

std::optional<double> DimensionSettingsController::symbol_scale_hint() {
    std::optional<double> known;
    try {
        // A failure here is logged and counts as an unknown scale, so the inferred one still gets
        // its turn.
        known = known_scale_denominator();
    } catch (const std::exception& e) {
        log_line("scale_hint", std::string("the drawing's scale could not be read: ") + e.what());
    }
    if (known) return known;
    if (const std::optional<scale_hint::InferredScale> inferred = inferred_scale_denominator())
        return inferred->denominator;
    return std::nullopt;
}

std::optional<scale_hint::InferredScale> DimensionSettingsController::inferred_scale_denominator() {
    const DocumentContext* ctx = documents_.context();
    if (!ctx || !ctx->doc()) return std::nullopt;
    // The basis is not part of the generation, so it is tested before the cache. Choosing paper
    // thus takes effect at once, even with an inferred scale already stored.
    if (current_coord_basis() == std::optional<std::string>(std::string(coord_basis::BASIS_PAPER)))
        return std::nullopt;
    const std::weak_ptr<dxf::Document> doc = ctx->doc();
    const DimAutosizeGeneration g = dim_autosize_generation(ctx->doc().get());
    if (cache_hits(inferred_scale_cache_, doc, g)) return inferred_scale_cache_->result;
    std::optional<scale_hint::InferredScale> result;
    std::optional<double> diagonal, core;
    try {
        diagonal = drawing_geometry_diagonal();
        if (diagonal) core = drawing_core_diagonal();
        // The dimension sizes ask the same question of the same drawing
        // with the same diagonals; their cache spares a second scan.
        result = scale_hint::scale_from_hint(ctx->doc().get(), dim_size_hint_from_drawing());
    } catch (const std::exception& e) {
        log_line("scale_hint", std::string("the drawing's scale could not be inferred: ") + e.what());
    }
    // The entry is stored after an exception as well, with an empty result. Since the scale is
    // asked for on every selection change, a drawing that fails is not scanned and logged each
    // time, only once per generation.
    inferred_scale_cache_ = InferredScaleCache{generation_key(doc, g), result, diagonal, core};
    return result;
}

std::optional<scale_hint::DrawingUnit> DimensionSettingsController::symbol_drawing_unit() {
    const DocumentContext* ctx = documents_.context();
    if (!ctx || !ctx->doc()) return std::nullopt;
    const std::optional<int> code = scale_hint::insunits_code(*ctx->doc());
    if (!code || !scale_hint::is_unit_code(*code)) return std::nullopt;
    const std::weak_ptr<dxf::Document> doc = ctx->doc();
    const DimAutosizeGeneration g = dim_autosize_generation(ctx->doc().get());
    // A count of -1 means that part of the generation could not be read, so two different states
    // could look alike. In that case the cache is neither read nor written.
    const bool known_generation =
        std::all_of(g.counts.begin(), g.counts.end(), [](long long count) { return count >= 0; });
    // The unit code is compared separately because changing it in the header need not alter any
    // count or the newest command.
    if (known_generation && cache_hits(drawing_unit_cache_, doc, g) && drawing_unit_cache_->insunits == *code)
        return drawing_unit_cache_->result;
    std::optional<scale_hint::DrawingUnit> result;
    try {
        // Only metres and inches lie often enough for the texts to decide.
        std::optional<double> height;
        // In $INSUNITS, 1 stands for inches and 6 for metres. Other codes go on without a height,
        // which spares them the scan of the drawing's texts.
        if (*code == 1 || *code == 6) height = scale_hint::measured_height_of(dim_size_hint_from_drawing());
        result = scale_hint::drawing_unit(ctx->doc().get(), height);
    } catch (const std::exception& e) {
        log_line("scale_hint", std::string("the drawing's unit could not be read: ") + e.what());
    }
    if (known_generation)
        drawing_unit_cache_ = DrawingUnitCache{generation_key(doc, g), *code, result};
    return result;
}

// Gathers evidence from best to weakest and stops as soon as there is enough: sizes found in the
// drawing, then a known scale, then the extents. With automatic sizes off it changes nothing, so
// typed sizes stay.
void DimensionSettingsController::resolve_dim_sizes() {
    DimStyleSettings& s = dim_style_settings_;
    if (!s.auto_size) return;
    std::optional<dim_autosize::DimSizeHint> hint;
    std::optional<double> denom, diagonal, core;
    try {
        hint = dim_size_hint_from_drawing();
        if (!hint) {
            denom = known_scale_denominator();
            // A denominator of 100 is enough on its own. One of 1 or less still has the diagonals
            // measured, so that the choice has them to go by.
            if (!denom || *denom <= 1.0) {
                diagonal = drawing_geometry_diagonal();
                if (diagonal) core = drawing_core_diagonal();
            }
        }
    } catch (const std::exception& e) {
        log_line("dimensions", std::string("the automatic dimension sizes fell back: ") + e.what());
    }
    // After an exception the choice is made from whatever was gathered before it, with the
    // remaining inputs empty.
    const dim_autosize::SizeChoice choice = dim_autosize::choose_dim_sizes(hint, denom, diagonal, core);
    s.auto_source = QString::fromStdString(choice.auto_source);
    // Without chosen sizes the previous text height and arrow size stay in force, although the
    // source above has already been replaced.
    if (choice.sizes) {
        s.text_height = choice.sizes->first;
        s.arrow_size = choice.sizes->second;
    }
}

QString DimensionSettingsController::dim_auto_source_label() {
    const QString source = dim_style_settings_.auto_source.value_or(QString());
    const std::string_view label = dim_autosize::source_label(source.toStdString());
    // A string_view need not end in a null character, so its length is passed along.
    if (!label.empty()) return QString::fromUtf8(label.data(), static_cast<int>(label.size())) + QStringLiteral("に合わせました");
    if (source == QStringLiteral("core_extent"))
        return QStringLiteral("図面の外形 (離れた置き忘れの図形を除く) から決めました");
    // An empty source can mean a known scale or nothing better than the extents, so the scale is
    // asked for again to tell them apart. The label describes the last resolution, so
    // resolve_dim_sizes has to run before it.
    if (source.isEmpty() && known_scale_denominator()) return QStringLiteral("図面縮尺 (用紙上 2.5mm) から決めました");
    return QStringLiteral("図面の外形から決めました");
}

std::string DimensionSettingsController::ensure_dim_style() {
    // The sizes must be resolved before the settings are read below, since this call may rewrite
    // the text height and arrow size that go into the style.
    resolve_dim_sizes();
    dxf::Document* doc = documents_.document();
    if (!doc) return DIM_STYLE_NAME;
    const DimStyleSettings& s = dim_style_settings_;
    if (!doc->dimstyles().find(DIM_STYLE_NAME)) dxf::new_dimstyle(*doc, DIM_STYLE_NAME);
    // An existing style is updated, not replaced: the variables set below are overwritten on each
    // call, and the others keep their values.
    dxf::DimStyle style(*doc, DIM_STYLE_NAME);
    const double h = s.text_height;
    style.set("dimtxt", h);
    style.set("dimasz", s.arrow_size);
    style.set("dimexo", h * DIM_EXO_RATIO);
    style.set("dimexe", h * DIM_EXE_RATIO);
    style.set("dimgap", h * DIM_GAP_RATIO);
    style.set("dimdec", static_cast<std::int64_t>(s.precision));
    style.set("dimlfac", s.scale_factor);
    try {
        const std::string layer = ensure_dim_layer();
        if (const dxf::RowPtr row = doc->layers().find(layer)) {
            const int color = dxf::Layer(row).color();
            // Only a positive colour number is copied to the dimension lines, extension lines and
            // text. Otherwise the style keeps the colours it had.
            if (color > 0) {
                for (const char* var : {"dimclrd", "dimclre", "dimclrt"}) style.set(var, static_cast<std::int64_t>(color));
            }
        }
    } catch (const std::exception& e) {
        // The colours come last in a try block of their own, so a failure here leaves the sizes
        // and factor already written in place and the style still usable.
        log_line("dimensions", std::string("the dimension colours were left as they were: ") + e.what());
    }
    return DIM_STYLE_NAME;
}

} // namespace pelmio
