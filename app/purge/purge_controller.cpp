// Purge in the window: the scan, the dialog of unused definitions, one
// command for the ticked ones, and the layer panel following the layers that
// left the drawing. Every step that changes the drawing scans again first,
// because the drawing may have changed since the dialog showed its plan.
#include "app/purge/purge_controller.h"

#include <QStringList>

#include <functional>
#include <set>

#include "app/command_table/command_table.h"
#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/purge/purge_dialog.h"
#include "app/purge/purge_notes.h"
#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "core/commands/layer_commands.h"
#include "modules/state/purge/purge.h"

namespace pelmio {

namespace {

const QString WHAT = QStringLiteral("不要データの削除");

QString said(const QString& text) { return WHAT + QStringLiteral(": ") + text; }

// The name goes through name_key, so two spellings that give the same key match as one definition.
// The kind is part of the pair because a layer and a block may share a name.
std::set<std::pair<std::string, std::string>> keys_of(const std::vector<PurgeItem>& items) {
    std::set<std::pair<std::string, std::string>> out;
    for (const PurgeItem& item : items) out.emplace(item.kind, dxf::name_key(item.name));
    return out;
}

} // namespace

// Returns an empty string for other commands and for a purge that was fully restored, so a caller
// can append the result without checking. A non-empty note starts with its own separator for that
// reason.
QString purge_undo_note(const Command& cmd) {
    const auto* purge = dynamic_cast<const PurgeCommand*>(&cmd);
    if (!purge || purge->not_restored.empty()) return {};
    QStringList names;
    for (const DetachedRecord& record : purge->not_restored)
        names << q(purge::kind_label(record.kind)) + QStringLiteral("「") + q(record.name) + QStringLiteral("」");
    return QStringLiteral(" | 戻せなかった定義: %1 (同じ名前の定義が今の図面にあるか、その番号をほかの図形が使っています)")
        .arg(names.join(QStringLiteral("・")));
}

// Keeps references, not copies, so the five collaborators must outlive the controller.
PurgeController::PurgeController(DocumentAccess& documents, SceneAccess& scene, StatusSink& status,
                                 DialogHost& dialogs, LayerPanelController& layer_panel)
    : documents_(documents), scene_(scene), status_(status), dialogs_(dialogs), layer_panel_(layer_panel) {}

std::vector<std::string> PurgeController::_purge_keep_layers() {
    try {
        // Asked anew for each scan, so a draw target switched while the dialog was open is the one
        // that is kept.
        return {documents_.draw_layer()};
    } catch (const std::exception&) {
        log_caught("purge", "the draw-target layer could not be told");
        // An empty list lets the purge go on without a kept draw layer; the failure shows in the
        // log alone.
        return {};
    }
}

// Scans, asks and then passes the ticked items on. Up to the call of _purge_items the drawing is
// only read, so an early return leaves it as it was and just explains itself in the status bar.
void PurgeController::purge_unused() {
    dxf::Document* doc = documents_.document();
    if (!doc) {
        status_.show_status(said(QStringLiteral("図面がありません。先に図面を開くか、新しく作ってください")), 5000);
        return;
    }
    purge::PurgePlan plan;
    try {
        plan = purge::find_unused(*doc, _purge_keep_layers());
    } catch (const std::exception& e) {  // boundary: the failure is the status text
        status_.show_status(said(QStringLiteral("図面を調べられませんでした (%1)").arg(QString::fromUtf8(e.what()))), 6000);
        return;
    }
    if (plan.count() == 0) {
        QString text = said(QStringLiteral("使っていないレイヤ・ブロック定義・線種・文字スタイル・寸法スタイルはありません"));
        // Definitions held back for their extended data are mentioned even when nothing else is
        // unused; otherwise the user could not tell why they remain.
        if (const int held = plan.held_count(); held > 0)
            text += QStringLiteral(" (拡張データを持つ %1 件は対象から外しています)").arg(held);
        status_.show_status(text, 6000);
        return;
    }
    PurgeDialog dialog(plan, dialogs_.dialog_parent());
    const int answer = dialogs_.exec_dialog(dialog);
    if (answer != QDialog::Accepted) {
        status_.show_status(said(QStringLiteral("中止しました (図面は変えていません)")), 3000);
        return;
    }
    const std::vector<PurgeItem> items = dialog.selected_items();
    // Accepting with nothing ticked is reported separately from cancelling, and no command is made
    // for it.
    if (items.empty()) {
        status_.show_status(said(QStringLiteral("チェックしたものがないので、何も削除していません")), 4000);
        return;
    }
    _purge_items(items);
}

int PurgeController::_purge_items(const std::vector<PurgeItem>& items) {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return 0;
    std::vector<PurgeItem> remaining;
    try {
        // Drops ticked items that have come into use since the dialog's plan was made. With five
        // ticked and one of them now used, remaining holds four, in the order they were ticked in.
        const auto still = keys_of(purge::find_unused(*doc, _purge_keep_layers()).items());
        for (const PurgeItem& item : items)
            if (still.contains({item.kind, dxf::name_key(item.name)})) remaining.push_back(item);
    } catch (const std::exception& e) {  // boundary: the failure is the status text
        status_.show_status(said(QStringLiteral("図面を調べられませんでした (%1)").arg(QString::fromUtf8(e.what()))), 6000);
        return 0;
    }
    if (remaining.empty()) {
        status_.show_status(
            said(QStringLiteral("削除できるものがありませんでした (選んだ %1 件は、図面で使われています)").arg(items.size())),
            6000);
        return 0;
    }
    // The keep-layers argument is a callback, not a list, so the command can ask for the draw
    // target when it runs. Both callbacks capture this, so the controller must outlive any command
    // that still holds them.
    auto cmd = std::make_shared<PurgeCommand>(
        doc, remaining, std::function<std::vector<std::string>()>([this] { return _purge_keep_layers(); }),
        [this](PurgeCommand& c) { _purge_after_change(c); });
    try {
        ctx->cmd_history.execute(cmd);
    } catch (const std::exception& e) {  // boundary: the failure is the status text
        status_.show_status(
            said(QStringLiteral("削除できませんでした。図面は変えていません (%1)").arg(QString::fromUtf8(e.what()))), 8000);
        // The history was handed the command before it threw, so the undo and redo state is
        // refreshed on this path as well.
        documents_.update_undo_redo_state();
        return 0;
    }
    // execute can return without throwing and still leave something else on top of the history.
    // The purge then does not count as done: nothing is redrawn and 0 is returned.
    if (ctx->cmd_history.top() != cmd) {
        documents_.update_undo_redo_state();
        return 0;
    }
    // The layer cache is dropped before the redraw, so the refresh cannot work from entries made
    // while the purged layers still existed.
    scene_.layer_cache().invalidate();
    scene_.refresh();
    // Counted from what the command detached, not from what was asked for. With five ticked and
    // four detached, the text reports 4 removed and the next part reports 1 kept.
    const int removed = static_cast<int>(cmd->detached.size());
    QString text = said(QStringLiteral("%1 件を削除しました (%2)")
                            .arg(removed)
                            .arg(q(purge::summary_text(purge::count_by_kind(cmd->detached)))));
    if (removed < static_cast<int>(items.size()))
        text += QStringLiteral(" | %1 件は、使われているので残しました").arg(static_cast<int>(items.size()) - removed);
    int more = 0;
    try {
        // Removing a definition can free others that it alone used, such as the linetype of a
        // purged layer, so the drawing is scanned once more. If this scan fails, more stays 0 and
        // the hint is left out; the purge itself stands.
        more = purge::find_unused(*doc, _purge_keep_layers()).count();
    } catch (const std::exception&) {
        log_caught("purge", "the definitions freed by this purge could not be counted");
    }
    if (more > 0)
        text += QStringLiteral(" | 使っていない定義が、あと %1 件あります (もう一度実行すると一覧に出ます)").arg(more);
    text += QStringLiteral(" | Ctrl+Z: 戻す");
    status_.show_status(text, 0);
    return removed;
}

void PurgeController::_purge_after_change(PurgeCommand& cmd) {
    dxf::Document* doc = documents_.document();
    // The command may belong to a document other than the current one. The panel shows the current
    // document, so its rows must not follow that command.
    if (!doc || cmd.doc != doc) return;
    QStringList gone;
    for (const std::string& name : cmd.last_removed_layers)
        if (!doc->layers().has(name)) gone << q(name);
    if (LayerPanel* panel = layer_panel_.panel();
        !gone.isEmpty() && panel && layer_panel_.layer_panel_is_current())
        panel->remove_layers(gone);
    // Runs even when no row was removed, so the current layer display is brought into line after
    // each change to this document.
    layer_panel_.sync_current_layer_ui();
}

void PurgeController::register_commands(CommandTable& table) {
    // The callback captures this, so the controller must live as long as the table can run it.
    table.add_run(CommandId::purge_unused, [this] { purge_unused(); });
}

} // namespace pelmio
