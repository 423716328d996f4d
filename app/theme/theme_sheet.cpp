/*
 * Builds the text of a theme's Qt style sheet from one shared list of rules and a table of
 * colours. build_theme_sheet swaps the @roles in the rules for values from the table, so both
 * themes share selectors and sizes and differ only in those values. The %place% marks pass through
 * untouched, and fill_image_place then puts in a file path or cuts the declaration out. Roles have
 * to be resolved first, since an @ in a file path would be read as a role. Tables and rules are
 * function-local statics, built on first use and handed out by reference.
 */
#include "app/theme/theme_sheet.h"

#include <stdexcept>

namespace pelmio {

// The first entry of a name counts. An empty result can mean a missing role or one set to "" on
// purpose, such as default_border in the dark theme, so build_theme_sheet does its own search to
// tell the two apart.
QString ThemeColours::role(const QString& name) const {
    for (const auto& [key, value] : roles)
        if (key == name) return value;
    return {};
}

// A role used in theme_rules needs an entry here and in the light table, even if its value is
// empty: a missing entry makes build_theme_sheet throw, while "" leaves the place blank.
const ThemeColours& dark_theme_colours() {
    // Values go in as plain text and must fit the place where the rules use them. button_border
    // stands after "border:", so it holds just "none"; dock_close stands where a whole declaration
    // would, so it brings property, value and semicolon.
    static const ThemeColours colours{
        QStringLiteral("dark"),
        {
            {"bg", "#1e1f22"},           {"text", "#e6e6e9"},          {"muted", "#9a9da5"},
            {"panel", "#26272b"},        {"line", "#34353a"},          {"frame", "#2f3136"},
            {"hover", "#2f3136"},        {"pressed", "#393b42"},       {"accent", "#3b82f6"},
            {"accent_hover", "#5b9bf8"}, {"tip_bg", "#2f3136"},        {"ext_bg", "#2f3136"},
            {"dock_title", "#26272b"},   {"button", "#2f3136"},        {"button_border", "none"},
            {"button_hover", "#393b42"}, {"button_pressed", "#44464d"}, {"disabled_bg", "#26272b"},
            {"disabled_text", "#5f626a"}, {"combo_sep", "#34353a"},    {"spin_bg", "#2f3136"},
            {"spin_disabled_bg", "#26272b"}, {"handle", "#e6e6e9"},    {"handle_hover", "#ffffff"},
            {"progress_bg", "#26272b"},  {"scroll", "#3a3c42"},        {"scroll_hover", "#4a4d55"},
            {"indicator", "#6b6e76"},    {"indicator_hover", "#9a9da5"},
            {"group_note", "#a9acb4"},   {"guide_text", "#c4c7cd"},
            {"welcome_guide", "#c4c7cd"}, {"welcome_quiet", "#9a9da5"}, {"welcome_sep", "#34353a"},
            {"welcome_key", "#5b9bf8"},
            // The declarations only one theme has.
            {"dock_close", "titlebar-close-icon: none;"},
            {"default_border", ""},
            {"handle_border", ""},
        }};
    return colours;
}

// Has the same role names as the dark table. Lookup goes by name, so the order of entries does not
// affect the sheet.
const ThemeColours& light_theme_colours() {
    // Here button_border gives ordinary buttons a line, "1px solid #e2e4e9". Default buttons match
    // that QPushButton rule too, so default_border adds "border: none;" to take the line off
    // again. handle_border outlines the slider handle, which is white like the panels.
    static const ThemeColours colours{
        QStringLiteral("light"),
        {
            {"bg", "#f7f8fa"},           {"text", "#1f2430"},          {"muted", "#6b7280"},
            {"panel", "#ffffff"},        {"line", "#e2e4e9"},          {"frame", "#e2e4e9"},
            {"hover", "#eef0f4"},        {"pressed", "#e2e4e9"},       {"accent", "#2d7ff9"},
            {"accent_hover", "#4f93fb"}, {"tip_bg", "#ffffff"},        {"ext_bg", "#e2e4e9"},
            {"dock_title", "#eef0f4"},   {"button", "#ffffff"},        {"button_border", "1px solid #e2e4e9"},
            {"button_hover", "#eef0f4"}, {"button_pressed", "#e2e4e9"}, {"disabled_bg", "#f0f1f3"},
            {"disabled_text", "#b0b4bd"}, {"combo_sep", "#d0d4dc"},    {"spin_bg", "#f0f1f3"},
            {"spin_disabled_bg", "#f0f1f3"}, {"handle", "#ffffff"},    {"handle_hover", "#f0f1f3"},
            {"progress_bg", "#eef0f4"},  {"scroll", "#cdd0d7"},        {"scroll_hover", "#b0b4bd"},
            {"indicator", "#b0b4bd"},    {"indicator_hover", "#6b7280"},
            {"group_note", "#5b6170"},   {"guide_text", "#4a4f5a"},
            {"welcome_guide", "#374151"}, {"welcome_quiet", "#5b616d"}, {"welcome_sep", "#d9dce3"},
            {"welcome_key", "#2d7ff9"},
            {"dock_close", ""},
            {"default_border", "border: none;"},
            {"handle_border", "border: 1px solid #c5c8cf;"},
        }};
    return colours;
}

// A theme name other than "light", an empty one included, gets the dark colours. The values are
// not linked to the role tables: spin_disabled repeats disabled_text in both themes, so a change
// to one has to be made in the other to keep them equal.
const GlyphColours& glyph_colours(const QString& theme) {
    static const GlyphColours dark{QStringLiteral("#b8bcc6"), QStringLiteral("#e6e6e9"), QStringLiteral("#5f626a")};
    static const GlyphColours light{QStringLiteral("#4b5563"), QStringLiteral("#333333"), QStringLiteral("#b0b4bd")};
    return theme == QLatin1String("light") ? light : dark;
}

// Order is part of the meaning: between Qt style rules of equal specificity the later one wins.
// `QPushButton:disabled` follows `QPushButton:default`, so a disabled default button takes the
// disabled colours. `QToolButton:checked` follows `:hover` and `:pressed`, so a checked button
// keeps an accent background in those states.
const QStringList& theme_rules() {
    // A comma ends a rule; literals without one between them join into a single rule, so a
    // forgotten comma merges two. A role name must be followed by a character that cannot belong
    // to it, such as a semicolon or a space. An image place needs a declaration of its own,
    // because fill_image_place may cut out everything between the neighbouring semicolons or
    // braces.
    static const QStringList rules = {
        "QMainWindow, QWidget { background-color: @bg; color: @text; font-size: 10pt; }",
        "QToolTip { background-color: @tip_bg; color: @text; border: 1px solid @accent; padding: 4px 8px;"
        " border-radius: 4px; }",
        "QMenuBar { background-color: @bg; color: @text; padding: 2px; border: none; font-size: 10pt; }",
        "QMenuBar::item { background: transparent; padding: 5px 12px; border-radius: 6px; }",
        "QMenuBar::item:selected { background-color: @hover; }",
        "QMenu { background-color: @panel; color: @text; border: 1px solid @line; border-radius: 8px; padding: 6px;"
        " font-size: 10pt; }",
        "QMenu::item { padding: 6px 24px 6px 12px; border-radius: 6px; }",
        "QMenu::item:selected { background-color: @accent; color: #ffffff; }",
        "QMenu::item:disabled { color: @disabled_text; }",
        "QMenu::separator { height: 1px; background: @line; margin: 5px 8px; }",
        "QToolBar { background-color: @bg; border: none; spacing: 3px; padding: 5px 6px; }",
        "QToolBar::separator { background: @line; width: 1px; margin: 4px; }",
        "QToolBar QLabel { color: @muted; padding: 0px 4px; font-size: 10pt; }",
        "QToolButton { background: transparent; color: @text; border: none; padding: 7px 6px; border-radius: 7px;"
        " min-height: 20px; font-size: 10pt; }",
        "QToolButton:hover { background-color: @hover; }",
        "QToolButton:pressed { background-color: @pressed; }",
        "QToolButton:checked { background-color: @accent; color: #ffffff; }",
        "QToolButton:checked:hover { background-color: @accent_hover; }",
        "QToolButton#qt_toolbar_ext_button { qproperty-icon: url(\"%toolbar_ext%\"); background-color: @ext_bg;"
        " padding: 2px; border-radius: 5px; }",
        "QToolButton#qt_toolbar_ext_button:hover { background-color: @accent; }",
        "QDockWidget { color: @text; font-size: 10pt; @dock_close }",
        "QDockWidget::title { background-color: @dock_title; padding: 7px 10px; border-radius: 6px; margin: 3px; }",
        "QListWidget, QListView { background-color: @panel; color: @text; border: 1px solid @frame;"
        " border-radius: 8px; padding: 4px; outline: none; }",
        "QListWidget::item, QListView::item { padding: 5px 6px; border-radius: 5px; }",
        "QListWidget::item:hover, QListView::item:hover { background-color: @hover; }",
        "QListWidget::item:selected, QListView::item:selected { background-color: @accent; color: #ffffff; }",
        "QPushButton { background-color: @button; color: @text; border: @button_border; padding: 7px 14px;"
        " border-radius: 7px; font-size: 10pt; }",
        "QPushButton:hover { background-color: @button_hover; }",
        "QPushButton:pressed { background-color: @button_pressed; }",
        "QPushButton:default { background-color: @accent; color: #ffffff; @default_border }",
        "QPushButton:default:hover { background-color: @accent_hover; }",
        "QPushButton:disabled { background-color: @disabled_bg; color: @disabled_text; }",
        "QStatusBar { background-color: @bg; color: @muted; border-top: 1px solid @frame; font-size: 10pt; }",
        "QStatusBar::item { border: none; }",
        "QLabel { color: @text; font-size: 10pt; }",
        // The tool groups' captions and notes: their colour lives here, so
        // that a theme change restyles the groups with the window only once.
        "QLabel#toolGroupCaption, QLabel#toolGroupNote { color: @group_note; }",
        // The guide panel's title and text, for the same reason.
        "QLabel#guideTitle { color: @accent; }",
        "QLabel#guideText { color: @guide_text; }",
        // The welcome page, for the same reason; the separator's colour
        // comes after the rule that clears the page's backgrounds.
        "QWidget#welcomeRoot { background-color: @bg; }",
        "#welcomeRoot QWidget { background: transparent; border: none; }",
        "QLabel#welcomeTitle { color: @text; }",
        "QLabel#welcomeSubtitle, QLabel#welcomeHeading, QLabel#welcomeDesc { color: @welcome_quiet; }",
        "QLabel#welcomeSep { background-color: @welcome_sep; }",
        "QLabel#welcomeGuide { color: @welcome_guide; }",
        "QLabel#welcomeKey { color: @welcome_key; }",
        "QSpinBox, QDoubleSpinBox, QComboBox, QLineEdit { background-color: @panel; color: @text;"
        " border: 1px solid @line; border-radius: 6px; padding: 5px 8px; min-height: 22px; font-size: 10pt;"
        " selection-background-color: @accent; }",
        "QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus, QLineEdit:focus { border: 1px solid @accent; }",
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 22px;"
        " border: none; border-left: 1px solid @combo_sep; }",
        "QComboBox::down-arrow { image: url(\"%combo_arrow%\"); width: 10px; height: 6px; }",
        "QComboBox QAbstractItemView { background-color: @panel; color: @text; border: 1px solid @line;"
        " border-radius: 6px; selection-background-color: @accent; }",
        "QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right;"
        " width: 20px; background-color: @spin_bg; border: none; border-left: 1px solid @line;"
        " border-top-right-radius: 6px; }",
        "QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-origin: border;"
        " subcontrol-position: bottom right; width: 20px; background-color: @spin_bg; border: none;"
        " border-left: 1px solid @line; border-top: 1px solid @line; border-bottom-right-radius: 6px; }",
        "QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QSpinBox::down-button:hover,"
        " QDoubleSpinBox::down-button:hover { background-color: @accent; }",
        "QSpinBox::up-button:disabled, QDoubleSpinBox::up-button:disabled, QSpinBox::down-button:disabled,"
        " QDoubleSpinBox::down-button:disabled { background-color: @spin_disabled_bg; }",
        "QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(\"%spin_up%\"); width: 10px; height: 6px; }",
        "QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(\"%spin_down%\"); width: 10px; height: 6px; }",
        "QSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:disabled { image: url(\"%spin_up_disabled%\"); }",
        "QSpinBox::down-arrow:disabled, QDoubleSpinBox::down-arrow:disabled { image: url(\"%spin_down_disabled%\"); }",
        "QTreeWidget, QTreeView { background-color: @panel; color: @text; border: 1px solid @frame;"
        " border-radius: 8px; outline: none; }",
        "QTreeWidget::item, QTreeView::item { padding: 4px; border-radius: 5px; }",
        "QTreeWidget::item:hover, QTreeView::item:hover { background-color: @hover; }",
        "QTreeWidget::item:selected, QTreeView::item:selected { background-color: @accent; color: #ffffff; }",
        "QHeaderView::section { background-color: @bg; color: @muted; border: none; border-bottom: 1px solid @line;"
        " padding: 6px; }",
        "QPlainTextEdit, QTextEdit { background-color: @panel; color: @text; border: 1px solid @line;"
        " border-radius: 8px; padding: 4px; selection-background-color: @accent; }",
        "QGroupBox { color: @text; border: 1px solid @line; border-radius: 8px; margin-top: 10px; padding-top: 14px;"
        " font-weight: 600; }",
        "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0px 6px; color: @muted; }",
        "QTabWidget::pane { border: 1px solid @line; border-radius: 8px; top: -1px; }",
        "QTabBar::tab { background: transparent; color: @muted; border: none; padding: 7px 16px; border-radius: 6px;"
        " margin: 2px; }",
        "QTabBar::tab:hover { background-color: @hover; color: @text; }",
        "QTabBar::tab:selected { background-color: @accent; color: #ffffff; }",
        "QSlider::groove:horizontal { height: 4px; background: @line; border-radius: 2px; }",
        "QSlider::sub-page:horizontal { background: @accent; border-radius: 2px; }",
        "QSlider::handle:horizontal { background: @handle; width: 14px; height: 14px; border-radius: 7px;"
        " margin: -6px 0px; @handle_border }",
        "QSlider::handle:horizontal:hover { background: @handle_hover; }",
        "QProgressBar { background-color: @progress_bg; color: @text; border: none; border-radius: 6px;"
        " height: 10px; text-align: center; }",
        "QProgressBar::chunk { background-color: @accent; border-radius: 6px; }",
        "QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }",
        "QScrollBar:horizontal { background: transparent; height: 12px; margin: 2px; }",
        "QScrollBar::handle:vertical { background: @scroll; min-height: 30px; border-radius: 5px; }",
        "QScrollBar::handle:horizontal { background: @scroll; min-width: 30px; border-radius: 5px; }",
        "QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: @scroll_hover; }",
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; background: none; border: none; }",
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }",
        "QRadioButton { color: @text; spacing: 7px; padding: 2px; }",
        "QRadioButton::indicator { width: 16px; height: 16px; border-radius: 9px; border: 2px solid @indicator;"
        " background: @panel; }",
        "QRadioButton::indicator:hover { border-color: @indicator_hover; }",
        "QRadioButton::indicator:checked { border: 5px solid @accent; background: #ffffff; }",
        "QCheckBox { color: @text; spacing: 7px; padding: 2px; }",
        "QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid @indicator; border-radius: 5px;"
        " background: @panel; }",
        "QCheckBox::indicator:hover { border-color: @indicator_hover; }",
        "QCheckBox::indicator:checked { background: @accent; border-color: @accent; }",
    };
    return rules;
}

namespace {

// A hyphen is not in the set and would end a role name early, so roles are spelled with
// underscores.
bool is_role_char(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

} // namespace

// In the dark theme, "QToolBar::separator { background: @line; width: 1px; margin: 4px; }" is
// copied up to the @, "line" is looked up, #34353a is appended and the scan goes on at the
// semicolon. The rest holds no @ and is copied whole. Only rule text is scanned, so an @ inside a
// value would not be resolved.
QString build_theme_sheet(const ThemeColours& colours) {
    QString sheet;
    sheet.reserve(12000);
    for (const QString& rule : theme_rules()) {
        qsizetype at = 0;
        while (at < rule.size()) {
            const qsizetype mark = rule.indexOf(QLatin1Char('@'), at);
            if (mark < 0) {
                sheet += QStringView(rule).mid(at);
                break;
            }
            sheet += QStringView(rule).mid(at, mark - at);
            // Takes the longest run of name characters, so "@accent_hover;" is looked up as
            // accent_hover and not as accent with "_hover" left over.
            qsizetype end = mark + 1;
            while (end < rule.size() && is_role_char(rule[end])) ++end;
            const QString name = rule.mid(mark + 1, end - mark - 1);
            // Finding an entry is recorded apart from its value, since "" is valid: in the dark
            // theme @default_border vanishes from its rule without an error.
            bool known = false;
            for (const auto& [key, value] : colours.roles) {
                if (key != name) continue;
                sheet += value;
                known = true;
                break;
            }
            // An @ with no name after it gives an empty name and ends here too, so the rules
            // cannot hold a literal @. The half-built sheet is discarded with the exception.
            if (!known)
                throw std::logic_error("the " + colours.name.toStdString() + " theme has no colour for @" +
                                       name.toStdString());
            at = end;
        }
        sheet += QLatin1Char('\n');
    }
    return sheet;
}

// `qss` is taken by value, so the edits stay out of the caller's string. The closing % is part of
// the place: "%spin_up%" does not match inside "%spin_up_disabled%", so filling one leaves the
// other alone.
QString fill_image_place(QString qss, const QString& place, const QString& path) {
    // A quote or a line break would end the quoted url early.
    const bool usable = !path.isEmpty() && !path.contains(QLatin1Char('"')) && !path.contains(QLatin1Char('\n')) &&
                        !path.contains(QLatin1Char('\r'));
    if (usable) return qss.replace(place, path);
    qsizetype at = 0;
    while ((at = qss.indexOf(place, at)) >= 0) {
        // Walks back to just after the previous semicolon or the opening brace. Without a usable
        // path, "QComboBox::down-arrow { image: url("%combo_arrow%"); width: 10px; height: 6px; }"
        // becomes "QComboBox::down-arrow { width: 10px; height: 6px; }".
        qsizetype start = at;
        while (start > 0 && qss[start - 1] != QLatin1Char(';') && qss[start - 1] != QLatin1Char('{')) --start;
        qsizetype end = at;
        while (end < qss.size() && qss[end] != QLatin1Char(';') && qss[end] != QLatin1Char('}')) ++end;
        // The semicolon goes with its declaration, but a closing brace stays because the rule
        // still needs it. Where the image is the only declaration, as with "%spin_up_disabled%",
        // the rule remains with an empty body.
        if (end < qss.size() && qss[end] == QLatin1Char(';')) ++end;
        qss.remove(start, end - start);
        // The text behind the cut has moved up to `start`, so the search resumes there; going on
        // from the old position could step over a later place.
        at = start;
    }
    return qss;
}

} // namespace pelmio
