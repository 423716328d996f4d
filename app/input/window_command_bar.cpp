// The command bar of the main window: its dock, the run of one entry (an
// alias of a tool or an action, else numeric input), the result label that
// tells how the entry ended, and the few actions the bar itself provides.
#include <QCompleter>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>

#include "app/input/command_line_edit.h"
#include "app/main_window.h"
#include "app/number_fields.h"
#include "app/views/named_views_controller.h"
#include "app/status_bar.h"
#include "app/command_table/command_table.h"
#include "core/base/log.h"
#include "modules/expr_input/expr_input.h"

namespace pelmio {
namespace {

const QString DONE_MARK = QStringLiteral("✓ ");
const QString FAILED_MARK = QStringLiteral("✗ ");
const QString UNKNOWN_MARK = QStringLiteral("? ");
const QString MUTED = QStringLiteral("color: #9a9da5;");

// Gives "910, 0" for coordinates, "910<45" for length and angle, and the first value alone for any
// other kind. An unset value becomes an empty string.
QString point_result_text(const expr_input::PointInput& input) {
    const auto text = [](const std::optional<double>& v) {
        return v ? QString::fromStdString(expr_input::format_number(*v)) : QString();
    };
    if (input.kind == "xy") return text(input.a) + QStringLiteral(", ") + text(input.b);
    if (input.kind == "polar") return text(input.a) + QLatin1Char('<') + text(input.b);
    return text(input.a);
}

// The most specific wording wins: the number reader's text, then an ExprError's message, then
// what(). A fixed sentence stands in when all are empty.
QString reason_of(const std::exception& error) {
    QString why = _num_error_text(error);
    if (!why.isEmpty()) return why;
    // Cast as a pointer, so another kind of exception gives null here instead of throwing
    // std::bad_cast.
    if (const auto* expr = dynamic_cast<const expr_input::ExprError*>(&error))
        why = QString::fromStdString(expr->message());
    else
        why = QString::fromUtf8(error.what());
    return why.isEmpty() ? QStringLiteral("数値が不正か大きすぎます") : why;
}

} // namespace

void MainWindow::_build_command_bar() {
    // Must come before the first entry is run, as _execute_command finds aliases only in this map.
    _cmd_map = make_alias_map();
    auto* bar = new QWidget(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 3, 8, 3);
    auto* prompt = new QLabel(QStringLiteral("⌨ コマンド:"), bar);
    prompt->setStyleSheet(MUTED);
    _cmd_edit = new CommandLineEdit([this](const QString& text) { _execute_command(text); }, bar);
    _cmd_result = new QLabel(bar);
    _cmd_result->setStyleSheet(MUTED);
    _cmd_result->setMinimumWidth(170);
    layout->addWidget(prompt);
    // The stretch of 1 gives the field the spare width, while the result label keeps at least its
    // 170 pixels.
    layout->addWidget(_cmd_edit, 1);
    layout->addWidget(_cmd_result);

    auto* completer = new QCompleter(alias_keys(), _cmd_edit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    _cmd_edit->setCompleter(completer);

    _cmd_dock = new QDockWidget(QStringLiteral("コマンド"), this);
    // The name by which QMainWindow's saved state finds the dock again; it has to stay the same
    // between sessions.
    _cmd_dock->setObjectName(QStringLiteral("CommandDock"));
    // No closable feature is set, so the title bar offers no way to close the command bar.
    _cmd_dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // The bar was made as a child of the window; from here on the dock is its parent and owner.
    _cmd_dock->setWidget(bar);
    addDockWidget(Qt::BottomDockWidgetArea, _cmd_dock);
}

// Tries the alias map, then numeric input, then reports the entry as unknown. The key is trimmed
// and in upper case, so the map's keys must be in upper case to be found.
void MainWindow::_execute_command(const QString& text) {
    const QString key = text.trimmed().toUpper();
    if (const auto it = _cmd_map.find(key); it != _cmd_map.end()) {
        const AliasTarget& target = it->second;
        try {
            if (target.tool) {
                // A refused entry (locked layer, no model space, no drawing)
                // leaves its own message in the status bar.
                const ToolEntry entry = _activate_tool_outcome(*target.tool);
                // Only Refused gets the failed mark; a tool that throws gets it in the handler
                // below.
                _cmd_result->setText((entry == ToolEntry::Refused ? FAILED_MARK : DONE_MARK) + key);
                return;
            }
            const std::function<void()> action = _commands.call(target.command);
            // Calling an empty std::function would throw, so a command with nothing to run is
            // caught here and explained in the status bar.
            if (!action) {
                _cmd_result->setText(FAILED_MARK + key);
                const QString why = not_built_reason(target.command);
                status->showMessage(
                    QStringLiteral("%1: %2").arg(key, why.isEmpty() ? QStringLiteral("この機能はまだ使えません") : why),
                    4000);
                return;
            }
            // An exception from the action skips the done mark and is logged and shown by the
            // handler, so it does not leave the command bar.
            action();
            _cmd_result->setText(DONE_MARK + key);
        } catch (const std::exception& e) {
            log_line("command", "the entry " + key.toStdString() + " failed: " + e.what());
            _cmd_result->setText(FAILED_MARK + key);
            status->showMessage(QStringLiteral("コマンド実行エラー %1: %2").arg(key, QString::fromUtf8(e.what())), 4000);
        }
        return;
    }
    // The text goes in unchanged, since the upper-case key serves only the alias lookup.
    if (_command_bar_number(text)) return;
    _cmd_result->setText(UNKNOWN_MARK + text.trimmed());
    status->showMessage(QStringLiteral("不明なコマンド: %1 (例 L=線 O=オフセット Z=全体 U=戻す)").arg(text.trimmed()),
                        3000);
}

// Returns false only when the text does not look like a point input. Unreadable numbers and
// misplaced coordinates also return true, having set their own mark and message.
bool MainWindow::_command_bar_number(const QString& text) {
    const std::string typed = text.toStdString();
    if (!expr_input::looks_like_point_input(typed)) return false;
    const QString shown = text.trimmed();
    expr_input::PointInput input;
    try {
        input = expr_input::parse_point_input(typed, DYN_INPUT_MAX,
                                              [](const std::string& part) { return _finite_num(QString::fromStdString(part)); });
    } catch (const std::exception& e) {
        _cmd_result->setText(FAILED_MARK + shown);
        status->showMessage(QStringLiteral("数値入力: %1 (例: 1820/2 / @910*2,0 / 1820/2<45)").arg(reason_of(e)), 6000);
        return true;
    }
    const QString result = point_result_text(input);
    // Three things must hold for the text to become a point: no grip awaits a number, the tool has
    // a point to measure from, and the mode is not SELECT.
    const bool drawing = !_grip_numeric_pending && !_tool_points().empty() && tool_mode != ToolMode::SELECT;
    if (drawing) {
        // Passes the raw text, because _dyn_commit does its own reading; the parsed value here
        // serves only the result label.
        _dyn_commit(text);
        _cmd_result->setText(DONE_MARK + result);
        return true;
    }
    // Only a length without "@" is treated as a sum to work out: "910*3+455" shows "= 3185".
    if (input.kind == "length" && !input.had_at) {
        _cmd_result->setText(QStringLiteral("= ") + result);
        status->showMessage(QStringLiteral("計算: %1 = %2").arg(shown, result), 6000);
        return true;
    }
    // Reached by coordinates, polar input and "@" lengths typed while no point can be taken; the
    // hint says to place the first point.
    _cmd_result->setText(UNKNOWN_MARK + shown);
    status->showMessage(QStringLiteral("数値入力: 座標 (幅,高さ / 長さ<角度) は、作図の 1 点目を置いた後に打てます "
                                       "(ツールを選び、1 点目をクリックしてから)"),
                        6000);
    return true;
}

void MainWindow::_fit_all_view() {
    // Pushed before the fit, since the view worth keeping is the one fit_all is about to replace.
    named_views().push_view_history();
    viewport->fit_all();
}

} // namespace pelmio
