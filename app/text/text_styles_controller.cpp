// Text styles from the window: the dialog, one undo step per style edit and
// the style given to selected texts. Style edits pass the history's lock gate
// unseen, so the only locked-layer check of a style given to texts is here.
#include "app/text/text_styles_controller.h"

#include <QStringList>

#include <algorithm>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/text/text_appearance.h"
#include "app/text/text_edit_controller.h"
#include "app/text/text_pending.h"
#include "app/text/text_size_batch_controller.h"
#include "core/history/batch_command.h"
#include "app/text/text_style_dialog.h"
#include "core/base/log.h"
#include "core/commands/text_commands.h"
#include "core/history/lock_gate.h"
#include "core/text/text_style_edits.h"

namespace pelmio {
namespace {

// Style changes funnel through run_text_style_edit, which wraps one StyleEdit in a
// TextStyleEditCommand and executes it on the history of the active drawing. The canvas menu
// reaches it in steps: change_selected_text_style asks for a name, apply_text_style_to filters the
// texts and checks their layers, and then the edit runs. edit_text_appearance takes another way
// and hands its own batch to documents_.run_tool_command. The drawing is looked up again in each
// call, so the controller keeps no pointer to it between calls.
const QString APPLY_TAG = QStringLiteral("[文字スタイルの変更] ");

} // namespace

TextStylesController::TextStylesController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene,
                                           StatusSink& status, DialogHost& dialogs, DimensionSettingsController& dims,
                                           TextEditController& text_edit)
    : documents_(documents),
      selection_(selection),
      scene_(scene),
      status_(status),
      dialogs_(dialogs),
      dims_(dims),
      text_edit_(text_edit) {}

void TextStylesController::register_commands(CommandTable& table) {
    table.add_run(CommandId::open_text_styles, [this] { open_text_styles(); });
    table.add_run(CommandId::change_selected_text_style, [this] { change_selected_text_style(); });
    table.add_run(CommandId::edit_text_appearance, [this] { edit_text_appearance(); });
}

// Without a drawing context the result is empty, so callers need only test for emptiness. The
// selection is read as it stands, which is why the callers here prune dead entities first.
std::vector<dxf::EntityPtr> TextStylesController::selected_texts() const {
    std::vector<dxf::EntityPtr> texts;
    if (const DocumentContext* ctx = documents_.context())
        std::copy_if(ctx->selected_entities.begin(), ctx->selected_entities.end(), std::back_inserter(texts),
                     is_text_entity);
    return texts;
}

void TextStylesController::open_text_styles() {
    if (!documents_.document()) {
        status_.show_status(QStringLiteral("[文字スタイル] 図面を開いてから使ってください"), 5000);
        return;
    }
    selection_.prune_dead_selection();
    // The installed fonts are read at each opening, and only when no substitute list is set. The
    // dialog gets this controller so that its edits come back through run_text_style_edit.
    TextStyleDialog dialog(documents_, dialogs_, *this, font_choices ? *font_choices : text_style::installed_fonts());
    dialogs_.exec_dialog(dialog);
}

bool TextStylesController::run_text_style_edit(std::shared_ptr<StyleEdit> edit) {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    // These cases return false without a message; the refusals and failures caught below do report
    // a reason.
    if (!ctx || !doc || !edit) return false;
    auto command = std::make_shared<TextStyleEditCommand>(doc, std::move(edit));
    try {
        // A StyleEditError is a refusal whose own text is shown to the user. Any other standard
        // exception is also logged, and its text is shown behind a general "could not be changed"
        // message.
        ctx->cmd_history.execute(command);
    } catch (const StyleEditError& e) {
        status_.show_status(QStringLiteral("[文字スタイル] ") + QString::fromUtf8(e.what()), 8000);
        return false;
    } catch (const std::exception& e) {
        log_line("text-style", std::string("a style edit failed: ") + e.what());
        status_.show_status(QStringLiteral("[文字スタイル] 変えられませんでした: ") + QString::fromUtf8(e.what()),
                            8000);
        return false;
    }
    // The edit counts as made only when its command is now on top of the history. If execute
    // returned without putting it there, the view is not redrawn and no success is reported.
    if (ctx->cmd_history.top() != command) return false;
    // A style reaches every text drawn with it: the whole view is drawn again.
    scene_.refresh();
    status_.show_status(QStringLiteral("[文字スタイル] %1: 済み (Ctrl+Z で戻せます)")
                            .arg(QString::fromStdString(command->description())),
                        5000);
    return true;
}

bool TextStylesController::apply_text_style_to(const std::vector<dxf::EntityPtr>& entities, const std::string& name) {
    std::vector<dxf::EntityPtr> texts;
    std::copy_if(entities.begin(), entities.end(), std::back_inserter(texts), is_text_entity);
    if (texts.empty()) {
        status_.show_status(APPLY_TAG + QStringLiteral("先に［選択］で文字を選んでください"), 5000);
        return false;
    }
    const dxf::Document* doc = documents_.document();
    // The layers of all texts are checked before anything is changed, and the first locked one
    // refuses the whole request. With three texts of which the second is locked, none gets the
    // style.
    for (const dxf::EntityPtr& text : texts) {
        const std::string layer = layer_name_of(text);
        if (!layer_is_locked(doc, layer)) continue;
        status_.show_status(
    APPLY_TAG + QStringLiteral("レイヤ「%1」がロックされているので、その文字は変えられません"
                               "（レイヤのロックを外してから、もう一度）")
                    .arg(QString::fromStdString(layer)),
    8000);
        return false;
    }
    if (!run_text_style_edit(std::make_shared<ApplyStyleToTexts>(texts, name))) return false;
    // This message follows the general one from run_text_style_edit and adds the number of texts
    // and the style name.
    status_.show_status(APPLY_TAG + QStringLiteral("%1 個の文字を「%2」にしました (Ctrl+Z で戻せます)")
                                        .arg(texts.size())
                                        .arg(QString::fromStdString(name)),
                        5000);
    // The selection marks are shown again last, after run_text_style_edit has refreshed the scene.
    selection_.show_selection_visuals();
    return true;
}

void TextStylesController::change_selected_text_style() {
    const dxf::Document* doc = documents_.document();
    if (!doc) return;
    selection_.prune_dead_selection();
    const std::vector<dxf::EntityPtr> texts = selected_texts();
    if (texts.empty()) {
        // The empty list makes apply_text_style_to show its "select texts first" message and
        // return before the empty name is used.
        apply_text_style_to(texts, {});
        return;
    }
    QStringList names;
    std::optional<int> current;
    const std::string first_key = text_style::style_key(text_style::style_of(*texts.front()));
    for (const std::string& name : text_style::style_names(*doc)) {
        // The size of the list before the name is added is the index that name will get. If the
        // first text uses the second of three styles, one name is already in the list and current
        // becomes 1. Keys are compared, not raw names, and the first match is kept.
        if (!current && text_style::style_key(name) == first_key) current = static_cast<int>(names.size());
        names << QString::fromStdString(name);
    }
    // Only the first selected text decides the preselected entry, even when the others use
    // different styles. Without a match the list opens at entry 0, and a cancelled list changes
    // nothing.
    const std::optional<QString> chosen = dialogs_.ask_item(
        QStringLiteral("文字スタイルの変更"),
        QStringLiteral("選んでいる文字 %1 個に使う文字スタイル\n(書体は 編集 → 文字スタイル... で作れます):").arg(texts.size()),
        names, current.value_or(0));
    if (chosen) apply_text_style_to(texts, chosen->toStdString());
}

void TextStylesController::edit_text_appearance() {
    dxf::Document* doc = documents_.document();
    if (!doc) return;
    selection_.prune_dead_selection();
    const std::vector<dxf::EntityPtr> texts = selected_texts();
    if (texts.size() != 1) {
        status_.show_status(QStringLiteral("文字を1個選んでください。複数のサイズ変更は「文字サイズを一括変更」を使います"),
                            6000);
        return;
    }
    const dxf::EntityPtr& text = texts.front();
    // When the lock filter leaves nothing of the one text, the dialog is not opened.
    if (documents_.lock_exclude(texts).empty()) return;

    const std::optional<double> height = TextSizeBatchController::text_height_of(text);
    TextAppearanceDialog dialog(doc, height.value_or(2.5), QString::fromStdString(text_style::style_of(*text)),
                                dims_.symbol_scale_hint().value_or(1.0), dialogs_.dialog_parent(), font_choices,
                                [this] { text_edit_.copy_text_content(); });
    // The field rounds the height to its decimals: a height that was never
    // touched must not count as a change.
    const double noted = dialog.appearance->height_spin->value();
    const int answer = dialogs_.exec_dialog(dialog);
    if (answer != QDialog::Accepted) return;

    CommandList commands;
    const double new_height = dialog.appearance->height_spin->value();
    // Both values were read from the same rounded field, so an exact comparison works. If a stored
    // 2.50001 is shown as 2.5, both readings are 2.5 and no height command is made.
    if (new_height != noted) commands.push_back(std::make_shared<ChangeTextHeightCommand>(text, new_height));
    if (!dialog.appearance->keeps_font()) {
        // The plan gives the style name and the edit that goes with it; the command takes over the
        // edit.
        auto [name, edit] = dialog.appearance->plan();
        commands.push_back(std::make_shared<ChangeTextFontCommand>(text, name, std::move(edit)));
    }
    if (commands.empty()) return;
    // Height and font go into one batch so that a single undo takes back both. An empty list has
    // already returned above, so no empty undo step is made.
    auto batch = std::make_shared<AtomicBatchCommand>(std::move(commands), "文字サイズ・書体の変更");
    if (!documents_.run_tool_command(batch, QStringLiteral("文字サイズ・書体を変えられませんでした: "))) return;
    status_.show_status(QStringLiteral("文字サイズ・書体を変更しました（Ctrl+Zで戻す）"), 4000);
}

} // namespace pelmio
