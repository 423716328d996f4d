// Copy, cut and paste through the internal clipboard, also between tabs and
// after the source tab has closed, and the base-point copy and paste tools.
// Ctrl+C, Ctrl+X and Ctrl+V stay text keys while a text field has the focus.
#include "app/clipboard/window_clipboard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/main_window.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "core/batch_command.h"
#include "core/document_context.h"
#include "modules/clipboard/paste_plan.h"
#include "modules/version_save/clipboard_packets.h"

namespace pelmio {
namespace {

using clipboard::EntitySpec;

enum class TextEdit { Copy, Cut, Paste };

/// The text-entry widget under the focus, as the line edit or text edit that does the work.
void edit_focused_text(TextEdit op) {
    QWidget* w = QApplication::focusWidget();
    if (!w) return;
    QLineEdit* line = qobject_cast<QLineEdit*>(w);
    if (auto* combo = qobject_cast<QComboBox*>(w)) line = combo->lineEdit();
    if (qobject_cast<QAbstractSpinBox*>(w)) line = w->findChild<QLineEdit*>();
    auto run = [op](auto* edit) {
        if (op == TextEdit::Copy) edit->copy();
        else if (op == TextEdit::Cut) edit->cut();
        else edit->paste();
    };
    if (line) run(line);
    else if (auto* text = qobject_cast<QTextEdit*>(w)) run(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) run(plain);
}

std::vector<EntityPtr> alive_only(const std::vector<EntityPtr>& entities) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : entities)
        if (e && e->is_alive() && e->doc()) out.push_back(e);
    return out;
}

/// The active document when it has a selection; else null after the hint.
DocumentContext* selection_to_copy(MainWindow& w, const QString& label) {
    w._prune_dead_selection();
    DocumentContext* ctx = w._ctx();
    if (ctx && ctx->doc() && !ctx->selected_entities.empty()) return ctx;
    w.status->showMessage(QStringLiteral("[%1] 図形を先に選択してください").arg(label), 3000);
    return nullptr;
}

} // namespace

clipboard::ClipboardState& process_clipboard() {
    static clipboard::ClipboardState state;
    return state;
}

bool MainWindow::_focus_is_text_widget() const {
    QWidget* w = QApplication::focusWidget();
    if (!w) return false;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w))
        return true;
    auto* combo = qobject_cast<QComboBox*>(w);
    return combo && combo->isEditable();
}

std::optional<EntitySpec> MainWindow::_serialize_entity_for_clipboard(const EntityPtr& entity) {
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

void MainWindow::_copy_selection() {
    if (_focus_is_text_widget()) return edit_focused_text(TextEdit::Copy);
    DocumentContext* ctx = selection_to_copy(*this, QStringLiteral("コピー"));
    if (!ctx) return;
    std::vector<std::pair<EntityPtr, std::optional<EntitySpec>>> serialised;
    std::vector<std::string> names;
    serialised.reserve(ctx->selected_entities.size());
    for (const EntityPtr& e : ctx->selected_entities) {
        serialised.emplace_back(e, _serialize_entity_for_clipboard(e));
        const std::optional<EntitySpec>& spec = serialised.back().second;
        if (spec && spec->method == "add_blockref") names.push_back(std::get<std::string>(spec->args.at(0)));
    }
    for (const auto& [e, spec] : serialised)
        if (spec)
            for (std::string& name : clipboard::clip_copy_block_names(*spec)) names.push_back(std::move(name));
    clipboard::ClipboardState& state = process_clipboard();
    const std::set<std::string> held = clipboard::hold_blocks(state, ctx->doc(), names);
    state.specs.clear();
    state.base.reset();
    _clipboard_copied_entities.clear();
    _clipboard_left_entities.clear();
    for (auto& [e, spec] : serialised) {
        if (spec && spec->method == "add_blockref" && !held.count(std::get<std::string>(spec->args.at(0))))
            spec.reset();
        if (spec) {
            state.specs.push_back(std::move(*spec));
            _clipboard_copied_entities.push_back(e);
        } else {
            _clipboard_left_entities.push_back(e);
        }
    }
    QString text = QStringLiteral("[コピー] %1 件をクリップボードへ").arg(state.specs.size());
    if (!_clipboard_left_entities.empty())
        text += QStringLiteral(" (未対応型 %1 件はスキップ)").arg(_clipboard_left_entities.size());
    status->showMessage(text + QStringLiteral(" — Ctrl+V で貼り付け (別タブでも可)"), 4000);
}

void MainWindow::_cut_selection() {
    if (_focus_is_text_widget()) return edit_focused_text(TextEdit::Cut);
    DocumentContext* ctx = selection_to_copy(*this, QStringLiteral("切り取り"));
    if (!ctx) return;
    _clipboard_copied_entities.clear();
    _clipboard_left_entities.clear();
    ctx->selected_entities = _lock_exclude(ctx->selected_entities);
    if (ctx->selected_entities.empty()) {
        _show_selection_visuals();
        return;
    }
    _copy_selection();
    const std::vector<EntityPtr> copied = alive_only(_clipboard_copied_entities);
    const std::vector<EntityPtr> left = alive_only(_clipboard_left_entities);
    if (process_clipboard().specs.empty() || copied.empty()) {
        if (!left.empty())
            status->showMessage(
                QStringLiteral("[切り取り] 選んだ %1 件はコピーできない種類のため、切り取らずに図面に残しました")
                    .arg(left.size()),
                6000);
        return;
    }
    ctx->selected_entities = copied;
    _delete_selected();
    if (left.empty()) return;
    ctx->selected_entities = left;
    _show_selection_visuals();
    status->showMessage(QStringLiteral("[切り取り] %1 件を切り取りました。コピーできない種類の %2 件は切り取らずに"
                                       "図面に残しています (選択中)")
                            .arg(copied.size())
                            .arg(left.size()),
                        8000);
}

void MainWindow::_paste_clipboard() {
    if (_focus_is_text_widget()) return edit_focused_text(TextEdit::Paste);
    const clipboard::ClipboardState& state = process_clipboard();
    if (state.specs.empty()) {
        status->showMessage(QStringLiteral("[貼り付け] クリップボードが空です (Ctrl+C でコピー)"), 3000);
        return;
    }
    // The recipes are copied first: a paste may not change the clipboard.
    const std::vector<EntitySpec> specs = state.specs;
    _paste_specs(specs, QStringLiteral("貼り付け"));
}

bool MainWindow::_paste_specs(const std::vector<EntitySpec>& given, const QString& label) {
    if (!_doc()) {
        _new_document();
        if (!_doc()) return false;
    }
    DocumentContext* ctx = _ctx();
    const std::shared_ptr<dxf::Document> target = ctx->doc();
    clipboard::ClipboardState& state = process_clipboard();
    clipboard::PastePlan plan = clipboard::plan_paste(state, target, given);
    const QString note = QString::fromStdString(plan.r12_note);
    const int timeout = note.isEmpty() ? 5000 : 8000;
    if (plan.commands.empty()) {
        QString text = QStringLiteral("[%1] 貼り付けられる図形がありません").arg(label);
        if (plan.no_block > 0) text += QStringLiteral(" (形を用意できない記号・ブロック %1 件)").arg(plan.no_block);
        if (!note.isEmpty()) text += QStringLiteral(" — ") + note;
        status->showMessage(text, timeout);
        return false;
    }
    const std::size_t n = plan.commands.size();
    auto batch = std::make_shared<PasteMetadataBatchCommand>(plan.batch_members(), "Paste " + std::to_string(n),
                                                             state.source.get());
    if (!_run_tool_command(batch, QStringLiteral("[%1] 貼り付けできませんでした: ").arg(label))) return false;
    std::vector<EntityPtr> pasted;
    for (const CommandPtr& cmd : batch->members())
        if (EntityPtr e = clipboard::pasted_entity(cmd)) pasted.push_back(e);
    ctx->selected_entities = pasted;
    _show_selection_visuals();
    QString text = QStringLiteral("[%1] %2 件 (選択済み / Ctrl+Z で取消)").arg(label).arg(pasted.size());
    if (batch->missing_references > 0)
        text += QStringLiteral(" — コピー対象外の拡張データ参照 %1 件を空参照にしました").arg(batch->missing_references);
    if (plan.no_block > 0)
        text += QStringLiteral(" — 形を用意できない記号・ブロック %1 件は貼り付けていません").arg(plan.no_block);
    if (!note.isEmpty()) text += QStringLiteral(" — ") + note;
    status->showMessage(text, timeout);
    return true;
}

void copy_base_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx) return;
    w._prune_dead_selection();
    if (ctx->selected_entities.empty()) {
        w._pick_entity(x, y);
        w.status->showMessage(ctx->selected_entities.empty() ? QStringLiteral("[基点コピー] 先に図形を選択してください")
                                                             : QStringLiteral("[基点コピー] 基点(掴む位置)をクリック"),
                              0);
        return;
    }
    w._copy_selection();
    process_clipboard().base = dxf::Vec2{x, y};
    // The tool switch shows its own prompt; the result comes after it.
    w._set_tool(ToolMode::SELECT);
    w.status->showMessage(QStringLiteral("📌 基点コピー完了 (基点 %1,%2) — [基点貼り付け](PB)で配置できます")
                              .arg(QString::number(x, 'f', 1), QString::number(y, 'f', 1)),
                          5000);
}

void paste_base_click(MainWindow& w, ToolMode, double x, double y) {
    const clipboard::ClipboardState& state = process_clipboard();
    if (state.specs.empty()) {
        w.status->showMessage(QStringLiteral("[基点貼り付け] クリップボードが空です (基点コピー/Ctrl+C を先に)"), 3000);
        return;
    }
    const dxf::Vec2 base = state.base.value_or(clipboard::specs_lower_left(state.specs));
    std::vector<EntitySpec> moved;
    moved.reserve(state.specs.size());
    for (const EntitySpec& spec : state.specs) moved.push_back(clipboard::translate_spec(spec, x - base.x, y - base.y));
    w._paste_specs(moved, QStringLiteral("基点貼り付け"));
}

} // namespace pelmio
