// Divide and data clean-up: the selection checked, the dialog asked, the plan
// of the divide module or the clean-up planner wrapped in one command, and
// the result told with the figures the user can check.
#include "app/selection_edits/selection_edits_controller.h"

#include <QApplication>

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "app/command_table/command_table.h"
#include "app/documents/busy_notice.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/pick_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/pline/pline_tools.h"
#include "app/support/qt_text.h"
#include "app/selection_edits/selection_steps.h"
#include "core/base/log.h"
#include "app/tools/draw_tools.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/delete_commands.h"
#include "core/commands/entity_commands.h"
#include "core/history/lock_gate.h"
#include "modules/edit/break_trim/curve.h"
#include "modules/edit/divide/divide.h"
#include "modules/state/layer_visibility/pick_scope.h"
#include "modules/edit/overkill/overkill.h"
#include "modules/geom/select_filter/select_filter.h"

namespace pelmio {
namespace {

const QString DIVIDE_TAG = QStringLiteral("[等分割]");
const QString OVERKILL_TAG = QStringLiteral("[データ整理]");
// Starts with a space because it is appended directly to one of the tags.
const QString CANCELLED = QStringLiteral(" 中止しました (図面は変えていません)");

// Tells whether the type is among the break_trim targets. apply_divide uses it to choose between
// the specific reason why no curve could be built and the general list of what can be divided.
bool breakable(const std::string& type) {
    for (const char* t : break_trim::TARGET_TYPES)
        if (type == t) return true;
    return false;
}

/// Lengths in the result texts: one decimal.

AddEntityDirectCommand* add_recipe(CommandList& commands, dxf::Document* doc, const dxf::Recipe& recipe) {
    // Only queues the command; the entity is made when the batch runs. Method, arguments,
    // attributes and options are handed over from the recipe.
    RecipeKeywords keywords{recipe.dxfattribs, recipe.options};
    auto add = std::make_shared<AddEntityDirectCommand>(doc, recipe.method, RecipeArgs(recipe.args.begin(), recipe.args.end()),
                                                        std::move(keywords));
    commands.push_back(add);
    // A plain pointer without ownership: the command list holds the command, so the pointer is
    // good only as long as the list or the batch made from it keeps it.
    return add.get();
}

/// The names of the drawing's locked layers, for the planner to leave alone.
std::vector<std::string> locked_layer_names(dxf::Document& doc) {
    std::vector<std::string> out;
    // Empty rows in the layer table are passed over before their name is read.
    for (const dxf::RowPtr& row : doc.layers())
        if (row && layer_is_locked(&doc, row->name())) out.push_back(row->name());
    return out;
}

} // namespace

SelectionEditsController::SelectionEditsController(DocumentAccess& documents, SelectionAccess& selection,
                                                   SceneAccess& scene, PickAccess& picking, StatusSink& status,
                                                   DialogHost& dialogs)
    : documents_(documents), selection_(selection), scene_(scene), picking_(picking), status_(status),
      dialogs_(dialogs) {}

void SelectionEditsController::register_commands(CommandTable& table) {
    // The handlers capture this, so the controller has to be alive whenever the table runs one.
    // From here the methods are called without arguments, while other callers can pass the values
    // directly.
    table.add_run(CommandId::apply_divide, [this] { apply_divide(); });
    table.add_run(CommandId::apply_overkill, [this] { apply_overkill(); });
    table.add_run(CommandId::apply_explode, [this] { apply_explode(); });
    table.add_run(CommandId::apply_join, [this] { apply_join(); });
}

// Turns the one selected entity into a curve, takes the count and the method from the arguments or
// from the dialog, and runs the result as one batch. When `parts` is given no dialog opens and
// `split` is used as passed. Each refusal before the batch leaves the drawing as it is.
void SelectionEditsController::apply_divide(std::optional<double> parts, bool split) {
    // Comes first because the lines below use the context and the document without a null check.
    // The pair holds the message and how long it is shown.
    if (const auto refusal = pline_refusal(DIVIDE_TAG, documents_.document() != nullptr, documents_.in_paperspace())) {
        status_.show_status(refusal->first, refusal->second);
        return;
    }
    selection_.prune_dead_selection();
    // A copy, so clearing the context's selection later does not change this list.
    const std::vector<EntityPtr> selected = documents_.context()->selected_entities;
    if (selected.size() != 1) {
        QString text = DIVIDE_TAG + QStringLiteral(" 先に図形を 1 つ選んでください (線・円弧・円・折れ線)");
        if (selected.size() > 1) text += QStringLiteral(" — いまは %1 個選ばれています").arg(selected.size());
        status_.show_status(text, 5000);
        return;
    }
    const EntityPtr entity = selected.front();
    const QString kind = q(entity_kind_name(entity));
    const break_trim::CurveOrReason built = break_trim::curve_from_entity(*entity);
    // Without a curve the message depends on the type: a type that can be broken gets the reason
    // of the curve builder, another one is told which kinds can be divided.
    if (!built.first) {
        const QString why = breakable(entity->dxftype())
                                ? q(built.second)
                                : kind + QStringLiteral("は等分割できません (できるのは 線・円弧・円・折れ線)");
        status_.show_status(DIVIDE_TAG + QStringLiteral(" ") + why, 5000);
        return;
    }
    // Refers into `built`, which has to stay in scope while the curve is used.
    const break_trim::Curve& curve = *built.first;
    dxf::Document* doc = documents_.document();
    const std::string layer = layer_name_of(entity);
    // A locked layer rules out only the split, which deletes the entity; placing points leaves it
    // untouched, so the command goes on.
    const bool locked = layer_is_locked(doc, layer);
    const QString lock_reason =
        QStringLiteral("レイヤ「%1」はロックされているので、図形は分けられません (点を打つことはできます)").arg(q(layer));

    double n_asked = 0.0;
    if (parts) {
        n_asked = *parts;
    } else {
        DivideDialog dialog(dialogs_.dialog_parent(), divide_last_.first, divide_last_.second, kind, curve.length(), !locked, lock_reason);
        if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) {
            status_.show_status(DIVIDE_TAG + CANCELLED, 3000);
            return;
        }
        // Both answers are read while the dialog exists; the second replaces the `split` passed by
        // the caller.
        n_asked = dialog.values().first;
        split = dialog.values().second;
    }
    int n = 0;
    try {
        // Checks the dialog's count and a count given by the caller alike, and turns the double
        // into the whole number used from here on.
        n = divide::check_parts(n_asked);
    } catch (const divide::DivideError& e) {  // boundary: the module's refusal is the user's message
        status_.show_status(DIVIDE_TAG + QStringLiteral(" ") + q(e.what()), 5000);
        return;
    }
    // The dialog disables the split for a locked layer, but a caller that passes `parts` does not
    // go through the dialog, so the rule is tested again.
    if (split && locked) {
        status_.show_status(DIVIDE_TAG + QStringLiteral(" ") + lock_reason, 5000);
        return;
    }
    // Remembered only after the checks, so a cancelled or refused input does not become the next
    // starting value.
    divide_last_ = {n, split};

    // Used only in the result text: a length of 100 in 4 parts is reported as 25.
    const double step = curve.length() / n;
    CommandList commands;
    QString result;
    if (split) {
        const std::vector<dxf::Recipe> pieces = divide::piece_specs(curve, n, break_trim::carry_attribs(*entity));
        // Fewer pieces than asked would not be an equal division. Nothing has been queued yet, so
        // returning here changes nothing.
        if (static_cast<int>(pieces.size()) != n) {
            status_.show_status(
                DIVIDE_TAG + QStringLiteral(" %1が短すぎて %2 本に分けられません (図面は変えていません)").arg(kind).arg(n),
                5000);
            return;
        }
        // The source is deleted and the pieces are added in the same batch: a split into 4 is one
        // delete and four adds, undone together.
        commands.push_back(std::make_shared<DeleteEntityCommand>(doc, entity));
        for (const dxf::Recipe& piece : pieces) add_recipe(commands, doc, piece);
        result = DIVIDE_TAG + QStringLiteral(" %1を %2 本に分けました (1 本の長さ %3) | Ctrl+Z: 戻す")
                                  .arg(kind)
                                  .arg(n)
                                  .arg(one_decimal(step));
    } else {
        const std::string draw_layer = documents_.draw_layer();
        // The points go to the current drawing layer, not to the layer of the divided entity.
        const std::vector<dxf::Recipe> points = divide::point_specs(curve, n, {{"layer", draw_layer}});
        // Points drawn with display mode 0 would not be seen; the mode is part of the same undo step.
        if (CommandPtr display = point_display_command(doc)) commands.push_back(display);
        for (const dxf::Recipe& point : points) add_recipe(commands, doc, point);
        // The last two texts are filled in by one arg call, so a layer name that contains
        // something like %1 is inserted as it is and not taken for a placeholder. The number of
        // points is the count actually planned, not n.
        result = DIVIDE_TAG + QStringLiteral(" %1を %2 等分する位置に、点を %3 個打ちました (間隔 %4・レイヤ「%5」) | Ctrl+Z: 戻す")
                                  .arg(kind)
                                  .arg(n)
                                  .arg(points.size())
                                  .arg(one_decimal(step), q(draw_layer));
    }
    const auto batch = std::make_shared<BatchCommand>(std::move(commands), "等分割");
    const StepOutcome outcome = run_selection_step(documents_, scene_, batch);
    if (outcome.failed()) {
        status_.show_status(DIVIDE_TAG + QStringLiteral(" 途中でエラーになりました: ") + outcome.error, 5000);
        return;
    }
    if (!outcome.ran) return;  // the lock gate told why
    // After a split the selection points to the deleted source and is cleared; after placing
    // points the entity still exists and stays selected.
    if (split) {
        documents_.context()->selected_entities.clear();
        selection_.clear_selection_visuals();
    }
    status_.show_status(result);
}

// Settles the options, lets the planner work out what to remove and add, asks for confirmation and
// then applies the plan as one command. Passing `given` skips the options dialog but not the
// confirmation.
void SelectionEditsController::apply_overkill(std::optional<OverkillOptions> given) {
    if (const auto refusal = pline_refusal(OVERKILL_TAG, documents_.document() != nullptr, documents_.in_paperspace())) {
        status_.show_status(refusal->first, refusal->second);
        return;
    }
    selection_.prune_dead_selection();
    const std::vector<EntityPtr> selected = documents_.context()->selected_entities;
    OverkillOptions options;
    options.whole = selected.empty();
    if (given) {
        options = *given;
    } else {
        // The first run has nothing remembered and starts from the defaults of OverkillOptions.
        const OverkillOptions last = overkill_last_.value_or(OverkillOptions{});
        OverkillDialog dialog(dialogs_.dialog_parent(), static_cast<int>(selected.size()), last.tol, last.duplicates, last.join, last.whole);
        if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) {
            status_.show_status(OVERKILL_TAG + CANCELLED, 3000);
            return;
        }
        options = dialog.values();
    }
    if (!options.duplicates && !options.join) {
        status_.show_status(OVERKILL_TAG + QStringLiteral(" 行うことを 1 つ以上選んでください (重複の削除・線の連結)"), 5000);
        return;
    }
    // Rejects infinity and NaN, which a caller can pass through `given`; NaN would slip through
    // the clamp below as 0.
    if (!std::isfinite(options.tol)) {
        status_.show_status(OVERKILL_TAG + QStringLiteral(" 許容差は 0 以上の数で指定してください"), 5000);
        return;
    }
    // A negative tolerance is raised to 0 without a message.
    options.tol = std::max(0.0, options.tol);
    // An empty selection means the whole drawing, even if `given` asked for the selection.
    options.whole = options.whole || selected.empty();
    // Stored before planning, so the options are kept for the next dialog even when the
    // confirmation is declined.
    overkill_last_ = options;
    const QString scope = options.whole ? QStringLiteral("図面全体") : QStringLiteral("選択した図形 %1 個").arg(selected.size());
    const QString tol_text = QString::number(options.tol, 'g', 6);

    dxf::Document* doc = documents_.document();
    overkill::Plan plan;
    try {
        // Lives only inside the try block, so it is gone before the question is asked.
        const BusyNotice busy(nullptr, QString());
        std::vector<EntityPtr> entities;
        if (options.whole) {
            const auto& all = doc->modelspace().space().entities();
            // Copied, so the filter below removes entries from this list and not from the drawing.
            entities.assign(all.begin(), all.end());
        } else {
            entities = selected;
        }
        // An empty filter leaves the list as it is; otherwise entities outside the pick scope are
        // dropped and the planner never sees them.
        const PickFilter scope_filter = picking_.pick_layer_filter();
        if (scope_filter) std::erase_if(entities, [&](const EntityPtr& e) { return !in_pick_scope(e, scope_filter); });
        // Planning is kept apart from applying, so the figures can be shown and declined first.
        plan = overkill::plan(entities, options.tol, options.duplicates, options.join, locked_layer_names(*doc));
    } catch (const std::exception& e) {
        log_line("overkill", std::string("the clean-up could not be planned: ") + e.what());
        status_.show_status(OVERKILL_TAG + QStringLiteral(" 調べている途中でエラーになりました: ") + q(e.what()) +
                                QStringLiteral(" (図面は変えていません)"),
                            6000);
        return;
    }
    if (plan.is_empty()) {
        status_.show_status(OVERKILL_TAG + QStringLiteral(" 整理するものはありません (%1・調べた図形 %2 個・許容差 %3)")
                                               .arg(scope)
                                               .arg(plan.n_checked)
                                               .arg(tol_text));
        return;
    }
    const QString question = q(plan.summary()) + QStringLiteral("\n\n対象: %1（調べた図形 %2 個）\n許容差: %3\n\n")
                                                     .arg(scope)
                                                     .arg(plan.n_checked)
                                                     .arg(tol_text) +
                             QStringLiteral("実行しますか？\n（実行の後は、1 回の取り消しで元に戻せます）");
    // Anything but Yes cancels, including closing the box.
    if (dialogs_.ask(QMessageBox::Question, QStringLiteral("データ整理"), question, QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::Yes) != QMessageBox::Yes) {
        status_.show_status(OVERKILL_TAG + CANCELLED, 3000);
        return;
    }
    std::size_t before = 0, after = 0;
    StepOutcome outcome;
    {
        const BusyNotice busy(nullptr, QString());
        // Both sizes are measured around the run instead of being derived from the plan: 120
        // entities with 5 removed and 2 added read 120 and then 117.
        before = doc->modelspace().size();
        outcome = run_selection_step(documents_, scene_, std::make_shared<BulkEntitiesCommand>(doc, plan.remove, plan.add, "データ整理"),
                                     false);
        after = doc->modelspace().size();
        if (outcome.ran) {
            // The selection may hold entities the plan has removed, so it is emptied once the step
            // ran.
            documents_.context()->selected_entities.clear();
            selection_.clear_selection_visuals();
        }
        // Inside the block, so the busy notice also covers the redraw; it is done whether or not
        // the step ran.
        scene_.refresh();
    }
    if (outcome.failed()) {
        status_.show_status(OVERKILL_TAG + QStringLiteral(" 途中でエラーになりました: ") + outcome.error +
                                QStringLiteral(" (図面は変えていません)"),
                            6000);
        return;
    }
    // Neither run nor failed: the success message would be wrong, so none is shown here.
    if (!outcome.ran) return;
    status_.show_status(OVERKILL_TAG + QStringLiteral(" %1 (図形 %2 個 → %3 個) | Ctrl+Z: 元に戻す")
                                           .arg(q(plan.summary()))
                                           .arg(before)
                                           .arg(after));
}

} // namespace pelmio
