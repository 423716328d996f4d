// The command bar: its dock, the run of one entry (an alias of a tool or an
// action, else numeric input) and the result label that tells how the entry
// ended.
#include "app/input/command_bar_controller.h"

#include <QCompleter>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>

#include "app/input/command_line_edit.h"
#include "app/input/dynamic_input_controller.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/support/number_fields.h"
#include "app/support/status_bar.h"
#include "app/command_table/command_table.h"
#include "core/base/log.h"
#include "modules/draw/expr_input/expr_input.h"

namespace pelmio {
namespace {

const QString DONE_MARK = QStringLiteral("✓ ");
const QString FAILED_MARK = QStringLiteral("✗ ");
const QString UNKNOWN_MARK = QStringLiteral("? ");
const QString MUTED = QStringLiteral("color: #9a9da5;");

// A value the parser left unset prints as nothing, so a polar input without a length shows as
// "<45" and one with both as "910<45".
QString point_result_text(const expr_input::PointInput& input) {
    const auto text = [](const std::optional<double>& v) {
        return v ? QString::fromStdString(expr_input::format_number(*v)) : QString();
    };
    if (input.kind == "xy") return text(input.a) + QStringLiteral(", ") + text(input.b);
    if (input.kind == "polar") return text(input.a) + QLatin1Char('<') + text(input.b);
    return text(input.a);
}

// Tries the number reader's own wording first, then the message of an ExprError, then what(). The
// fixed sentence at the end keeps the status text from ending in an empty reason.
QString reason_of(const std::exception& error) {
    QString why = num_error_text(error);
    if (!why.isEmpty()) return why;
    if (const auto* expr = dynamic_cast<const expr_input::ExprError*>(&error))
        why = QString::fromStdString(expr->message());
    else
        why = QString::fromUtf8(error.what());
    return why.isEmpty() ? QStringLiteral("数値が不正か大きすぎます") : why;
}

} // namespace

CommandBarController::CommandBarController(QMainWindow& frame, ToolSwitch& tools, const CommandTable& commands,
                                         DynamicInputController& dyn_input, StatusSink& status)
    : frame_(frame), tools_(tools), commands_(commands), dyn_input_(dyn_input), status_(status) {}

void CommandBarController::build_command_bar() {
    // Filled before the field exists, since an entry run against an empty map would find no alias.
    cmd_map_ = make_alias_map();
    // The bar is made in the dock it stays in: moved there, it would be
    // styled again, with all its children, under the window's sheet.
    dock_ = new QDockWidget(QStringLiteral("コマンド"), &frame_);
    // Qt saves and restores a dock's place by its object name, so changing this string loses the
    // place kept in an earlier saved window state.
    dock_->setObjectName(QStringLiteral("CommandDock"));
    // DockWidgetClosable is left out, so the dock has no close button and can only be moved or
    // floated.
    dock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto* bar = new QWidget(dock_);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 3, 8, 3);
    auto* prompt = new QLabel(QStringLiteral("⌨ コマンド:"), bar);
    prompt->setStyleSheet(MUTED);
    // The field keeps a callback that holds this controller, so the controller must be alive
    // whenever an entry is run.
    edit_ = new CommandLineEdit([this](const QString& text) { execute_command(text); }, bar);
    result_ = new QLabel(bar);
    result_->setStyleSheet(MUTED);
    result_->setMinimumWidth(170);
    layout->addWidget(prompt);
    layout->addWidget(edit_, 1);
    layout->addWidget(result_);

    auto* completer = new QCompleter(alias_keys(), edit_);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    edit_->setCompleter(completer);

    dock_->setWidget(bar);
    frame_.addDockWidget(Qt::BottomDockWidgetArea, dock_);
}

// Aliases are looked up trimmed and in upper case, so " l " finds "L" and a key with a small
// letter in the map would never match. They come before numeric input: text that is both runs as
// the alias.
void CommandBarController::execute_command(const QString& text) {
    const QString key = text.trimmed().toUpper();
    if (const auto it = cmd_map_.find(key); it != cmd_map_.end()) {
        const AliasTarget& target = it->second;
        try {
            if (target.tool) {
                // A refused entry (locked layer, no model space, no drawing)
                // leaves its own message in the status bar.
                const ToolEntry entry = tools_.activate_tool_outcome(*target.tool);
                // Any outcome other than Refused counts as done.
                result_->setText((entry == ToolEntry::Refused ? FAILED_MARK : DONE_MARK) + key);
                return;
            }
            // An empty function means the table has nothing to run for this command. That is told
            // as a reason in the status bar, with a general sentence when the table gives none.
            const std::function<void()> action = commands_.call(target.command);
            if (!action) {
                result_->setText(FAILED_MARK + key);
                const QString why = not_built_reason(target.command);
                status_.show_status(
                    QStringLiteral("%1: %2").arg(key, why.isEmpty() ? QStringLiteral("この機能はまだ使えません") : why),
                    4000);
                return;
            }
            // The done mark is set after the action returns, so an action that throws ends with
            // the failed mark from the handler below.
            action();
            result_->setText(DONE_MARK + key);
        } catch (const std::exception& e) {
            log_line("command", "the entry " + key.toStdString() + " failed: " + e.what());
            result_->setText(FAILED_MARK + key);
            status_.show_status(QStringLiteral("コマンド実行エラー %1: %2").arg(key, QString::fromUtf8(e.what())), 4000);
        }
        return;
    }
    // Gets the text as typed, not the upper-case key.
    if (command_bar_number(text)) return;
    result_->setText(UNKNOWN_MARK + text.trimmed());
    status_.show_status(QStringLiteral("不明なコマンド: %1 (例 L=線 O=オフセット Z=全体 U=戻す)").arg(text.trimmed()),
                        3000);
}

// True means the entry was dealt with here, even when it could not be read; false lets the caller
// report an unknown command.
bool CommandBarController::command_bar_number(const QString& text) {
    const std::string typed = text.toStdString();
    if (!expr_input::looks_like_point_input(typed)) return false;
    const QString shown = text.trimmed();
    expr_input::PointInput input;
    try {
        // The parser splits the text and hands the parts to finite_num, with DYN_INPUT_MAX as its
        // limit. Whatever either throws ends in the handler below.
        input = expr_input::parse_point_input(typed, DYN_INPUT_MAX,
                                              [](const std::string& part) { return finite_num(QString::fromStdString(part)); });
    } catch (const std::exception& e) {  // boundary: the unreadable input is the bar's mark and the status text
        result_->setText(FAILED_MARK + shown);
        status_.show_status(QStringLiteral("数値入力: %1 (例: 1820/2 / @910*2,0 / 1820/2<45)").arg(reason_of(e)), 6000);
        return true;
    }
    const QString value = point_result_text(input);
    // A point can be taken only when a drawing tool already has one to measure from. A pending
    // grip rules this out, because dyn_commit would give the text to the grip instead.
    const bool drawing = !dyn_input_.grip_numeric_pending() && !tools_.tool_points().empty() && tools_.tool_mode() != ToolMode::SELECT;
    if (drawing) {
        // The typed text is passed on, not the parsed value: dyn_commit strips the "@" and
        // evaluates the expressions itself.
        dyn_input_.dyn_commit(text);
        result_->setText(DONE_MARK + value);
        return true;
    }
    // A bare length outside drawing is a calculation: "1820/2" shows "= 910". With an "@" it is
    // meant as a point, so it gets the hint below, as coordinates do.
    if (input.kind == "length" && !input.had_at) {
        result_->setText(QStringLiteral("= ") + value);
        status_.show_status(QStringLiteral("計算: %1 = %2").arg(shown, value), 6000);
        return true;
    }
    result_->setText(UNKNOWN_MARK + shown);
    status_.show_status(QStringLiteral("数値入力: 座標 (幅,高さ / 長さ<角度) は、作図の 1 点目を置いた後に打てます "
                                       "(ツールを選び、1 点目をクリックしてから)"),
                        6000);
    return true;
}

} // namespace pelmio
