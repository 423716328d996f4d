// Copy, cut and paste through the internal clipboard, also between tabs and
// after the source tab has closed. Ctrl+C, Ctrl+X and Ctrl+V stay text keys
// while a text field has the focus.
#include "app/clipboard/clipboard_controller.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/command_table/command_table.h"
#include "app/erase/erase_controller.h"
#include "app/host/document_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/history/document_context.h"
#include "modules/io/clipboard/paste_plan.h"
#include "modules/io/version_save/clipboard_packets.h"

namespace pelmio {
namespace {

using clipboard::EntitySpec;

enum class TextEdit { Copy, Cut, Paste };

/// The text-entry widget under the focus, as the line edit or text edit that does the work.
void edit_focused_text(TextEdit op) {
    QWidget* w = QApplication::focusWidget();
    if (!w) return;
    QLineEdit* line = qobject_cast<QLineEdit*>(w);
    // A combo box that is not editable has no line edit, so the pointer stays null and the call
    // does nothing.
    if (auto* combo = qobject_cast<QComboBox*>(w)) line = combo->lineEdit();
    // The line edit of a spin box is not publicly accessible in Qt, so it is looked up among the
    // children.
    if (qobject_cast<QAbstractSpinBox*>(w)) line = w->findChild<QLineEdit*>();
    // The lambda is generic because the three Qt editors share no base class that offers copy, cut
    // and paste.
    auto run = [op](auto* edit) {
        if (op == TextEdit::Copy) edit->copy();
        else if (op == TextEdit::Cut) edit->cut();
        else edit->paste();
    };
    if (line) run(line);
    else if (auto* text = qobject_cast<QTextEdit*>(w)) run(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) run(plain);
}

// Keeps the order and drops null entries, erased entities and those that no longer belong to a
// document.
std::vector<EntityPtr> alive_only(const std::vector<EntityPtr>& entities) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : entities)
        if (e && e->is_alive() && e->doc()) out.push_back(e);
    return out;
}

/// The active document when it has a selection; else null after the hint.
DocumentContext* selection_to_copy(DocumentAccess& documents, SelectionAccess& selection, StatusSink& status,
                                   const QString& label) {
    // Dead entries go first, so that a selection made up only of erased entities counts as empty
    // and brings the hint.
    selection.prune_dead_selection();
    DocumentContext* ctx = documents.context();
    if (ctx && ctx->doc() && !ctx->selected_entities.empty()) return ctx;
    status.show_status(QStringLiteral("[%1] 図形を先に選択してください").arg(label), 3000);
    return nullptr;
}

/// Whether the keyboard focus is in a text-entry widget (which then keeps Ctrl+C/X/V).
bool focus_is_text_widget() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return false;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w))
        return true;
    // A combo box that only offers a list takes no typing, so it leaves the keys to the drawing.
    auto* combo = qobject_cast<QComboBox*>(w);
    return combo && combo->isEditable();
}

/// The entity's recipe with its extended data, or nothing when it cannot be copied.
std::optional<EntitySpec> serialize_entity_for_clipboard(const EntityPtr& entity) {
    // A null entity, a kind without a recipe and a failure while reading all give nothing. The
    // exception is caught for each entity, so one that cannot be read does not stop the copy of
    // the others.
    if (!entity) return std::nullopt;
    try {
        std::optional<EntitySpec> spec = clipboard::serialize_clipboard_geometry(*entity);
        if (spec) spec->metadata = clipboard_metadata(*entity);
        return spec;
    } catch (const std::exception&) {
        log_caught("コピー", "an entity could not be put on the clipboard");
        return std::nullopt;
    }
}

} // namespace

// The state is created on first use and handed out by reference, so what a caller writes, such as
// the base point, is seen by the next paste in every window.
clipboard::ClipboardState& process_clipboard() {
    static clipboard::ClipboardState state;
    return state;
}

// The controller keeps references to the four services and owns none of them, so they must outlive
// it.
ClipboardController::ClipboardController(DocumentAccess& documents, SelectionAccess& selection, StatusSink& status,
                                         EraseController& erase, std::function<void()> new_document)
    : documents_(documents), selection_(selection), status_(status), erase_(erase),
      new_document_(std::move(new_document)) {}

// Works in two passes. The first makes the recipes and gathers the names of the blocks they need;
// the second, once the blocks are held, sorts each entity into copied or left. The clipboard is
// replaced only in between, so a call that ends early keeps the earlier content.
void ClipboardController::copy_selection() {
    if (focus_is_text_widget()) return edit_focused_text(TextEdit::Copy);
    DocumentContext* ctx = selection_to_copy(documents_, selection_, status_, QStringLiteral("コピー"));
    if (!ctx) return;
    // Each recipe stays paired with its entity, because a cut must later know which entities
    // reached the clipboard.
    std::vector<std::pair<EntityPtr, std::optional<EntitySpec>>> serialised;
    std::vector<std::string> names;
    serialised.reserve(ctx->selected_entities.size());
    for (const EntityPtr& e : ctx->selected_entities) {
        serialised.emplace_back(e, serialize_entity_for_clipboard(e));
        const std::optional<EntitySpec>& spec = serialised.back().second;
        // The first argument of an add_blockref recipe is read as the block's name; std::get
        // throws if it holds another type.
        if (spec && spec->method == "add_blockref") names.push_back(std::get<std::string>(spec->args.at(0)));
    }
    for (const auto& [e, spec] : serialised)
        if (spec)
            for (std::string& name : clipboard::clip_copy_block_names(*spec)) names.push_back(std::move(name));
    clipboard::ClipboardState& state = process_clipboard();
    const std::set<std::string> held = clipboard::hold_blocks(state, ctx->doc(), names);
    state.specs.clear();
    // A base point belongs to one copy. It is cleared here, so a caller that wants one has to set
    // it after this call.
    state.base.reset();
    clipboard_copied_entities_.clear();
    clipboard_left_entities_.clear();
    for (auto& [e, spec] : serialised) {
        // A block reference whose definition could not be held is treated like an unsupported
        // entity. With a line, a held reference and one that is not held, two recipes are stored
        // and one entity is reported as skipped.
        if (spec && spec->method == "add_blockref" && !held.count(std::get<std::string>(spec->args.at(0))))
            spec.reset();
        if (spec) {
            state.specs.push_back(std::move(*spec));
            clipboard_copied_entities_.push_back(e);
        } else {
            clipboard_left_entities_.push_back(e);
        }
    }
    QString text = QStringLiteral("[コピー] %1 件をクリップボードへ").arg(state.specs.size());
    if (!clipboard_left_entities_.empty())
        text += QStringLiteral(" (未対応型 %1 件はスキップ)").arg(clipboard_left_entities_.size());
    status_.show_status(text + QStringLiteral(" — Ctrl+V で貼り付け (別タブでも可)"), 4000);
}

// A cut is a copy followed by an erase of just those entities that the copy took. What could not
// be copied stays in the drawing and ends up selected.
void ClipboardController::cut_selection() {
    if (focus_is_text_widget()) return edit_focused_text(TextEdit::Cut);
    DocumentContext* ctx = selection_to_copy(documents_, selection_, status_, QStringLiteral("切り取り"));
    if (!ctx) return;
    // The lists are emptied before the copy, since copy_selection can return before it refills
    // them and the entities of an earlier copy would then be erased.
    clipboard_copied_entities_.clear();
    clipboard_left_entities_.clear();
    // The selection is narrowed before the copy, so that an entity excluded here is neither copied
    // nor erased.
    ctx->selected_entities = documents_.lock_exclude(ctx->selected_entities);
    if (ctx->selected_entities.empty()) {
        selection_.show_selection_visuals();
        return;
    }
    copy_selection();
    // Local lists are taken because the selection is replaced twice below.
    const std::vector<EntityPtr> copied = alive_only(clipboard_copied_entities_);
    const std::vector<EntityPtr> left = alive_only(clipboard_left_entities_);
    // Without a recipe on the clipboard nothing may be erased, as the entities could not be pasted
    // back.
    if (process_clipboard().specs.empty() || copied.empty()) {
        if (!left.empty())
            status_.show_status(
                QStringLiteral("[切り取り] 選んだ %1 件はコピーできない種類のため、切り取らずに図面に残しました")
                    .arg(left.size()),
                6000);
        return;
    }
    // The erase works on the selection, so it is first reduced to the copied entities. Of five
    // selected with two not copyable, three are erased and the two are selected again afterwards.
    ctx->selected_entities = copied;
    erase_.delete_selected();
    if (left.empty()) return;
    ctx->selected_entities = left;
    selection_.show_selection_visuals();
    status_.show_status(QStringLiteral("[切り取り] %1 件を切り取りました。コピーできない種類の %2 件は切り取らずに"
                                       "図面に残しています (選択中)")
                            .arg(copied.size())
                            .arg(left.size()),
                        8000);
}

void ClipboardController::paste_clipboard() {
    if (focus_is_text_widget()) return edit_focused_text(TextEdit::Paste);
    const clipboard::ClipboardState& state = process_clipboard();
    if (state.specs.empty()) {
        status_.show_status(QStringLiteral("[貼り付け] クリップボードが空です (Ctrl+C でコピー)"), 3000);
        return;
    }
    // The recipes are copied first: a paste may not change the clipboard.
    const std::vector<EntitySpec> specs = state.specs;
    paste_specs(specs, QStringLiteral("貼り付け"));
}

// Plans the paste, runs it as one command and selects the result. The commands come from the plan,
// so a recipe for which it has none is missing from the count but does not stop the rest.
bool ClipboardController::paste_specs(const std::vector<EntitySpec>& given, const QString& label) {
    if (!documents_.document()) {
        // Opening a drawing may fail, so the document is asked for again; the context is fetched
        // only after that, when it belongs to the new drawing.
        new_document_();
        if (!documents_.document()) return false;
    }
    DocumentContext* ctx = documents_.context();
    const std::shared_ptr<dxf::Document> target = ctx->doc();
    clipboard::ClipboardState& state = process_clipboard();
    clipboard::PastePlan plan = clipboard::plan_paste(state, target, given);
    const QString note = QString::fromStdString(plan.r12_note);
    const int timeout = note.isEmpty() ? 5000 : 8000;
    if (plan.commands.empty()) {
        QString text = QStringLiteral("[%1] 貼り付けられる図形がありません").arg(label);
        if (plan.no_block > 0) text += QStringLiteral(" (形を用意できない記号・ブロック %1 件)").arg(plan.no_block);
        if (!note.isEmpty()) text += QStringLiteral(" — ") + note;
        status_.show_status(text, timeout);
        return false;
    }
    const std::size_t n = plan.commands.size();
    // The batch is kept in a shared pointer because its members and its count of missing
    // references are read after it has run.
    auto batch = std::make_shared<PasteMetadataBatchCommand>(plan.batch_members(), "Paste " + std::to_string(n),
                                                             state.source.get());
    if (!documents_.run_tool_command(batch, QStringLiteral("[%1] 貼り付けできませんでした: ").arg(label))) return false;
    std::vector<EntityPtr> pasted;
    // Members that yield no entity are passed over, so the number shown is that of the entities
    // found and can be smaller than n.
    for (const CommandPtr& cmd : batch->members())
        if (EntityPtr e = clipboard::pasted_entity(cmd)) pasted.push_back(e);
    ctx->selected_entities = pasted;
    selection_.show_selection_visuals();
    QString text = QStringLiteral("[%1] %2 件 (選択済み / Ctrl+Z で取消)").arg(label).arg(pasted.size());
    if (batch->missing_references > 0)
        text += QStringLiteral(" — コピー対象外の拡張データ参照 %1 件を空参照にしました").arg(batch->missing_references);
    if (plan.no_block > 0)
        text += QStringLiteral(" — 形を用意できない記号・ブロック %1 件は貼り付けていません").arg(plan.no_block);
    if (!note.isEmpty()) text += QStringLiteral(" — ") + note;
    status_.show_status(text, timeout);
    return true;
}

// The entries capture this controller, so it must still exist whenever the table runs one of them.
void ClipboardController::register_commands(CommandTable& table) {
    table.add_run(CommandId::copy_selection, [this] { copy_selection(); });
    table.add_run(CommandId::cut_selection, [this] { cut_selection(); });
    table.add_run(CommandId::paste_clipboard, [this] { paste_clipboard(); });
}

} // namespace pelmio
