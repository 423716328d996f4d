// The content of texts from the window. Stored content is shown as typed
// and stored back through the same conversions, so an edited text looks as
// typed; content whose codes have no typed form is shown and stored raw, so
// that its formatting survives the edit.
#include "app/text/text_edit_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/command_table/command_table.h"
#include "app/canvas/cad_viewport.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/pick_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/text/text_pending.h"
#include "core/commands/text_commands.h"
#include "core/text/text_codes.h"
#include "dxf/entities/types.h"
#include "dxf/model/type_ids.h"

namespace pelmio {
namespace {

const QString TEXT_EDIT_TITLE = QStringLiteral("文字の編集");

// Both casts to dxf::MText in this file rest on this test alone, so it may be true only for
// entities that really are of that class.
bool is_mtext(const dxf::Entity& e) { return e.type_id() == dxf::type_ids::MTEXT; }

/// The content as stored: an MTEXT's text, a TEXT's "text" attribute ("" when missing).
std::string stored_content(const dxf::Entity& e) {
    if (is_mtext(e)) return static_cast<const dxf::MText&>(e).text();
    // A missing attribute and one that holds something other than a string both end as an empty
    // string, so callers cannot tell either from an empty text.
    const std::optional<dxf::DxfValue> value = e.get("text");
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? *text : std::string();
}

/// The text as the library draws it, codes removed.
std::string plain_content(const dxf::Entity& e) {
    return is_mtext(e) ? static_cast<const dxf::MText&>(e).plain_text() : dxf::text_plain_text(e);
}

} // namespace

TextEditController::TextEditController(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools,
                                       StatusSink& status, DialogHost& dialogs, PickAccess& picking,
                                       SceneAccess& scene)
    : documents_(documents),
      selection_(selection),
      tools_(tools),
      status_(status),
      dialogs_(dialogs),
      picking_(picking),
      scene_(scene) {}

// The callbacks capture this, so the controller has to live as long as the table can run them.
void TextEditController::register_commands(CommandTable& table) {
    table.add_run(CommandId::edit_selected_text, [this] { edit_selected_text(); });
    table.add_run(CommandId::copy_text_content, [this] { copy_text_content(); });
}

void TextEditController::edit_text_entity(const dxf::EntityPtr& text) {
    if (!documents_.document() || !is_text_entity(text)) return;
    // Asked before the box opens, so that nobody types an answer for a text that the lock check
    // has already ruled out.
    if (documents_.lock_exclude({text}).empty()) return;
    const bool mtext = is_mtext(*text);
    const std::string stored = stored_content(*text);
    // No value means the codes have no typed form. The flag below then decides both what is shown
    // and how the answer is stored. The two must agree: a raw answer sent through mtext_from_plain
    // would have its codes taken for typed characters.
    const std::optional<std::string> typed = mtext ? mtext_to_plain(stored) : text_to_plain(stored);
    const bool raw = !typed;
    QString prompt = QStringLiteral("内容:");
    if (raw)
        prompt = mtext ? QStringLiteral("内容 (書式の記号を含むので、記号のまま表示しています。\\P = 改行):")
                       : QStringLiteral("内容 (記号 ^ を含むので、記号のまま表示しています):");
    const QString shown = QString::fromStdString(raw ? stored : *typed);
    const std::optional<QString> answer =
        dialogs_.ask_text(mtext ? QStringLiteral("文字の編集 (MTEXT)") : TEXT_EDIT_TITLE, prompt, shown, mtext);
    // The comparison is with the shown form, not the stored one. Confirming the box without a
    // change therefore adds no undo step, even where converting back would spell the same content
    // differently.
    if (!answer || *answer == shown) return;
    const std::string given = answer->toStdString();
    const std::string content = raw ? given : mtext ? mtext_from_plain(given) : text_from_plain(given);
    if (!documents_.run_tool_command(std::make_shared<ChangeTextCommand>(text, content),
                                     QStringLiteral("文字を更新できませんでした: ")))
        return;
    status_.show_status(QStringLiteral("文字を更新しました (Ctrl+Z で戻せます)"), 3000);
}

// Pruning comes first so that the search below does not stop at an entity that has left the
// drawing. Having no drawing context and having no text in the selection both fall through to the
// hint box.
void TextEditController::edit_selected_text() {
    selection_.prune_dead_selection();
    if (const DocumentContext* ctx = documents_.context()) {
        const auto& selected = ctx->selected_entities;
        if (const auto it = std::find_if(selected.begin(), selected.end(), is_text_entity); it != selected.end()) {
            edit_text_entity(*it);
            return;
        }
    }
    dialogs_.ask(QMessageBox::Information, TEXT_EDIT_TITLE,
                 QStringLiteral("編集する文字 (TEXT/MTEXT) を先に選択してください。\n文字をダブルクリックしても編集できます。"),
                 QMessageBox::Ok);
}

void TextEditController::copy_text_content() {
    selection_.prune_dead_selection();
    const DocumentContext* ctx = documents_.context();
    if (!ctx) return;
    QStringList texts;
    for (const dxf::EntityPtr& e : ctx->selected_entities)
        if (is_text_entity(e)) texts << QString::fromStdString(plain_content(*e));
    // Without a text in the selection the clipboard keeps what it held, and no message appears.
    if (texts.isEmpty()) return;
    QApplication::clipboard()->setText(texts.join(QLatin1Char('\n')));
    status_.show_status(QStringLiteral("文字内容をコピーしました。文書や文字入力欄へ貼り付けできます"), 4000);
}

// The pick is refused outside SELECT, so a running tool keeps its right press. A distance equal to
// the threshold still counts as a hit.
bool TextEditController::text_context_pick(double x, double y) {
    if (tools_.tool_mode() != ToolMode::SELECT || !documents_.document()) return false;
    const PickCandidate found = picking_.find_pick_candidate(x, y);
    if (!found.entity || found.distance > found.threshold || !is_text_entity(found.entity)) return false;
    const std::vector<dxf::EntityPtr>& selected = documents_.context()->selected_entities;
    // A text that is already selected leaves the whole selection as it is, so the menu can act on
    // several entities. The result is true in that case as well.
    if (std::find(selected.begin(), selected.end(), found.entity) == selected.end())
        selection_.set_selection({found.entity}, QStringLiteral("文字を選択しました"));
    return true;
}

// The focus moves first because the operation may act on whatever has it. An empty function is
// allowed and just moves the focus; calling it unchecked would throw std::bad_function_call.
void TextEditController::canvas_clipboard(const std::function<void()>& operation) {
    scene_.canvas().setFocus(Qt::OtherFocusReason);
    if (operation) operation();
}

} // namespace pelmio
