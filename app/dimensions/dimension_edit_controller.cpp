// The dimension-driven edit from the window: value dialog, plan, one
// undoable command and the status line saying what moved.
#include "app/dimensions/dimension_edit_controller.h"

#include <QMessageBox>
#include <QStatusBar>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/support/number_fields.h"
#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/dims/dimension_drive.h"
#include "core/history/document_context.h"
#include "modules/annotate/axis_grid/axis_grid.h"
#include "modules/annotate/dim_drive/dim_drive.h"

namespace pelmio {
namespace {

const QString EDIT_TITLE = QStringLiteral("寸法駆動の変更");

// The null test runs first, so an empty pointer is never asked for its state or type. An entity
// that is held but no longer alive does not count as a dimension. The same test picks from the
// selection and guards the edit itself.
bool is_dimension_entity(const dxf::EntityPtr& e) { return e && e->is_alive() && e->dxftype() == "DIMENSION"; }

} // namespace

// Builds the line piece by piece, leaving out the parts that have nothing to say. Two axes moved
// by at most 150.4 with neither an absorber nor conflicts give "寸法駆動: 軸2本が移動 (最大150mm) (Ctrl+Z
// で戻せます)", because the shift is shown without decimals.
QString dimension_edit_summary(int axes_moved, double max_shift, const std::string& absorber,
                               const std::vector<std::string>& inconsistent) {
    QString text = QStringLiteral("寸法駆動: 軸%1本が移動 (最大%2mm)")
                       .arg(axes_moved)
                       .arg(QString::number(max_shift, 'f', 0));
    if (!absorber.empty()) text += QStringLiteral("・吸収区画: ") + QString::fromStdString(absorber);
    if (!inconsistent.empty()) {
        QStringList first;
        // Only the first three conflicts are named, which keeps the status line short; with five,
        // the last two are dropped without a count.
        for (std::size_t i = 0; i < inconsistent.size() && i < 3; ++i)
            first << QString::fromStdString(inconsistent[i]);
        text += QStringLiteral("・⚠矛盾: ") + first.join(QStringLiteral("; "));
    }
    return text + QStringLiteral(" (Ctrl+Z で戻せます)");
}

DimensionEditController::DimensionEditController(DocumentAccess& documents, SelectionAccess& selection,
                                                 StatusSink& status, DialogHost& dialogs)
    : documents_(documents), selection_(selection), status_(status), dialogs_(dialogs) {
    // Undo and redo of drawn axes go through the commands' service, so the
    // feature's generation stands behind it from the first window on.
    axis_grid::install_axis_grid_service();
}

void DimensionEditController::register_commands(CommandTable& table) {
    table.add_run(CommandId::edit_selected_dimension, [this] { edit_selected_dimension(); });
    table.add_run(CommandId::generate_axis_grid, [this] { generate_axis_grid(); });
}

void DimensionEditController::edit_selected_dimension() {
    selection_.prune_dead_selection();
    const DocumentContext* ctx = documents_.context();
    if (ctx && ctx->doc()) {
        const auto& selected = ctx->selected_entities;
        // The first dimension in the selection's own order wins. Other selected dimensions and
        // other kinds of entity are ignored, so a mixed selection still works.
        const auto it = std::find_if(selected.begin(), selected.end(), is_dimension_entity);
        if (it != selected.end()) {
            edit_dimension_entity(*it);
            return;
        }
    }
    dialogs_.ask(QMessageBox::Information, EDIT_TITLE,
                 QStringLiteral("変更する寸法 (DIMENSION) を先に選択してください。\n寸法をダブルクリックしても変更できます。"),
                 QMessageBox::Ok);
}

std::optional<double> DimensionEditController::ask_value(double initial) {
    ExprNumberDialog dialog(dialogs_.dialog_parent(), EDIT_TITLE,
                             QStringLiteral("新しい寸法値 (mm):\n・通り芯/構造壁は動かさず、仕上げ厚で吸収します\n"
                                            "・総合値の変更は端の区画または共用部 (廊下等) で吸収します"),
                             initial, 1.0, 10000000.0, 0);
    // Cancel gives no value at all, which the caller can tell apart from a number. The field runs
    // from 1 to 10000000, so zero and negative lengths cannot be entered.
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.field()->value();
}

void DimensionEditController::edit_dimension_entity(const dxf::EntityPtr& dimension) {
    dxf::Document* doc = documents_.document();
    if (!doc || !is_dimension_entity(dimension)) return;
    // An empty result means the lock check left nothing to edit. Checking here ends the edit
    // before a value is asked for.
    if (documents_.lock_exclude({dimension}).empty()) return;
    double current = 0.0;
    try {
        // A dimension without a readable value is not refused: it counts as 0 here and is raised
        // to 1 below, the lowest value the dialog accepts.
        current = dim_drive::dim_value(*dimension).value_or(0.0);
    } catch (const std::exception&) {
        log_caught("dimensions", "the value of a dimension could not be read; it starts from 1");
    }
    // This must come before std::max: a NaN compares false with everything, so std::max(NaN, 1.0)
    // would hand the NaN on to the dialog.
    if (!std::isfinite(current)) current = 0.0;
    const double initial = std::max(current, 1.0);
    // The dialog shows no decimals: an untouched OK gives back the value as
    // shown, which for 1234.5 is 0.5 away from the value itself.
    const double shown = std::round(initial);
    const std::optional<double> wanted = ask_value(shown);
    // The comparison is with the rounded value that was shown, not with the measured one. For
    // 1234.5 the dialog opens with 1235; an untouched OK returns 1235, the difference is 0 and
    // nothing happens, while typing 1234 gives 1 and goes on. Cancel ends here too.
    if (!wanted || !std::isfinite(*wanted) || std::abs(*wanted - shown) < 0.5) return;

    EditPlan plan;
    try {
        // A UserError carries a text meant for the user and is shown in a box. Any other exception
        // is logged and appears in the status bar for five seconds. Both return before a command
        // exists, so a failed plan leaves no undo step.
        plan = dim_drive::plan_dimension_edit(*doc, dimension, *wanted);
    } catch (const UserError& e) {
        dialogs_.ask(QMessageBox::Warning, EDIT_TITLE, QString::fromUtf8(e.what()), QMessageBox::Ok);
        return;
    } catch (const std::exception& e) {
        log_line("dimensions", std::string("a dimension edit could not be planned: ") + e.what());
        status_.show_status(QStringLiteral("寸法駆動の変更ができませんでした: ") + QString::fromUtf8(e.what()), 5000);
        return;
    }
    // A plan that moves no line and updates no dimension would make an undo step without effect,
    // so the user is told why instead.
    if (plan.line_moves.empty() && plan.dim_updates.empty()) {
        dialogs_.ask(QMessageBox::Information, EDIT_TITLE,
                     QStringLiteral("追従する図形がありません (寸法の測点が線の上に載っていません)。"),
                     QMessageBox::Ok);
        return;
    }
    // The figures for the status line are copied out now because the plan is moved into the
    // command below; its string and vector must not be relied on after that.
    const int axes = plan.n_axes_moved;
    const double shift = plan.max_shift;
    const std::string absorber = plan.absorber;
    const std::vector<std::string> inconsistent = plan.inconsistent;
    auto command = std::make_shared<DimensionDriveCommand>(doc, std::move(plan));
    // The summary appears only when the command ran. On failure the prefix passed here introduces
    // the message, and the method ends without claiming that axes moved.
    if (!documents_.run_tool_command(command, QStringLiteral("寸法駆動の変更ができませんでした: "))) return;
    status_.show_status(dimension_edit_summary(axes, shift, absorber, inconsistent), 8000);
}

} // namespace pelmio
