// The window's toolbars: the one-row bars with their actions, the grouped
// twins that mirror them, the icons put on both, the toggles of names and
// form, the toolbar display menu and the right-click menu of the toolbar area.
#include "app/toolbars/toolbars_controller.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolBar>

#include "app/docks/docks_controller.h"
#include "app/icons/icons.h"
#include "app/host/tool_switch.h"
#include "app/host/status_sink.h"
#include "app/command_table/command_table.h"
#include "app/command_table/command_labels.h"
#include "app/command_table/label_text.h"
#include "app/labels/tool_labels.h"
#include "app/support/status_bar.h"
#include "app/theme/theme_controller.h"
#include "app/toolbars/tool_group.h"
#include "app/underlay/underlay_controller.h"
#include "app/widgets/placed_widget_action.h"
#include "app/command_table/command_table.h"
#include "app/support/convert_features.h"
#include "core/base/settings.h"
#include "app/status/status_bar_controller.h"

namespace pelmio {

namespace {

// Name of the dynamic property that keeps an action's icon name. It has to outlive the text it was
// found from: apply_icons replaces that text in the same step, so a later run, such as one after a
// theme change, goes by the stored name.
const char* const ICON_NAME_PROPERTY = "pelmio_icon_name";
// Item keys of TOOLBAR_GROUPS come in three kinds: this prefix leads to tool_buttons_,
// WIDGET_PREFIX leads to widgets_, and a key with neither is looked up in named_ as it stands.
const QString MODE_PREFIX = QStringLiteral("mode:");
const QString WIDGET_PREFIX = QStringLiteral("widget:");

/// A one-row button of the tools bar: the tool it enters (its text and
/// tooltip are the tool's own labels), or the operation of a button that is
/// no tool with its text and tooltip (null: the operation's own), and the
/// icon of a text that starts with no symbol of its own.
struct ToolRow {
    // Null sends build to the operation's own text and tooltip; otherwise both this and the
    // tooltip are read as UTF-8.
    const char* text;
    // When set, build takes the tool branch and ignores the other fields of the row.
    std::optional<ToolMode> tool;
    const char* tooltip;
    CommandId command = CommandId::none;
    const char* icon = nullptr;
};

ToolRow tool_row(ToolMode mode) { return {nullptr, mode, nullptr}; }
ToolRow command_row(CommandId command, const char* icon = nullptr) {
    return {nullptr, std::nullopt, nullptr, command, icon};
}

/// Stores a toolbar switch and checks its View menu entry without running it again.
void store_toolbar_switch(const QString& key, bool on, QAction* entry) {
    // Needed because the switch can also be flipped by a command, in which case the menu entry has
    // not been clicked and would show the old state.
    set_setting(key, on);
    if (entry) {
        const QSignalBlocker block(entry);
        entry->setChecked(on);
    }
}

}  // namespace

// Only reads the settings and subscribes to the theme; no bar exists until build. The subscription
// captures this object, so it has to live as long as the theme may call back.
ToolbarsController::ToolbarsController(QMainWindow& window, const CommandTable& commands, ToolSwitch& tools,
                                       SceneAccess& scene, StatusSink& status, ThemeController& theme,
                                       LaterParts later)
    : window_(window), commands_(commands), tools_(tools), scene_(scene), status_(status), theme_(theme),
      later_(std::move(later)) {
    show_text_ = setting_bool(QStringLiteral("ui/toolbar_labels"), true);
    grouped_ = setting_bool(QStringLiteral("ui/toolbar_grouped"), true);
    const QString size = setting_value(QStringLiteral("ui/toolbar_size")).toString().trimmed();
    // The key is taken from the table, not from the setting: an unknown or blank stored value
    // becomes the automatic mode, and size_mode_ holds a key that the table knows.
    size_mode_ = toolbar_size_choice(size).key;
    theme_.follow([this] { follow_theme(); });
}

// A toggle called without a value flips the current state, and one called with a value sets it.
// Ortho hands the optional on unchanged, so toggle_ortho decides what a missing value means.
void ToolbarsController::register_commands(CommandTable& table) {
    using C = CommandId;
    table.add_toggle(C::toggle_toolbar_text, [this](std::optional<bool> on) { toggle_text(on.value_or(!show_text_)); });
    table.add_toggle(C::toggle_toolbar_grouped,
                     [this](std::optional<bool> on) { toggle_grouped(on.value_or(!grouped_)); });
    table.add_toggle(C::toggle_ortho, [this](std::optional<bool> on) { toggle_ortho(on); });
    table.add_choice(C::set_toolbar_size_mode, [this](const QString& key) { set_size_mode(key); });
}

// The window lines its bars up in the order of these calls, so the order in build is the order on
// screen. The title doubles as the object name, which Qt uses to tell bars apart when a window's
// state is saved, so each title should be unique.
QToolBar* ToolbarsController::make_toolbar(const QString& title) {
    auto* bar = new QToolBar(title, &window_);
    bar->setObjectName(title);
    bar->setMovable(false);
    window_.addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

// Makes the button of an operation and files it in named_ for the grouped twin. The handler is
// fetched from the command table once, here, so the operation must be registered before build
// runs; one registered later leaves the button disabled.
QAction* ToolbarsController::toolbar_plain(QToolBar* bar, const QString& text, const QString& tooltip,
                                          CommandId command) {
    auto* action = new QAction(text, &window_);
    action->setToolTip(tooltip);
    if (const std::function<void()> run = commands_.call(command)) {
        QObject::connect(action, &QAction::triggered, &window_, [run] { run(); });
    } else {
        // The button keeps its place until the feature behind it is built.
        action->setEnabled(false);
        action->setToolTip(not_built_reason(command));
        unbuilt_.push_back(command);
    }
    bar->addAction(action);
    // The key is taken from the text at creation, so apply_icons can change the text later without
    // breaking the lookup. Two buttons whose texts reduce to the same key would leave only the
    // later one findable.
    named_[without_symbol(text)] = action;
    return action;
}

// Makes the checkable button of a tool and files it by mode, not by text, which is why the grouped
// bars refer to it with a "mode:" key. A second button for the same mode would take over the
// entry, and sync_tool_buttons would no longer reach the first.
QAction* ToolbarsController::toolbar_tool(QToolBar* bar, const QString& text, const QString& tooltip, ToolMode mode) {
    auto* action = new QAction(text, &window_);
    action->setToolTip(tooltip);
    action->setCheckable(true);
    QObject::connect(action, &QAction::triggered, &window_, [this, mode] { tools_.set_tool(mode); });
    bar->addAction(action);
    tool_buttons_[mode] = action;
    return action;
}

// Works in a fixed order: the one-row bars are filled first, which also fills named_,
// tool_buttons_ and widgets_; then the pairs are listed; then each grouped twin is filled from
// those maps; last come theme, texts and visibility. A button added after the pairs loop would not
// appear in a grouped bar.
void ToolbarsController::build(const ConvertFeatures& features) {
    tool_buttons_.clear();
    named_.clear();
    widgets_.clear();
    unbuilt_.clear();

    QToolBar* main_bar = make_toolbar(QStringLiteral("メイン"));
    // If the panel is not placed, the null tb_accent_ keeps this bar out of singles_ and order_,
    // so it gets no menu entry, no tightening and no place in the measured rows.
    if (add_placed_widget(main_bar, build_accent_panel(features, main_bar))) {
        tb_accent_ = main_bar;
    } else {
        tb_accent_ = nullptr;
        main_bar->hide();
    }
    // The groups are owned by their twin toolbars; this list only points at them, in the order
    // they are made.
    tool_groups_.clear();
    user_hidden_.clear();

    // A button of an operation with its toolbar text and tooltip.
    const auto plain = [this](QToolBar* bar, CommandId command) {
        return toolbar_plain(bar, command_bar_text(command), command_bar_tip(command), command);
    };

    // The first bar: files, undo, delete, views, panels and the ortho switch.
    QToolBar* basic = make_toolbar(QStringLiteral("基本操作"));
    // Each twin is made right after its one-row bar, so both hold the same place in the area;
    // apply_layout shows at most one of them. It stays empty until the pairs loop fills it.
    QToolBar* basic_g = make_toolbar(QStringLiteral("基本操作 (グループ)"));
    plain(basic, CommandId::open_file);
    plain(basic, CommandId::save_file);
    plain(basic, CommandId::print_pdf);
    basic->addSeparator();
    act_undo_ = plain(basic, CommandId::undo);
    // Undo and redo start disabled and wait for set_undo_redo_enabled.
    act_undo_->setEnabled(false);
    act_redo_ = plain(basic, CommandId::redo);
    act_redo_->setEnabled(false);
    toolbar_plain(basic, QStringLiteral("✕ 削除"),
                  QStringLiteral("削除: 選択があれば消し、続けて図形を右クリック / クリックで連続削除 (削除モード)・Esc で終了"),
                  CommandId::delete_button);
    basic->addSeparator();
    plain(basic, CommandId::fit_all_view);
    plain(basic, CommandId::layer_properties);
    plain(basic, CommandId::block_browser);
    toolbar_plain(basic, QStringLiteral("📚 図形"),
                  QStringLiteral("図形ライブラリ (Ctrl+Shift+L) — 電気・給排水衛生・空調換気・建築の記号と登録図形を図面に置く"),
                  CommandId::toggle_symbol_panel);
    basic->addSeparator();
    act_ortho_ = new QAction(QStringLiteral("⊥ 直交 OFF"), &window_);
    act_ortho_->setToolTip(QStringLiteral("直交モード — 直線/移動を水平/垂直に拘束 (F8)"));
    act_ortho_->setCheckable(true);
    act_ortho_->setShortcut(QKeySequence(QStringLiteral("F8")));
    // The signal comes from a click or F8, not from setChecked, so code that sets the check to
    // match the state does not run the toggle again.
    QObject::connect(act_ortho_, &QAction::triggered, &window_, [this](bool checked) { toggle_ortho(checked); });
    basic->addAction(act_ortho_);
    // On the window too, so that F8 works whichever form of the bar is shown.
    window_.addAction(act_ortho_);
    // Filed by hand because this action does not go through toolbar_plain. The key leaves out the
    // symbol and the OFF of the button's text.
    named_[QStringLiteral("直交")] = act_ortho_;

    // The second bar: colours and line types, and the underlay when the build has it.
    QToolBar* pdfcolor = make_toolbar(QStringLiteral("PDF・色"));
    QToolBar* pdfcolor_g = make_toolbar(QStringLiteral("PDF・色 (グループ)"));
    tb_pdfcolor_ = pdfcolor;
    plain(pdfcolor, CommandId::edit_color);
    plain(pdfcolor, CommandId::edit_linetype);
    plain(pdfcolor, CommandId::edit_transparency);
    plain(pdfcolor, CommandId::batch_color);
    plain(pdfcolor, CommandId::quick_workflow);
    // Stays null without the underlay feature, and the null later keeps the pair out of pairs_.
    QToolBar* bg = nullptr;
    QToolBar* bg_g = nullptr;
    tb_bg_ = nullptr;
    if (features.underlay) {
        pdfcolor->addSeparator();
        QAction* clear = plain(pdfcolor, CommandId::clear_background);
        bg = make_toolbar(QStringLiteral("背景の濃さ"));
        tb_bg_ = bg;
        // The clear action goes along so that the underlay controller can work with it. The
        // returned widget is filed for the item key "widget:bg_opacity"; when no widget is filed,
        // fill_grouped_toolbar leaves that cell out.
        widgets_[QStringLiteral("bg_opacity")] = later_.underlay().build_bar(clear, bg, ToolGroup::SLIDER_W);
        bg_g = make_toolbar(QStringLiteral("背景の濃さ (グループ)"));
    } else {
        // The underlay controller is called in this case too, with nulls in place of the clear
        // action and the bar.
        later_.underlay().build_bar(nullptr, nullptr);
    }

    // The tool bar, on a row of its own below the first two.
    window_.addToolBarBreak(Qt::TopToolBarArea);
    QToolBar* tools = make_toolbar(QStringLiteral("ツール"));
    QToolBar* tools_g = make_toolbar(QStringLiteral("ツール (グループ)"));
    cad_role_label_ = new QLabel(QStringLiteral("CAD作図"), tools);
    cad_role_label_->setObjectName(QStringLiteral("cadRoleLabel"));
    add_placed_widget(tools, cad_role_label_);
    theme_.style_cad_role_label(cad_role_label_);
    tools->addSeparator();
    using T = ToolMode;
    // Each inner list is one section of the bar. The table is static and holds only modes, ids and
    // literals, so it carries no state of a particular window.
    static const std::vector<std::vector<ToolRow>> TOOL_ROWS = {
        {tool_row(T::SELECT), tool_row(T::STRETCH), tool_row(T::PARAMETRIC)},
        {tool_row(T::DIM_LINEAR), tool_row(T::DIM_ALIGNED), tool_row(T::DIM_RADIUS), tool_row(T::DIM_DIAMETER),
         tool_row(T::DIM_ANGULAR), tool_row(T::LEADER)},
        {tool_row(T::LINE),
         {"マルチ線", std::nullopt, "本数・間隔を指定して連続した平行線を描く (ML)", CommandId::double_line},
         tool_row(T::POLYLINE), tool_row(T::CIRCLE), tool_row(T::ARC), tool_row(T::RECTANGLE), tool_row(T::POLYGON),
         tool_row(T::ELLIPSE), tool_row(T::HATCH)},
        {tool_row(T::MOVE), tool_row(T::COPY), tool_row(T::MIRROR), tool_row(T::SCALE), tool_row(T::OFFSET),
         command_row(CommandId::quick_rotate_selection), tool_row(T::ROTATE)},
        {tool_row(T::TRIM), tool_row(T::CORNER), tool_row(T::FILLET), tool_row(T::CHAMFER), tool_row(T::CENTER_POINT),
         command_row(CommandId::start_centerline_tool), tool_row(T::ERASE)},
        {command_row(CommandId::start_text_tool, "text"), command_row(CommandId::start_mtext_tool, "mtext"),
         command_row(CommandId::translate_annotations)},
        {command_row(CommandId::dim_style_dialog)},
    };
    for (std::size_t section = 0; section < TOOL_ROWS.size(); ++section) {
        if (section > 0) tools->addSeparator();
        for (const ToolRow& row : TOOL_ROWS[section]) {
            if (row.tool) {
                toolbar_tool(tools, tool_bar_text(*row.tool), tool_bar_tip(*row.tool), *row.tool);
                continue;
            }
            // A row with its own text bypasses the operation's labels; its text is also what
            // named_ files it under, so changing it means changing the matching group item too.
            QAction* action = row.text ? toolbar_plain(tools, QString::fromUtf8(row.text),
                                                       QString::fromUtf8(row.tooltip), row.command)
                                       : plain(tools, row.command);
            // With the name set here, apply_icons skips its search by text and leaves the button's
            // text as it is.
            if (row.icon) action->setProperty(ICON_NAME_PROPERTY, QString::fromLatin1(row.icon));
        }
    }
    if (auto it = tool_buttons_.find(ToolMode::SELECT); it != tool_buttons_.end()) it->second->setChecked(true);
    // The status bar's toggle is the other way to the same switch.
    QObject::connect(later_.status_bar().stat_ortho(), &QPushButton::clicked, &window_,
                     [this](bool checked) { toggle_ortho(checked); });

    // pairs_ holds bars with two forms, singles_ those with one, and order_ the keys of both in
    // menu order. The same keys are used by user_hidden_, TOOLBAR_ROWS and TOOLBAR_GROUPS, so a
    // key renamed here alone would drop its bar from the measured rows or leave its twin empty.
    pairs_.clear();
    singles_.clear();
    order_.clear();
    if (tb_accent_) {
        singles_[QStringLiteral("変換・PDF")] = tb_accent_;
        order_ << QStringLiteral("変換・PDF");
    }
    pairs_.emplace_back(QStringLiteral("基本操作"), std::make_pair(basic, basic_g));
    pairs_.emplace_back(QStringLiteral("PDF・色"), std::make_pair(pdfcolor, pdfcolor_g));
    if (bg) pairs_.emplace_back(QStringLiteral("背景の濃さ"), std::make_pair(bg, bg_g));
    pairs_.emplace_back(QStringLiteral("ツール"), std::make_pair(tools, tools_g));
    for (const auto& [key, pair] : pairs_) {
        order_ << key;
        // The bar's sheet before its groups: set after, it would restyle them.
        pair.second->setStyleSheet(GROUPED_TOOLBAR_STYLE);
        fill_grouped_toolbar(key, pair.second);
    }

    // Both calls queue a size check with no delay. They restart the same single-shot timer, so the
    // bars are measured once, after control returns to the event loop.
    sync_tool_groups();
    apply_layout();

    // Keys that stand in no menu or toolbar.
    for (const CommandId command : {CommandId::batch_color, CommandId::quick_workflow, CommandId::edit_transparency}) {
        const std::function<void()> run = commands_.call(command);
        // An operation without a handler gets no action, so its key stays free.
        if (!run) continue;
        auto* action = new QAction(&window_);
        action->setShortcut(QKeySequence(command_key(command)));
        QObject::connect(action, &QAction::triggered, &window_, [run] { run(); });
        window_.addAction(action);
    }
}

// Resolves a group item to the one-row bar's own action, which the grouped button then shares. An
// unknown tool name, a tool without a button and an unknown text all give null, and the caller
// leaves the cell out.
QAction* ToolbarsController::toolbar_action(const QString& item_key) const {
    if (item_key.startsWith(MODE_PREFIX)) {
        const std::optional<ToolMode> mode = tool_from_name(item_key.mid(MODE_PREFIX.size()).toStdString());
        if (!mode) return nullptr;
        const auto it = tool_buttons_.find(*mode);
        return it == tool_buttons_.end() ? nullptr : it->second;
    }
    const auto it = named_.find(item_key);
    return it == named_.end() ? nullptr : it->second;
}

// Fills one twin from its entry in TOOLBAR_GROUPS; without an entry the twin stays empty. Items
// that resolve to nothing are dropped before the columns are cut, so the remaining cells close up
// and leave no gap.
void ToolbarsController::fill_grouped_toolbar(const QString& key, QToolBar* twin) {
    const auto groups = std::find_if(TOOLBAR_GROUPS.begin(), TOOLBAR_GROUPS.end(),
                                     [&key](const auto& entry) { return entry.first == key; });
    if (groups == TOOLBAR_GROUPS.end()) return;
    bool first = true;
    for (const ToolbarGroupSpec& group : groups->second) {
        std::vector<ToolGroup::Cell> cells;
        for (const ToolbarItem& item : group.items) {
            if (item.key.startsWith(WIDGET_PREFIX)) {
                const auto it = widgets_.find(item.key.mid(WIDGET_PREFIX.size()));
                if (it != widgets_.end() && it->second) cells.emplace_back(it->second);
            } else if (QAction* action = toolbar_action(item.key)) {
                // The item's label travels with the action, so the grouped button can be worded
                // differently from the one-row button.
                cells.emplace_back(std::make_pair(action, item.label));
            }
        }
        // Skipped before the separator is added, so an empty group leaves no stray line.
        if (cells.empty()) continue;
        std::vector<std::vector<ToolGroup::Cell>> columns;
        // Cells fill a column from top to bottom before the next one starts. With ROWS at 2, five
        // cells give columns of 2, 2 and 1: the last step starts at 4 and its end is cut from 6 to
        // 5.
        for (std::size_t i = 0; i < cells.size(); i += ToolGroup::ROWS)
            columns.emplace_back(cells.begin() + i,
                                 cells.begin() + std::min(cells.size(), i + ToolGroup::ROWS));
        if (!first) twin->addSeparator();
        first = false;
        // Made in the toolbar it stays in: a move restyles every button of
        // the group under the window's sheet.
        auto* widget = new ToolGroup(group.caption, columns, group.color, twin);
        add_placed_widget(twin, widget);
        tool_groups_.push_back(widget);
    }
}

// Derives the visibility of every bar from grouped_ and user_hidden_, so callers change that state
// first and then call this. A hidden key covers both forms of a pair and stays hidden when the
// form changes. Before build there are no pairs and nothing happens.
void ToolbarsController::apply_layout() {
    if (pairs_.empty()) return;
    const bool grouped = is_grouped();
    for (const auto& [key, pair] : pairs_) {
        const bool shown = !user_hidden_.contains(key);
        pair.first->setVisible(shown && !grouped);
        pair.second->setVisible(shown && grouped);
    }
    // Bars with a single form are shown in both layouts.
    for (const auto& [key, bar] : singles_) bar->setVisible(!user_hidden_.contains(key));
    // Showing or hiding a bar changes the rows that the automatic size measures.
    queue_autosize(0);
}

// Brings the groups in line with the theme and the names switch. Both can change a group's width,
// hence the size check at the end.
void ToolbarsController::sync_tool_groups() {
    for (ToolGroup* group : tool_groups_) {
        group->set_theme(theme_.current_theme().isEmpty() ? QStringLiteral("dark")
                                                                   : theme_.current_theme());
        group->set_show_text(show_text_);
    }
    tighten_toolbars();
    queue_autosize(0);
}

// Covers only the grouped twins and the accent bar; the one-row bars keep the margins of the
// style. ToolbarMetrics::row_height counts 4 pixels for top and bottom together, so the vertical
// margins set here have to add up to that for need_h to be right.
void ToolbarsController::tighten_toolbars() {
    std::vector<QToolBar*> bars;
    for (const auto& [key, pair] : pairs_) bars.push_back(pair.second);
    if (tb_accent_) bars.push_back(tb_accent_);
    for (QToolBar* bar : bars) {
        if (!bar->layout()) continue;
        bar->layout()->setContentsMargins(GROUPED_TOOLBAR_MARGINS[0], GROUPED_TOOLBAR_MARGINS[1],
                                          GROUPED_TOOLBAR_MARGINS[2], GROUPED_TOOLBAR_MARGINS[3]);
        bar->layout()->setSpacing(GROUPED_TOOLBAR_SPACING);
    }
}

// Puts icons, button style and icon size on the window's own bars, then refreshes groups and
// layout. It can run any number of times: names are searched only for actions that have none yet,
// while the icons are made anew on each run because the neutral colour depends on the theme.
void ToolbarsController::apply_icons() {
    const QString neutral =
        theme_.current_theme() == QStringLiteral("light") ? QStringLiteral("#1f2430") : ICON_NEUTRAL;
    // Icons are slightly larger when they stand without a name.
    const int side = show_text_ ? 20 : 22;
    for (QToolBar* bar : window_.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        bar->setToolButtonStyle(show_text_ ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        bar->setIconSize(QSize(side, side));
        for (QAction* action : bar->actions()) {
            QString name = action->property(ICON_NAME_PROPERTY).toString();
            // Actions without text, such as separators, are passed over, as there is nothing to
            // search by.
            if (name.isEmpty() && !action->text().isEmpty()) {
                const IconForText found = icon_for_text(action->text());
                if (!found.icon.isEmpty()) {
                    name = found.icon;
                    action->setProperty(ICON_NAME_PROPERTY, name);
                    // The text is changed only when an icon was found; otherwise the button keeps
                    // the symbol it was written with.
                    action->setText(found.text);
                }
            }
            if (!name.isEmpty()) action->setIcon(make_icon(name, neutral));
        }
    }
    sync_tool_groups();
    apply_layout();
}

// Called by the theme controller on a change. The icons are rebuilt through apply_icons, which
// also hands the new theme to the groups; the accent panel and the role label have styles of their
// own and are done separately.
void ToolbarsController::follow_theme() {
    apply_icons();
    theme_.style_accent_panel(accent_panel_, accent_pt_, accent_buttons_);
    theme_.style_cad_role_label(cad_role_label_);
}

void ToolbarsController::sync_tool_buttons(ToolMode mode) {
    // Several modes may share a button, so the mode is first mapped to the one whose button stands
    // for it. If that one has no button, all of them end up unchecked.
    const ToolMode pressed = button_tool(mode);
    // Unblocked: the grouped buttons follow their action's change signal, and
    // setting a check does not trigger the action, so no tool is entered.
    for (const auto& [button_mode, action] : tool_buttons_)
        if (action) action->setChecked(button_mode == pressed);
}

// The grouped buttons share these actions, so both forms of the bar follow.
void ToolbarsController::set_undo_redo_enabled(bool undo, bool redo) {
    if (act_undo_) act_undo_->setEnabled(undo);
    if (act_redo_) act_redo_->setEnabled(redo);
}

// The flag is set before the layout, which reads it. The size check queued there also settles the
// scale: target_scale gives 1.0 for the one-row form and a measured or fixed scale for the grouped
// one.
void ToolbarsController::toggle_grouped(bool checked) {
    grouped_ = checked;
    store_toolbar_switch(QStringLiteral("ui/toolbar_grouped"), checked, menu_entries_.grouped);
    apply_layout();
    status_.show_status(checked ? QStringLiteral("ツールバー: グループごとに整理 (見出しつき・2 段)")
                                        : QStringLiteral("ツールバー: 1 段に並べる (入りきらない分は » の中)"),
                                3000);
}

void ToolbarsController::toggle_text(bool checked) {
    show_text_ = checked;
    store_toolbar_switch(QStringLiteral("ui/toolbar_labels"), checked, menu_entries_.show_text);
    // This goes through apply_icons because the switch affects button style, icon size and the
    // groups' texts at once. Widths measured with names are not reused without them, as show_text_
    // is part of need_key.
    apply_icons();
    status_.show_status(
        checked ? QStringLiteral("ツールバー: アイコン+名前") : QStringLiteral("ツールバー: アイコンのみ"), 2000);
}

// The key names a pair or a single bar, not one form of it.
void ToolbarsController::set_shown(const QString& key, bool shown) {
    if (shown) user_hidden_.remove(key);
    else user_hidden_.insert(key);
    apply_layout();
}

// Rebuilds the entries from order_, so it has to run after build to list the current bars.
void ToolbarsController::populate_menu() {
    if (!menu_entries_.display_menu) return;
    menu_entries_.display_menu->clear();
    // Clearing the menu deletes the entries it owns, so the pointers kept for popup_menu must be
    // dropped with them.
    menu_actions_.clear();
    for (const QString& key : order_) {
        QAction* entry = menu_entries_.display_menu->addAction(key + QStringLiteral(" ツールバー"));
        entry->setCheckable(true);
        // Checked before the signal is connected, so filling the menu does not call set_shown.
        entry->setChecked(!user_hidden_.contains(key));
        QObject::connect(entry, &QAction::toggled, &window_, [this, key](bool on) { set_shown(key, on); });
        menu_actions_.emplace_back(key, entry);
    }
}

// Builds a new menu on each call, with the window as parent. It borrows the entries of the display
// menu instead of copying them, so checks agree in both places and deleting this menu leaves the
// entries alive. The toolbar entries come from menu_actions_, so populate_menu must have run
// first.
QMenu* ToolbarsController::popup_menu() {
    // One entry per pair: hiding one form alone would bring a pair out of step.
    auto* menu = new QMenu(&window_);
    for (const auto& [key, entry] : menu_actions_) menu->addAction(entry);
    menu->addSeparator();
    if (menu_entries_.grouped) menu->addAction(menu_entries_.grouped);
    if (menu_entries_.show_text) menu->addAction(menu_entries_.show_text);
    if (menu_entries_.size_menu) menu->addMenu(menu_entries_.size_menu);
    // The panel actions: the toolkit disables a dock's own toggle when the dock has no close button.
    const std::vector<std::pair<QDockWidget*, QString>> panels = later_.docks().docks();
    // Without panels no separator is added, so the menu does not end in a bare line.
    if (!panels.empty()) {
        menu->addSeparator();
        for (const auto& [dock, label] : panels) menu->addAction(later_.docks().panel_action(dock, label));
    }
    return menu;
}

}  // namespace pelmio
