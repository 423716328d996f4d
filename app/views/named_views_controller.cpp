// Named views: going to a view, storing the current view under a name,
// renaming, deleting and the list dialog. Going to a view changes only the
// canvas (zoom previous comes back); every change of the VIEW table is one
// undoable command.
#include "app/views/named_views_controller.h"

#include <QMessageBox>

#include <cmath>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "app/support/qt_text.h"
#include "app/views/named_flow.h"
#include "core/commands/named_object_commands.h"
#include "modules/state/named_views/named_views.h"

namespace pelmio {

namespace {

// Each label is the bracketed tag of the status texts, and for adding and renaming also the title
// of the name question and the warning box. Going to a view uses the list's label.
const QString VIEW_LABEL_LIST = QStringLiteral("名前付きビュー");
const QString VIEW_LABEL_ADD = QStringLiteral("今の表示に名前を付けて保存");
const QString VIEW_LABEL_RENAME = QStringLiteral("名前付きビューの名前を変える");
const QString VIEW_LABEL_DELETE = QStringLiteral("名前付きビューを削除");
const QString NO_FILE_OPEN = QStringLiteral("ファイルが開かれていません");

using named_flow::tagged;

/// A size rounded to a whole number (a half to the even neighbour) with a
/// comma between groups of three digits.
QString whole_with_commas(double value) {
    QString digits = QString::number(std::nearbyint(value), 'f', 0);
    // The sign comes off first so that it is not counted as a digit; "-123456" would otherwise
    // become "-,123,456".
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative) digits.remove(0, 1);
    // Works from the right, so an inserted comma never shifts a position still to come. "1234567"
    // has 7 digits: i = 4 gives "1234,567", i = 1 gives "1,234,567", and -2 ends the loop. For
    // "123" i starts at 0, so no comma is put in front.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    // A value such as -0.4 rounds to negative zero; the test against "0" drops its sign.
    return negative && digits != QStringLiteral("0") ? QStringLiteral("-") + digits : digits;
}

} // namespace

NamedViewsController::NamedViewsController(DocumentAccess& documents, SceneAccess& scene, StatusSink& status,
                                           DialogHost& dialogs)
    : documents_(documents), scene_(scene), status_(status), dialogs_(dialogs) {}

// The document is tested first, so that without one the text speaks of the missing file and not of
// the layout.
bool NamedViewsController::_named_view_ready(const QString& label) {
    if (!documents_.document()) {
        status_.show_status(tagged(label, NO_FILE_OPEN), 4000);
        return false;
    }
    if (documents_.in_paperspace()) {
        status_.show_status(tagged(label, QStringLiteral("名前付きビューはモデル空間で使います。画面下の「モデル」タブに切り替えてから使ってください")),
                                    6000);
        return false;
    }
    return true;
}

std::vector<NamedItemsDialog::Row> NamedViewsController::_named_view_rows() {
    std::vector<NamedItemsDialog::Row> rows;
    const dxf::Document* doc = documents_.document();
    // The dialog reads its rows through this, so no document simply means an empty list, with no
    // status text.
    if (!doc) return rows;
    for (const named_views::ViewInfo& v : named_views::list_views(*doc)) {
        QString detail;
        // The detail stays empty unless both sizes are positive. A view of 12000 by 8500.4 reads
        // "幅 12,000 × 高さ 8,500".
        if (v.width > 0.0 && v.height > 0.0)
            detail = QStringLiteral("幅 %1 × 高さ %2").arg(whole_with_commas(v.width), whole_with_commas(v.height));
        rows.push_back({q(v.name), detail, q(v.reason)});
    }
    return rows;
}

// Refuses in order: not ready, no such view, a view that is not usable. Up to that point neither
// the canvas nor the view history has been touched.
bool NamedViewsController::named_view_goto(const QString& name) {
    const QString& label = VIEW_LABEL_LIST;
    if (!_named_view_ready(label)) return false;
    const std::optional<named_views::ViewInfo> v = named_views::get(*documents_.document(), name.toStdString());
    if (!v) {
        status_.show_status(tagged(label, QStringLiteral("「%1」というビューはありません").arg(name)), 5000);
        return false;
    }
    // From here on the texts show the name as the drawing holds it, not as it was passed in.
    const QString stored = q(v->name);
    if (!v->usable()) {
        status_.show_status(tagged(label, QStringLiteral("「%1」は選べません: %2").arg(stored, q(v->reason))), 6000);
        return false;
    }
    DocumentContext* ctx = documents_.context();
    // The size is noted so that a failed attempt removes only an entry the push really added. From
    // 3 entries the push makes 4 and a failure pops back to 3; if nothing was added, a pop would
    // lose an earlier view.
    const std::size_t depth = ctx->view_history.size();
    // Must come before the view is applied, since it records what the canvas shows at that moment.
    push_view_history();
    if (!apply_view_rect(v->cx, v->cy, v->width, v->height)) {
        // the history goes back to what it was before the attempt
        if (ctx->view_history.size() > depth) ctx->view_history.pop_back();
        status_.show_status(tagged(label, QStringLiteral("「%1」の範囲を表示できませんでした").arg(stored)), 6000);
        return false;
    }
    status_.show_status(
        tagged(label, QStringLiteral("「%1」の表示にしました — 前の表示へは「直前ズームに戻る」(Shift+Home)").arg(stored)), 6000);
    return true;
}

bool NamedViewsController::named_view_add(std::optional<QString> name) {
    const QString& label = VIEW_LABEL_ADD;
    if (!_named_view_ready(label)) return false;
    // Read before the name is asked for, so a canvas without a readable area is refused without a
    // question, and the stored area is the one seen when the operation began.
    const std::optional<ViewRect> area = current_view_rect();
    if (!area) {
        status_.show_status(tagged(label, QStringLiteral("今の表示範囲を読めませんでした (図面は変わっていません)")), 6000);
        return false;
    }
    dxf::Document& doc = *documents_.document();
    // The proposed name is only the preset of the question; a name passed in skips it. There is no
    // earlier name to compare with, hence the nullopt. The check still runs on either.
    const std::optional<std::string> wanted = named_flow::settle_name(
        status_, dialogs_, label, std::move(name),
        QStringLiteral("ビューの名前 (今、画面に見えている範囲を図面に残します):"),
        q(named_views::next_name(doc)), std::nullopt,
        [&doc](const std::string& n) { return named_views::check_name(doc, n); }, QStringLiteral("残しませんでした: "),
        [this, &label](const QString& reason) { dialogs_.ask(QMessageBox::Warning, label, reason, QMessageBox::Ok); });
    if (!wanted) return false;
    // Kept under its own type, as the closing text reads the name back from the command after it
    // has run.
    auto cmd = std::make_shared<AddNamedViewCommand>(
        &doc, *wanted, AddNamedViewCommand::Rect{area->cx, area->cy, area->width, area->height});
    if (!named_flow::run(documents_, status_, cmd, label, QStringLiteral("残せませんでした: %1"))) return false;
    status_.show_status(
        tagged(label, QStringLiteral("「%1」を残しました (表示 → 名前付きビュー で戻れます) — Ctrl+Z で元に戻せます").arg(q(cmd->name))),
        8000);
    return true;
}

namespace {

/// The view asked for; nothing, with the status text, without a drawing or such a view.
std::optional<named_views::ViewInfo> view_asked_for(DocumentAccess& documents, StatusSink& status, const QString& label,
                                                    const QString& name) {
    // Unlike _named_view_ready, this does not refuse a paper layout: renaming and deleting touch
    // the view table and need nothing from the canvas.
    if (!documents.document()) {
        status.show_status(tagged(label, NO_FILE_OPEN), 4000);
        return std::nullopt;
    }
    std::optional<named_views::ViewInfo> v = named_views::get(*documents.document(), name.toStdString());
    if (!v) status.show_status(tagged(label, QStringLiteral("「%1」というビューはありません").arg(name)), 5000);
    return v;
}

} // namespace

bool NamedViewsController::named_view_rename(const QString& name, std::optional<QString> new_name) {
    const QString& label = VIEW_LABEL_RENAME;
    const std::optional<named_views::ViewInfo> v = view_asked_for(documents_, status_, label, name);
    if (!v) return false;
    dxf::Document& doc = *documents_.document();
    const QString old = q(v->name);
    // The old name serves both as the preset and as the name that counts as unchanged, so
    // accepting the question as it stands ends here without an undo step. The check also receives
    // the present name, which matters for "plan" to "Plan": the exact comparison lets that
    // through.
    const std::optional<std::string> wanted = named_flow::settle_name(
        status_, dialogs_, label, std::move(new_name), QStringLiteral("「%1」の新しい名前:").arg(old), old, old,
        [&doc, &v](const std::string& n) { return named_views::check_name(doc, n, v->name); },
        QStringLiteral("変えませんでした: "),
        [this, &label](const QString& reason) { dialogs_.ask(QMessageBox::Warning, label, reason, QMessageBox::Ok); });
    if (!wanted) return false;
    // Takes the name found in the drawing instead of the argument, so the command addresses the
    // entry that was looked up.
    auto cmd = std::make_shared<RenameNamedViewCommand>(&doc, v->name, *wanted);
    if (!named_flow::run(documents_, status_, cmd, label, QStringLiteral("変えられませんでした: %1"))) return false;
    status_.show_status(tagged(label, QStringLiteral("「%1」→「%2」 — Ctrl+Z で元に戻せます").arg(q(cmd->old), q(cmd->new_name))),
                                8000);
    return true;
}

// Deletes without asking for confirmation; the way back is undo, which the closing text points
// out.
bool NamedViewsController::named_view_delete(const QString& name) {
    const QString& label = VIEW_LABEL_DELETE;
    const std::optional<named_views::ViewInfo> v = view_asked_for(documents_, status_, label, name);
    if (!v) return false;
    auto cmd = std::make_shared<DeleteNamedViewCommand>(documents_.document(), v->name);
    if (!named_flow::run(documents_, status_, cmd, label, QStringLiteral("削除できませんでした: %1"))) return false;
    status_.show_status(tagged(label, QStringLiteral("「%1」を削除しました — Ctrl+Z で元に戻せます").arg(q(cmd->name))), 8000);
    return true;
}

void NamedViewsController::named_views_dialog() {
    // Tested before the dialog opens, yet going and adding test again, since they can also be
    // called without it.
    if (!_named_view_ready(VIEW_LABEL_LIST)) return;
    NamedItemsDialog::Setup setup;
    setup.title = QStringLiteral("名前付きビュー");
    setup.intro = QStringLiteral(
        "図面に残した表示範囲の一覧です。選んで「このビューに戻る」(ダブルクリックでも)。戻る前の表示へは「直前ズームに戻る」(Shift+Home) で戻れます。残す・名前を変える・削除は、閉じた後に Ctrl+Z で元に戻せます。紙空間のビュー・斜めから見るビュー・画面を回したビューは灰色で出て、選べません。");
    setup.go_text = QStringLiteral("このビューに戻る");
    setup.add_text = QStringLiteral("今の表示を保存...");
    // The callbacks hold `this`, so the controller must outlive the dialog. show_list keeps the
    // dialog in its own scope, which ends before this method returns.
    setup.rows = [this] { return _named_view_rows(); };
    setup.on_go = [this](const QString& n) { return named_view_goto(n); };
    // Adding and renaming are called without a new name, so settle_name asks for it on top of the
    // open list.
    setup.on_add = [this] { return named_view_add(); };
    setup.on_rename = [this](const QString& n) { return named_view_rename(n); };
    setup.on_delete = [this](const QString& n) { return named_view_delete(n); };
    setup.empty_text = QStringLiteral(
        "この図面には、まだ名前付きビューがありません。「今の表示を保存...」で今の表示範囲を残せます");
    // The message callback is left unset here because show_list fills it in.
    named_flow::show_list(status_, dialogs_, std::move(setup));
}

// Registers the operations that need no view name. Going to, renaming and deleting a view take
// theirs from the current row of the dialog.
void NamedViewsController::register_commands(CommandTable& table) {
    table.add_run(CommandId::zoom_previous, [this] { zoom_previous(); });
    table.add_run(CommandId::named_views_dialog, [this] { named_views_dialog(); });
    table.add_run(CommandId::named_view_add, [this] { named_view_add(); });
}

} // namespace pelmio
