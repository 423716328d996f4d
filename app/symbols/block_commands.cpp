/*
 * Carries out three operations on blocks and figures, each checking its input before it changes
 * anything. block_browser() only arms the insert tool, and the placing happens later with the
 * tool's clicks. create_block_from_selection() adds the definition directly and then swaps the
 * entities for an insertion in one batch, so its failure paths must remove the definition by hand.
 * register_figure_from_selection() saves the selection to the library and then brings the panel up
 * to date. The panel, popup and scale hooks may be unset and are tested before use.
 */
#include "app/symbols/block_commands.h"

#include <QFileInfo>
#include <QMessageBox>

#include <exception>
#include <set>
#include <vector>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/symbols/block_browser_dialog.h"
#include "app/symbols/block_insert_tool.h"
#include "app/symbols/figure_register_dialog.h"
#include "app/symbols/symbol_library_panel.h"
#include "app/symbols/symbol_placement.h"
#include "core/base/log.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/history/batch_command.h"
#include "dxf/document/document.h"
#include "modules/draw/symbol_library/figure_store.h"
#include "modules/draw/symbol_library/symbol_blocks.h"
#include "modules/draw/symbol_library/symbols.h"
#include "modules/geom/click_pick/click_pick.h"

namespace pelmio {
namespace {

std::string insert_name(const dxf::Entity& e) {
    // The attribute is a variant; a value that is not a string gives an empty name instead of an
    // exception.
    const dxf::DxfValue v = e.get_or("name", std::string());
    const auto* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

} // namespace

// Walks nested insertions depth first with an explicit stack, so deep nesting does not use up the
// call stack. If A inserts B and B inserts A, the question for A pops A, pushes B, then finds A
// inside B and returns true.
bool block_refers_to_layout(const dxf::Document& doc, const std::string& name) {
    std::set<std::string> seen;
    std::vector<std::string> stack{name};
    while (!stack.empty()) {
        const std::string current = std::move(stack.back());
        stack.pop_back();
        // Each definition is expanded once, which also ends cycles that do not pass through the
        // start: for A, with A inserting B, B inserting C and C inserting B, the second B is
        // skipped and the result is false.
        if (!seen.insert(current).second) {
            if (current == name) return true;  // nests itself
            continue;
        }
        const dxf::BlockLayoutPtr block = doc.blocks().find(current);
        // A name without a definition has nothing to walk into and does not count as a reference.
        if (!block) continue;
        // The start block is the first one popped, so a layout chosen directly is caught by the
        // same test as a nested one.
        if (block->is_layout() || block->is_modelspace()) return true;
        for (const dxf::EntityPtr& e : *block) {
            if (!e || e->dxftype() != "INSERT") continue;
            const std::string inner = insert_name(*e);
            if (inner == name) return true;
            stack.push_back(inner);
        }
    }
    return false;
}

BlockCommands::BlockCommands(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools,
                             StatusSink& status, DialogHost& dialogs, SymbolPlacement& placement)
    : documents_(documents), selection_(selection), tools_(tools), status_(status), dialogs_(dialogs),
      placement_(placement) {}

void BlockCommands::register_commands(CommandTable& table) {
    // The lambdas keep `this`, so this object must stay alive while the table can run them.
    table.add_run(CommandId::block_browser, [this] { block_browser(); });
    table.add_run(CommandId::create_block_from_selection, [this] { create_block_from_selection(); });
    table.add_run(CommandId::register_figure_from_selection, [this] { register_figure_from_selection(); });
}

void BlockCommands::block_browser() {
    dxf::Document* doc = documents_.document();
    if (!doc) return;
    BlockBrowserDialog dialog(*doc, dialogs_.dialog_parent(), QString::fromStdString(documents_.draw_layer()));
    const int result = dialogs_.exec_dialog(dialog);
    const std::optional<std::string> name = dialog.block_name();
    // Both a placing code and a current row are needed: a placing button pressed with no row ends
    // here just as Cancel does.
    if ((result != BlockBrowserDialog::PLACE && result != BlockBrowserDialog::PLACE_EXPLODED) || !name) {
        tools_.sync_tool_buttons();
        return;
    }
    // An insertion of a layout's own definition would draw the layout inside
    // itself; no such reference is ever made.
    if (block_refers_to_layout(*doc, *name)) {
        status_.show_status(QStringLiteral("ブロック '%1' はレイアウトの定義か、それを含むブロックなので置けません")
                                .arg(QString::fromStdString(*name)),
                            6000);
        tools_.sync_tool_buttons();
        return;
    }
    BlockInsertTool* place = placement_.tool();
    if (!place) return;
    BlockPending pending;
    pending.name = *name;
    pending.scale = dialog.insert_scale();
    pending.angle = dialog.insert_angle();
    pending.layer = dialog.insert_layer();
    pending.explode = result == BlockBrowserDialog::PLACE_EXPLODED;
    // Set before the switch, so the tool already has its block when it becomes active. If the
    // switch is refused, the reset below keeps a later activation from placing this block unasked.
    place->pending = std::move(pending);
    if (!tools_.set_tool(ToolMode::BLOCK_INSERT)) {
        place->pending.reset();
        return;
    }
    status_.show_status(
        QStringLiteral("ブロック '%1' の%2位置をクリック — 続けて何個でも / Esc: 終了")
            .arg(QString::fromStdString(*name), result == BlockBrowserDialog::PLACE_EXPLODED
                                                     ? QStringLiteral("分解して置く")
                                                     : QStringLiteral("挿入")),
        0);
}

void BlockCommands::create_block_from_selection() {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    // Pruning comes before the empty test, so that a selection of dead entities alone counts as
    // empty.
    selection_.prune_dead_selection();
    if (!ctx || !doc || ctx->selected_entities.empty()) {
        status_.show_status(QStringLiteral("ブロック化するエンティティを選択してください"), 3000);
        return;
    }
    const std::vector<EntityPtr> chosen = ctx->selected_entities;
    // Only the entities returned here are converted, since the batch deletes them; those left out
    // stay in the drawing.
    const std::vector<EntityPtr> entities = documents_.lock_exclude(chosen);
    if (entities.empty()) return;  // the lock notice has said why
    const std::optional<QString> typed =
        dialogs_.ask_text(QStringLiteral("ブロック作成"), QStringLiteral("ブロック名:"), QString(), false);
    // Cancelling gives no value and blanks alone give an empty one; both end without a message.
    if (!typed || typed->trimmed().isEmpty()) return;
    const std::string name = typed->trimmed().toStdString();
    // A new name is also what makes the cleanup below correct: discard_block() works by name and
    // would otherwise remove a definition that was there before.
    if (doc->blocks().exists(name)) {
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("ブロック作成"),
                     QStringLiteral("ブロック '%1' は既にあります。別の名前にしてください。").arg(*typed),
                     QMessageBox::Ok);
        return;
    }
    // Becomes true only once new_block() has returned, so the catch block does not discard by name
    // when nothing was created.
    bool made = false;
    try {
        dxf::Vec2 sum{0.0, 0.0};
        for (const EntityPtr& e : entities) {
            const dxf::Vec2 p = entity_centroid(*e);
            sum = dxf::Vec2{sum.x + p.x, sum.y + p.y};
        }
        // The base point is the plain mean of the entity centroids, unweighted by size: centroids
        // (0,0) and (10,4) give (5,2). The empty test above keeps n from being zero.
        const double n = static_cast<double>(entities.size());
        const dxf::Vec3 base{sum.x / n, sum.y / n, 0.0};
        dxf::BlockLayoutPtr block = doc->blocks().new_block(name, base);
        made = true;
        // The block gets copies, because the originals still belong to the drawing and the delete
        // commands work on them.
        for (const EntityPtr& e : entities) block->add_entity(e->copy_entity());
        CommandList steps;
        for (const EntityPtr& e : entities) steps.push_back(std::make_shared<DeleteEntityCommand>(doc, e));
        RecipeKeywords keywords;
        keywords.dxfattribs["layer"] = documents_.draw_layer();
        // The insertion point equals the block's base point, and no scale or rotation is given, so
        // the parts appear exactly where the originals were. Deletions and insertion share one
        // batch and so run as one command.
        steps.push_back(
            std::make_shared<AddEntityDirectCommand>(doc, "add_blockref", RecipeArgs{name, base}, std::move(keywords)));
        if (!documents_.run_tool_command(std::make_shared<BatchCommand>(std::move(steps), "Make block " + name),
                                         QStringLiteral("ブロック作成エラー: "))) {
            // A refused or failed batch leaves the entities as they were;
            // the new definition goes with it.
            symbol_library::discard_block(*doc, name);
            return;
        }
    } catch (const std::exception& e) {
        // Nothing of a definition that could not be filled stays behind.
        if (made) symbol_library::discard_block(*doc, name);
        status_.show_status(QStringLiteral("ブロック作成エラー: ") + QString::fromUtf8(e.what()), 5000);
        return;
    }
    // The selection still refers to entities the batch has deleted.
    selection_.clear_selection();
    status_.show_status(QStringLiteral("ブロック '%1' を作成しました").arg(*typed), 3000);
}

void BlockCommands::register_figure_from_selection() {
    namespace sl = symbol_library;
    if (!sl::library_available()) {
        status_.show_status(QStringLiteral("図形ライブラリを読み込めません (modules/symbol_library)"), 4000);
        return;
    }
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (ctx) selection_.prune_dead_selection();
    if (!ctx || !doc || ctx->selected_entities.empty()) {
        status_.show_status(QStringLiteral("図形登録: 先に登録したい図形を選択してください (選択 → Ctrl+Shift+R)"), 5000);
        if (show_library) show_library();
        return;
    }
    // A copy, so the list stays the same while the dialog is open. There is no lock filter as in
    // create_block_from_selection(), because the entities are not deleted here.
    const std::vector<EntityPtr> entities = ctx->selected_entities;
    const std::optional<WorldBox> box = selection_.selection_true_bbox(entities);
    // Without a bounding box all four values are 0, so the base point is worked out from the
    // origin.
    const double x0 = box ? box->min().x : 0.0, y0 = box ? box->min().y : 0.0;
    const double x1 = box ? box->max().x : 0.0, y1 = box ? box->max().y : 0.0;
    QStringList categories;
    try {
        for (const std::string& c : sl::user_categories()) categories << QString::fromStdString(c);
    } catch (const std::exception& e) {
        // A failure here costs only category suggestions; the registration goes on with those read
        // so far.
        log_line("symbols", std::string("figure categories: ") + e.what());
    }
    FigureRegisterDialog dialog(dialogs_.dialog_parent(), categories, QString(), static_cast<int>(entities.size()));
    // Sends the dialog's own warnings through the dialog host, like the other questions asked
    // here.
    dialog.warn = [this](const QString& title, const QString& text) {
        dialogs_.ask(QMessageBox::Warning, title, text, QMessageBox::Ok);
    };
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted || dialog.name().isEmpty()) return;
    const QString name = dialog.name(), category = dialog.category();
    // The corners are in drawing coordinates, and so is the base point handed to
    // save_user_figure().
    const auto [bx, by] = base_point_for(dialog.base_mode(), x0, y0, x1, y1);
    std::string path;
    try {
        path = sl::figure_path(name.toStdString(), category.toStdString());
    } catch (const std::exception& e) {
        // The path stays empty, which skips the overwrite question; the save below has its own
        // handler and reports its failure to the user.
        log_line("symbols", std::string("figure path: ") + e.what());
    }
    if (!path.empty() && QFileInfo::exists(QString::fromStdString(path))) {
        const QMessageBox::StandardButton answer = dialogs_.ask(
            QMessageBox::Question, QStringLiteral("図形登録"),
            QStringLiteral("同じ名前の登録図形が既にあります。上書きしますか？\n\n「%1」(%2)\n%3")
                .arg(name, category, QString::fromStdString(path)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            status_.show_status(QStringLiteral("図形登録: 上書きしないで取り消しました"), 5000);
            return;
        }
    }
    sl::UserFigure saved;
    try {
        saved = sl::save_user_figure(*doc, entities, name.toStdString(), category.toStdString(), {bx, by}, {},
                                     scale_hint ? scale_hint() : std::nullopt);
    } catch (const std::exception& e) {
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("図形登録"),
                     QStringLiteral("保存できませんでした:\n") + QString::fromUtf8(e.what()), QMessageBox::Ok);
        return;
    }
    // An unset hook and a hook that returns null are treated alike: the figure is already saved,
    // only the panel is not refreshed.
    if (SymbolLibraryPanel* p = panel ? panel() : nullptr) {
        p->refresh();
        const QString path = QString::fromStdString(saved.path);
        // A search the new figure does not match would hide it, and nothing
        // would be ready to place: the search goes, the figure shows.
        if (!p->select_figure(path)) {
            p->search_field()->clear();
            p->select_figure(path);
        }
    }
    if (show_library) show_library();
    QString notes;
    if (saved.exploded) notes += QStringLiteral("・寸法 %1 個は線と文字に分解").arg(saved.exploded);
    if (saved.skipped) notes += QStringLiteral("・★%1 個は登録できない種類のため入っていません").arg(saved.skipped);
    status_.show_status(QStringLiteral("図形登録: 「%1」(%2) を %3 図形で保存%4 — ライブラリの「登録図形」から配置できます")
                            .arg(QString::fromStdString(saved.name), QString::fromStdString(saved.category))
                            .arg(saved.count)
                            .arg(notes),
                        8000);
}

} // namespace pelmio
