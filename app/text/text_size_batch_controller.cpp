/*
 * Finds the texts in model space, works out which heights have to change and sets them through one
 * batch. The menu path counts texts and heights, shows them in a dialog and passes the dialog's
 * parameters to the same private step that apply_text_size uses directly. That step reads the
 * drawing again instead of reusing the list gathered for the dialog, and builds one command for
 * each text that passes the scope and height checks. It returns two counts, commands built and
 * commands that ran, and the closing status message depends on both.
 */
#include "app/text/text_size_batch_controller.h"

#include <QLocale>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>
#include <vector>

#include "app/command_table/command_table.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/text_commands.h"
#include "core/edit/text_start.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/model/type_ids.h"
#include "modules/geom/dim_autosize/dim_sizes.h"

namespace pelmio {
namespace {

namespace tid = dxf::type_ids;

const QString SIZE_BATCH_TITLE = QStringLiteral("文字サイズの一括変更");
/// A present height within this of the new one is already right.
constexpr double SAME_HEIGHT = 1e-9;

// NaN and infinity fail here as well as zero and negatives, so heights that pass can be sorted and
// compared without surprises.
bool positive(double v) { return std::isfinite(v) && v > 0.0; }

bool is_text(dxf::TypeId t) { return t == tid::TEXT || t == tid::MTEXT; }

/// The model space's texts and dimensions in its order.
std::vector<EntityPtr> sized_entities(const dxf::Document& doc, bool with_dims) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : doc.modelspace()) {
        const dxf::TypeId t = e->type_id();
        if (is_text(t) || (with_dims && t == tid::DIMENSION)) out.push_back(e);
    }
    return out;
}

} // namespace

TextSizeBatchController::TextSizeBatchController(DocumentAccess& documents, StatusSink& status, DialogHost& dialogs,
                                                 DimensionSettingsController& dims, TempHideController& temp_hide)
    : documents_(documents), status_(status), dialogs_(dialogs), dims_(dims), temp_hide_(temp_hide) {}

void TextSizeBatchController::register_commands(CommandTable& table) {
    table.add_run(CommandId::batch_text_size, [this] { batch_text_size(); });
}

// A dimension gets two attempts: the text height found in its picture, then the dimtxt of its
// override view. A std::exception from any of the reads ends as "no height", so one unreadable
// entity does not stop a pass over the whole drawing.
std::optional<double> TextSizeBatchController::text_height_of(const dxf::EntityPtr& entity) {
    if (!entity) return std::nullopt;
    try {
        const dxf::TypeId t = entity->type_id();
        if (t == tid::TEXT || t == tid::MTEXT) {
            // NAN is the fallback, which keeps a missing height apart from a stored one. Zero and
            // negative heights are still returned, so callers that need a usable height check the
            // sign themselves.
            const double h =
                entity->get_double(t == tid::TEXT ? dxf::keys::text.HEIGHT : dxf::keys::mtext.CHAR_HEIGHT, NAN);
            return std::isfinite(h) ? std::optional<double>(h) : std::nullopt;
        }
        if (t != tid::DIMENSION) return std::nullopt;
        if (const std::optional<double> picture = dim_autosize::picture_text_height(entity)) return picture;
        const dxf::DimStyleOverride view(entity);
        // A dimtxt that is not explicit in the view gives no height rather than a guessed one.
        if (!view.is_explicit("dimtxt")) return std::nullopt;
        const double dimtxt = view.get_double("dimtxt");
        if (dimtxt == 0.0 || !std::isfinite(dimtxt)) return std::nullopt;
        // dimtxt is the size before scaling: 2.5 with a dimension scale of 100 gives a height of
        // 250.
        return dimtxt * dim_scale_of(view);
    } catch (const std::exception& e) {
        log_line("text_size", std::string("a text's height could not be read: ") + e.what());
        return std::nullopt;
    }
}

void TextSizeBatchController::batch_text_size() {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) {
        dialogs_.ask(QMessageBox::Information, SIZE_BATCH_TITLE, QStringLiteral("図面を開いてから実行してください。"), QMessageBox::Ok);
        return;
    }
    // Dimensions are gathered here in any case, because the dialog shows their count before the
    // user decides whether to include them.
    const std::vector<EntityPtr> entities = sized_entities(*doc, true);
    // This only changes the wording of the messages; the texts come from model space whichever
    // layout is on screen.
    const bool paper = documents_.in_paperspace();
    const QString paper_name = QString::fromStdString(ctx->active_layout);
    if (entities.empty()) {
        QString text = paper ? QStringLiteral("モデル空間に文字 (TEXT / MTEXT / 寸法値) がありません。\n"
                                              "表示中の紙空間レイアウト「%1」の文字は対象外です。")
                                   .arg(paper_name)
                             : QStringLiteral("図面に文字 (TEXT / MTEXT / 寸法値) がありません。");
        text += QStringLiteral("\nブロックの中の文字は対象外です (選択 → 右クリック → 分解 で対象になります)。");
        dialogs_.ask(QMessageBox::Information, SIZE_BATCH_TITLE, text, QMessageBox::Ok);
        return;
    }

    TextSizeStats stats;
    std::vector<double> heights;
    heights.reserve(entities.size());
    std::set<QString> layer_names;
    std::unordered_set<const dxf::Entity*> selected;
    // Selection is matched by entity identity, not by handle or content.
    for (const EntityPtr& e : ctx->selected_entities) selected.insert(e.get());
    int selected_count = 0;
    for (const EntityPtr& e : entities) {
        // sized_entities lets only three types through, so whatever is neither TEXT nor MTEXT in
        // the tally below is a dimension.
        const dxf::TypeId t = e->type_id();
        (t == tid::TEXT ? stats.text : t == tid::MTEXT ? stats.mtext : stats.dim)++;
        // A text without a usable height still counts in the tally but stays out of the minimum,
        // median and maximum.
        if (const std::optional<double> h = text_height_of(e); h && positive(*h)) heights.push_back(*h);
        // The set gives the dialog a sorted list with each layer once, and only layers that hold
        // such a text.
        layer_names.insert(QString::fromUtf8(e->layer().data(), static_cast<qsizetype>(e->layer().size())));
        // Selected lines, or selected texts outside model space, do not raise this count.
        if (selected.count(e.get())) ++selected_count;
    }
    if (!heights.empty()) {
        std::sort(heights.begin(), heights.end());
        stats.min = heights.front();
        // For an even count this takes the upper of the two middle values: 2, 3, 5, 10 gives index
        // 2 and so 5, not the mean 4. The median is therefore a height that really occurs.
        stats.median = heights[heights.size() / 2];
        stats.max = heights.back();
    }
    QStringList notes;
    if (paper)
        notes << QStringLiteral("対象はモデル空間の文字です。表示中の紙空間レイアウト「%1」の文字は変わりません。").arg(paper_name);
    if (const QString hidden = temp_hide_.temp_hidden_included_note(entities); !hidden.isEmpty())
        notes << hidden + QStringLiteral("。「選択」のときは変わりません");

    // The scale hint counts paper millimetres per real millimetre; in a metre
    // drawing 2.5 paper mm at 1:100 are 0.25 units, not 250.
    const std::optional<scale_hint::DrawingUnit> unit = dims_.symbol_drawing_unit();
    // With no known drawing unit the dialog counts one unit as one millimetre.
    TextSizeBatchDialog dialog(dialogs_.dialog_parent(), stats, QStringList(layer_names.begin(), layer_names.end()),
                               selected_count,
                               dims_.symbol_scale_hint(), notes.join(QStringLiteral("\n")),
                               unit ? unit->mm : 1.0, QString::fromStdString(unit ? unit->label : "mm"));
    const int answer = dialogs_.exec_dialog(dialog);
    if (answer != QDialog::Accepted) return;

    // The dialog is a local object and still alive after it closes, so its controls can be read
    // here.
    const Applied applied = apply(dialog.params());
    const QString where = paper ? QStringLiteral(" (モデル空間の文字・表示中の紙空間は変わりません)") : QString();
    if (applied.changed > 0) {
        // The English locale groups the digits, so 1234 is shown as 1,234.
        status_.show_status(QStringLiteral("文字サイズの一括変更%1: %2 件を変更しました (Ctrl+Z で戻せます)")
                                .arg(where, QLocale(QLocale::English).toString(applied.changed)),
                            paper ? 8000 : 6000);
    } else if (applied.built == 0) {
        // With commands built and none run, the lock gate or the failure has
        // said why; "nothing to change" would contradict it.
        status_.show_status(QStringLiteral("文字サイズの一括変更%1: 変更する文字がありませんでした").arg(where), 5000);
    }
}

int TextSizeBatchController::apply_text_size(const TextSizeParams& params) { return apply(params).changed; }

// Returns {0, 0} when no text needs a change, {n, 0} when the batch of n commands did not run, and
// {n, m} when m of them did.
TextSizeBatchController::Applied TextSizeBatchController::apply(const TextSizeParams& params) {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return {};
    // "paper" needs no case of its own, since params.height already holds the converted height. A
    // scope other than "selected" or "layer" means the whole model space.
    const bool factor_mode = params.mode == QStringLiteral("factor");
    const bool only_selected = params.scope == QStringLiteral("selected");
    const bool only_layer = params.scope == QStringLiteral("layer");
    const std::string layer = params.layer.toStdString();
    std::unordered_set<const dxf::Entity*> selected;
    if (only_selected)
        for (const EntityPtr& e : ctx->selected_entities) selected.insert(e.get());

    CommandList commands;
    for (const EntityPtr& e : sized_entities(*doc, params.include_dims)) {
        if (only_selected && !selected.count(e.get())) continue;
        if (only_layer && e->layer() != layer) continue;
        const std::optional<double> present = text_height_of(e);
        double height = params.height;
        if (factor_mode) {
            // A factor needs a present height to multiply: 2.5 with factor 2 gives 5. With a fixed
            // or paper height, a text whose present height is unknown still gets the new one.
            if (!present || !(*present > 0.0)) continue;
            height = *present * params.factor;
        }
        if (!positive(height)) continue;
        // Texts that already have the height stay out of the batch, so they add nothing to the
        // undo step or to the reported number.
        if (present && std::fabs(*present - height) < SAME_HEIGHT) continue;
        if (e->type_id() == tid::DIMENSION)
            commands.push_back(std::make_shared<ChangeDimTextHeightCommand>(e, height));
        else
            commands.push_back(std::make_shared<ChangeTextHeightCommand>(e, height));
    }
    if (commands.empty()) return {};
    // Counted before the commands are moved into the batch below, after which the vector can no
    // longer be relied on.
    const int built = static_cast<int>(commands.size());
    auto batch = std::make_shared<BatchCommand>(std::move(commands),
                                                "文字サイズ一括変更 (" + std::to_string(built) + ")");
    if (!documents_.run_tool_command(batch, QStringLiteral("文字サイズを変えられませんでした: "))) return {built, 0};
    // The members are counted after the run, so commands dropped from the batch on the way are not
    // reported as changed.
    return {built, static_cast<int>(batch->members().size())};
}

} // namespace pelmio
