/*
 * Holds the tables of the grouped toolbars and builds the widgets that show them. A ToolGroup gets
 * finished cells: it wraps each action in a GroupButton and takes each ready widget over as a
 * child. State runs from the action to its button through sync(), and a click runs back by
 * triggering the action, so the action stays the authority on check and enabled state. Sizes come
 * down through set_metrics(), from the group to its buttons and extras, while a theme change only
 * recolours the line that the group paints itself.
 */
#include "app/toolbars/tool_group.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>

#include <algorithm>
#include <stdexcept>

#include "app/command_table/command_labels.h"
#include "app/labels/tool_labels.h"

namespace pelmio {

namespace {

ToolbarItem item(const char* key, const char* label) { return {QString::fromUtf8(key), QString::fromUtf8(label)}; }
/// An operation's button, known by its one-row text.
ToolbarItem op(CommandId command) { return {command_bar_name(command), command_button_label(command)}; }
// The "mode:" prefix keeps tool names apart from the plain button names that share the key field.
ToolbarItem mode(ToolMode tool) { return {QStringLiteral("mode:") + tool_name(tool), tool_button_label(tool)}; }

}  // namespace

// This table is filled during static initialization, so the name and label functions called here
// must work before main() starts and must not rely on globals of other source files being ready.
const std::vector<std::pair<QString, std::vector<ToolbarGroupSpec>>> TOOLBAR_GROUPS = {
    {QStringLiteral("基本操作"),
     {
         {QStringLiteral("ファイル"), QStringLiteral("#BA7517"),
          {op(CommandId::open_file), op(CommandId::save_file), op(CommandId::print_pdf)}},
         {QStringLiteral("編集"), QStringLiteral("#E24B4A"),
          {op(CommandId::undo), op(CommandId::redo), item("削除", "削除")}},
         {QStringLiteral("表示・補助"), QStringLiteral("#639922"),
          {op(CommandId::fit_all_view), op(CommandId::layer_properties), item("直交", "直交"),
           mode(ToolMode::CENTER_POINT), op(CommandId::start_centerline_tool)}},
         {QStringLiteral("部品"), QStringLiteral("#639922"), {op(CommandId::block_browser), item("図形", "図形")}},
     }},
    {QStringLiteral("PDF・色"),
     {
         {QStringLiteral("色"), QStringLiteral("#D4537E"),
          {op(CommandId::edit_color), op(CommandId::edit_linetype), op(CommandId::edit_transparency),
           op(CommandId::batch_color), op(CommandId::quick_workflow)}},
     }},
    {QStringLiteral("背景の濃さ"),
     {
         {QStringLiteral("背景 (下絵)"), QStringLiteral("#1D9E75"),
          {op(CommandId::clear_background), item("widget:bg_opacity", "")}},
     }},
    {QStringLiteral("ツール"),
     {
         {QStringLiteral("選択・伸縮"), QStringLiteral("#9a9da5"),
          {mode(ToolMode::SELECT), mode(ToolMode::STRETCH), mode(ToolMode::PARAMETRIC)}},
         {QStringLiteral("寸法"), QStringLiteral("#7F77DD"),
          {mode(ToolMode::DIM_LINEAR), mode(ToolMode::DIM_ALIGNED), mode(ToolMode::DIM_RADIUS),
           mode(ToolMode::DIM_DIAMETER), mode(ToolMode::DIM_ANGULAR), mode(ToolMode::LEADER),
           op(CommandId::dim_style_dialog)}},
         {QStringLiteral("作図"), QStringLiteral("#378ADD"),
          {mode(ToolMode::LINE), mode(ToolMode::POLYLINE), item("マルチ線", "マルチ線"),
           mode(ToolMode::RECTANGLE), mode(ToolMode::POLYGON), mode(ToolMode::CIRCLE), mode(ToolMode::ARC),
           mode(ToolMode::ELLIPSE), mode(ToolMode::HATCH)}},
         {QStringLiteral("移動・複写"), QStringLiteral("#D85A30"),
          {mode(ToolMode::MOVE), mode(ToolMode::COPY), mode(ToolMode::MIRROR), mode(ToolMode::SCALE),
           op(CommandId::quick_rotate_selection), mode(ToolMode::ROTATE)}},
         {QStringLiteral("修正"), QStringLiteral("#D85A30"),
          {mode(ToolMode::TRIM), mode(ToolMode::CHAMFER), mode(ToolMode::CORNER), mode(ToolMode::FILLET),
           mode(ToolMode::OFFSET), mode(ToolMode::ERASE)}},
         {QStringLiteral("文字"), QStringLiteral("#D4537E"),
          {op(CommandId::start_text_tool), op(CommandId::start_mtext_tool), op(CommandId::translate_annotations)}},
     }},
};

// The keys must match those of TOOLBAR_GROUPS letter for letter. "変換・PDF" has no entry there, as
// it is the accent panel, so code that walks the rows has to treat it apart.
const std::vector<QStringList> TOOLBAR_ROWS = {
    {QStringLiteral("変換・PDF"), QStringLiteral("基本操作"), QStringLiteral("PDF・色"), QStringLiteral("背景の濃さ")},
    {QStringLiteral("ツール")},
};

// ---------------------------------------------------------------------------

GroupButton::GroupButton(QAction* action, const QString& label, QWidget* parent)
    : QToolButton(parent), action_(action), label_(label) {
    setAutoRaise(true);
    // A click must not take the keyboard focus away from where the user is working.
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(metrics_.icon, metrics_.icon));
    setFixedHeight(metrics_.row_h);
    // The action reports a new icon, text, check or enabled state through this one signal, so one
    // full sync() covers them all.
    connect(action, &QAction::changed, this, &GroupButton::sync);
    connect(this, &QToolButton::clicked, this, [this] {
        if (action_) action_->trigger();
        // A click flips a checkable button before this handler runs. If the action keeps its
        // state, as the checked one of an exclusive group does, it sends no change signal, and
        // without this call the button would show the wrong check.
        sync();
    });
    sync();
}

QString GroupButton::label() const {
    if (!label_.isEmpty() || !action_) return label_;
    return action_->text();
}

// A button without an icon keeps its text even when names are switched off; otherwise it would be
// blank.
bool GroupButton::shows_text() const { return show_text_ || icon().isNull(); }

void GroupButton::set_show_text(bool on) {
    show_text_ = on;
    sync();
}

void GroupButton::set_metrics(const ToolbarMetrics& metrics) {
    metrics_ = metrics;
    setIconSize(QSize(metrics.icon, metrics.icon));
    setFixedHeight(metrics.row_h);
    sync();
}

// Copies the whole state of the action and then picks the layout for text or icon only. It can be
// called at any time and does nothing once the action has been deleted, since the guarded pointer
// is then null.
void GroupButton::sync() {
    if (!action_) return;
    setIcon(action_->icon());
    setText(label());
    setToolTip(action_->toolTip().isEmpty() ? action_->text() : action_->toolTip());
    // Must come before setChecked(), which has no effect on a button that is not checkable.
    // Neither call emits clicked, so the action is not triggered from here.
    setCheckable(action_->isCheckable());
    setChecked(action_->isChecked());
    setEnabled(action_->isEnabled());
    if (shows_text()) {
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // Undoes setFixedWidth() of the other branch, which sets both the minimum and the maximum;
        // a button returning to text would otherwise stay at icon width.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    } else {
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setFixedWidth(metrics_.icon_only_w);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    updateGeometry();
}

// Adds up the width by hand so that the pads match those restyle() writes into the sheet. With
// pads 3 and 5, icon 16, gap 4 and a text 24 wide it is 3 + 20 + 24 + 5 = 52.
QSize GroupButton::sizeHint() const {
    if (!shows_text()) return {metrics_.icon_only_w, metrics_.row_h};
    // The width of the text in the font the style sheet gives the button.
    const_cast<GroupButton*>(this)->ensurePolished();
    const int icon_w = icon().isNull() ? 0 : metrics_.icon + metrics_.icon_gap;
    return {metrics_.pad_l + icon_w + fontMetrics().horizontalAdvance(text()) + metrics_.pad_r, metrics_.row_h};
}

// The minimum equals the wish, so a layout does not squeeze the button below its text.
QSize GroupButton::minimumSizeHint() const { return sizeHint(); }

// ---------------------------------------------------------------------------

ToolGroup::ToolGroup(const QString& caption, const std::vector<std::vector<Cell>>& columns, const QString& color,
                       QWidget* parent)
    : QWidget(parent), caption_text_(caption), accent_(color) {
    // Checked before any cell is touched, so a refused group leaves the caller's widgets with
    // their old parents.
    for (const auto& column : columns) {
        if (static_cast<int>(column.size()) > ROWS)
            throw std::logic_error("tool group \"" + caption.toStdString() + "\" has a column of more than two cells");
    }
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(2, 0, 2, 0);
    grid_->setHorizontalSpacing(2);
    grid_->setVerticalSpacing(V_SPACING);
    caption_ = new QLabel(caption, this);
    caption_->setObjectName(QStringLiteral("toolGroupCaption"));
    caption_->setFixedHeight(metrics_.cap_h);
    // The span is at least one column, so a group without cells still gets its caption. Left
    // alignment keeps the label at its own width; stretched over the columns it would leave no
    // room for the line that caption_line() starts at its right edge.
    grid_->addWidget(caption_, 0, 0, 1, std::max<int>(1, static_cast<int>(columns.size())),
                     Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        const auto& column = columns[c];
        shape_.push_back(static_cast<int>(column.size()));
        for (int r = 0; r < static_cast<int>(column.size()); ++r) {
            if (QWidget* const* widget = std::get_if<QWidget*>(&column[r])) {
                (*widget)->setParent(this);
                (*widget)->setFixedHeight(metrics_.row_h);
                // Kept so that set_metrics() can resize the widget later, as it does the buttons.
                extras_.push_back(*widget);
                // Row 0 belongs to the caption, so cell r goes into grid row r + 1.
                grid_->addWidget(*widget, r + 1, c);
            } else {
                const auto& [action, label] = std::get<std::pair<QAction*, QString>>(column[r]);
                auto* button = new GroupButton(action, label, this);
                buttons_.push_back(button);
                grid_->addWidget(button, r + 1, c);
            }
        }
    }
    // Both rows get their height even when no column fills the second, so all groups with the same
    // metrics are equally tall.
    for (int r = 1; r <= ROWS; ++r) grid_->setRowMinimumHeight(r, metrics_.row_h);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    restyle();
}

void ToolGroup::set_show_text(bool on) {
    for (GroupButton* button : buttons_) button->set_show_text(on);
    updateGeometry();
}

void ToolGroup::set_theme(const QString& theme) {
    theme_ = theme == QStringLiteral("light") ? QStringLiteral("light") : QStringLiteral("dark");
    restyle();
}

// The children take their new sizes first; then the grid drops its cached sizes and the parent
// layout is told, so that both measure the new state.
void ToolGroup::set_metrics(const ToolbarMetrics& m) {
    metrics_ = m;
    caption_->setFixedHeight(m.cap_h);
    for (GroupButton* button : buttons_) button->set_metrics(m);
    for (QWidget* extra : extras_) {
        extra->setFixedHeight(m.row_h);
        // An extra may be a container, so the sliders are searched for inside it.
        for (QSlider* slider : extra->findChildren<QSlider*>()) slider->setFixedWidth(m.slider_w);
    }
    for (int r = 1; r <= ROWS; ++r) grid_->setRowMinimumHeight(r, m.row_h);
    restyle();
    grid_->invalidate();
    updateGeometry();
}

void ToolGroup::restyle() {
    const bool light = theme_ == QStringLiteral("light");
    line_color_ = QColor(light ? "#d9dce3" : "#3a3c43");
    // The caption's and notes' colours come from the window's sheet: a
    // theme change leaves this sheet as it is, and setting it again would
    // restyle every button of the group a second time.
    const ToolbarMetrics& m = metrics_;
    // Each arg() fills the lowest marker left, so the order of the calls counts. Sheet padding
    // runs top, right, bottom, left, which is why `pad_r` comes before `pad_l`. %3 occurs twice
    // and both places get `font_pt`.
    const QString sheet = QStringLiteral("QToolButton { padding: 0px %1px 0px %2px; margin: 0px; min-height: 0px;"
                                         " border-radius: 5px; font-size: %3pt; }"
                                         " QLabel#toolGroupCaption { font-size: %4pt; font-weight: 700;"
                                         " padding-left: %5px; background: none; border: none; }"
                                         " QLabel#toolGroupNote { font-size: %3pt; padding: 0px 2px 0px 4px;"
                                         " background: none; border: none; }")
                              .arg(m.pad_r)
                              .arg(m.pad_l)
                              .arg(m.font_pt)
                              .arg(m.cap_pt)
                              .arg(m.cap_indent);
    if (styleSheet() != sheet) setStyleSheet(sheet);
    // Needed even when the sheet stayed the same: the line colour is used only in paintEvent().
    update();
}

std::optional<std::tuple<int, double, int>> ToolGroup::caption_line() const {
    const QRect caption = caption_->geometry();
    // right() is the last pixel inside the caption, so + 1 steps past it and 5 is the gap. A
    // caption at x 2, 40 wide, has right() 41 and gives x1 = 47; in a group 120 wide x2 is 117.
    const int x1 = caption.right() + 1 + 5;
    const int x2 = width() - 3;
    // A rest of 3 pixels draws no line, a rest of 4 does.
    if (x2 - x1 < 4) return std::nullopt;
    return std::make_tuple(x1, caption.top() + caption.height() / 2.0 + 0.5, x2);
}

void ToolGroup::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent_);
    const QRect caption = caption_->geometry();
    // The mark sits in the indent that `cap_indent` leaves before the text: at scale 1.0 it covers
    // x 3 to 6 and the text starts at 10. A caption 15 high gives a mark of 9, and 4 is the least.
    painter.drawRoundedRect(QRectF(caption.left() + 3, caption.top() + 3, metrics_.mark_w,
                                   std::max(4, caption.height() - 6)),
                            1.5, 1.5);
    // Smoothing helps the round corners of the mark but would blur a line one pixel wide.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (const auto line = caption_line()) {
        const auto [x1, y, x2] = *line;
        painter.setPen(QPen(line_color_, 1));
        painter.drawLine(QPointF(x1, y), QPointF(x2, y));
    }
}

}  // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_tool_group.cpp"
