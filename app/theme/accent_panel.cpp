// The accent panel "変換・PDF" at the head of the first toolbar row, with
// one large button per conversion feature the build has, and the role label
// "CAD作図" of the second row: both follow the theme and the toolbar size.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/icons/icons.h"
#include "app/main_window.h"
#include "app/menus/menus.h"
#include "app/toolbars/tool_group.h"
#include "app/command_table/command_table.h"

namespace pelmio {
namespace {

// Builds a row of tool buttons from a table and keeps the panel, its caption and its buttons in
// window members for later restyling. _build_accent_panel clears those members first and fills
// them only when at least one button was made. Sizing and styling return at once without a panel,
// so they may be called before one exists. Sizing stores the point size and then styles, while a
// theme change needs styling alone. In each table entry `present` decides whether a button exists,
// and the command lookup decides whether it is enabled.
struct AccentButtonSpec {
    const char* icon;
    const char* text;
    const char* tooltip;
    CommandId command;
    bool (*present)(const ConvertFeatures&);
};

// The order here is the order of the buttons from left to right. With only vector_converter set,
// the first two entries appear; the third also needs page_cleaner, and the last depends on
// underlay alone. Icon names are read as Latin-1, texts and tooltips as UTF-8.
const AccentButtonSpec ACCENT_BUTTONS[] = {
    {"pdf2dxf", "PDF→DXF",
     "PDF 建築図面を編集可能な DXF に変換します(寸法線から自動校正・2点キャリブレーション対応)",
     CommandId::convert_pdf_to_dxf, [](const ConvertFeatures& f) { return f.vector_converter; }},
    {"batch", "一括", "複数の PDF を一気に DXF に変換します (自動校正)", CommandId::batch_convert_pdf,
     [](const ConvertFeatures& f) { return f.vector_converter; }},
    {"broom", "PDF修正", "古い建築図面PDFの黄ばみ・折り目・青焼きを除去します", CommandId::clean_pdf_dialog,
     [](const ConvertFeatures& f) { return f.vector_converter && f.page_cleaner; }},
    {"image", "背景", "PDF・画像ファイルをトレース用の背景として表示します", CommandId::open_background,
     [](const ConvertFeatures& f) { return f.underlay; }},
};

/// The shortest form of a point size: 8 for 8.0, 8.5 for 8.5.
QString point_size_text(double pt) { return QString::number(pt, 'g', 6) + QStringLiteral("pt"); }

} // namespace

// Five colours of a palette go into the style sheet and the sixth tints the icons, both in
// _style_accent_panel.
const MainWindow::AccentPalette MainWindow::_ACCENT_DARK{"#15332b", "#1D9E75", "#9FE1CB",
                                                         "#5DCAA5", "#5DCAA5", "#1c4538"};
const MainWindow::AccentPalette MainWindow::_ACCENT_LIGHT{"#E1F5EE", "#1D9E75", "#0F6E56",
                                                          "#0F6E56", "#0F6E56", "#CDEDE1"};

// Any theme name other than "light", an empty one included, gets the dark palette.
const MainWindow::AccentPalette& MainWindow::_accent_palette() const {
    return _current_theme == QLatin1String("light") ? _ACCENT_LIGHT : _ACCENT_DARK;
}

QWidget* MainWindow::_build_accent_panel(const ConvertFeatures& features) {
    // Cleared before anything is built, so that a build without buttons leaves no pointers to the
    // widgets of an earlier panel.
    _accent_panel = nullptr;
    _accent_label = nullptr;
    _accent_buttons.clear();
    _accent_icon_names.clear();

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("accentPanel"));
    auto* outer = new QHBoxLayout(frame);
    outer->setContentsMargins(8, 2, 8, 2);
    outer->setSpacing(8);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addLayout(column);
    auto* caption = new QLabel(QStringLiteral("変換・PDF"), frame);
    caption->setObjectName(QStringLiteral("accentLabel"));
    caption->setFixedHeight(14);
    column->addWidget(caption);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    column->addLayout(row);

    std::vector<QToolButton*> buttons;
    QStringList names;
    for (const AccentButtonSpec& spec : ACCENT_BUTTONS) {
        if (!spec.present(features)) continue;
        const QString icon = QString::fromLatin1(spec.icon);
        const CommandId command = spec.command;
        auto* button = new QToolButton(frame);
        button->setObjectName(QStringLiteral("accentBtn"));
        button->setText(QString::fromUtf8(spec.text));
        button->setToolTip(QString::fromUtf8(spec.tooltip));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(22, 22));
        button->setFixedHeight(43);
        // _style_accent_panel reads this property back to draw the icon again in the colour of the
        // theme.
        button->setProperty("icon_name", icon);
        button->setCursor(Qt::PointingHandCursor);
        // The features behind these buttons are built elsewhere: until one
        // is in the command table (or a test stands in for it) its button
        // keeps its place, disabled, and says why.
        if (accent_action_hook) {
            // The hook is tested again at the click because it may have been cleared since the
            // panel was built.
            connect(button, &QToolButton::clicked, this, [this, command] {
                if (accent_action_hook) accent_action_hook(command);
            });
        } else if (const std::function<void()> run = _commands.call(command)) {
            // The command's function is looked up once, here, and copied into the connection. A
            // command registered after the build does not enable its button until the panel is
            // built again.
            connect(button, &QToolButton::clicked, this, [run] { run(); });
        } else {
            button->setEnabled(false);
            // Replaces the descriptive tooltip set above with the reason.
            button->setToolTip(not_built_reason(command));
        }
        row->addWidget(button);
        buttons.push_back(button);
        names << icon;
    }
    if (buttons.empty()) {
        // Deleting the frame also deletes the caption and the layouts it owns. The members are
        // still empty at this point, and the caller must be ready for a null result.
        delete frame;
        return nullptr;
    }
    // The members must be set before the styling call, which returns at once while _accent_panel
    // is null and reads the buttons from _accent_buttons.
    _accent_panel = frame;
    _accent_label = caption;
    _accent_buttons = std::move(buttons);
    _accent_icon_names = names;
    _style_accent_panel();
    return frame;
}

void MainWindow::_size_accent_panel(const _ToolbarMetrics& metrics) {
    if (!_accent_panel) return;
    // Stored before styling, because the font size is part of the style sheet that
    // _style_accent_panel writes.
    _accent_pt = metrics.accent_pt;
    _accent_label->setFixedHeight(metrics.accent_label_h);
    for (QToolButton* button : _accent_buttons) {
        button->setIconSize(QSize(metrics.accent_icon, metrics.accent_icon));
        button->setFixedHeight(metrics.accent_btn_h);
    }
    _style_accent_panel();
    // Tells the surrounding layout to ask for the panel's size again after its contents changed
    // height.
    _accent_panel->updateGeometry();
}

void MainWindow::_style_accent_panel() {
    if (!_accent_panel) return;
    const AccentPalette& p = _accent_palette();
    const QString pt = point_size_text(_accent_pt);
    // The selectors match the object names given in _build_accent_panel, so renaming a widget
    // there drops its styling. %4 sets the font size of caption and buttons alike, and %2 is both
    // the border and the background of a pressed button.
    _accent_panel->setStyleSheet(
        QStringLiteral("QFrame#accentPanel { background: %1; border: 1px solid %2; border-radius: 9px; }"
                       " QLabel#accentLabel { color: %3; font-size: %4; font-weight: 700; padding: 0px 2px;"
                       " background: transparent; border: none; }"
                       " QToolButton#accentBtn { background: transparent; color: %5; border: none; border-radius: 6px;"
                       " padding: 1px 6px; font-size: %4; font-weight: 600; min-height: 0px; }"
                       " QToolButton#accentBtn:hover { background: %6; }"
                       " QToolButton#accentBtn:pressed { background: %2; color: #ffffff; }")
            .arg(QLatin1String(p.bg), QLatin1String(p.border), QLatin1String(p.label), pt, QLatin1String(p.fg),
                 QLatin1String(p.hover)));
    // Icons are images that the sheet's text colour does not reach, so they are made again in the
    // palette's icon colour.
    for (QToolButton* button : _accent_buttons)
        button->setIcon(make_icon_colored(button->property("icon_name").toString(), QLatin1String(p.icon), 24));
}

void MainWindow::_style_cad_role_label() {
    // The label may not exist yet, and then there is nothing to style. Its two greys are separate
    // from the accent palette.
    if (!_cad_role_label) return;
    _cad_role_label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: 8pt; font-weight: 700; padding: 0px 6px 0px 2px;"
                       " background: transparent; border: none; }")
            .arg(_current_theme == QLatin1String("light") ? QStringLiteral("#6b7280") : QStringLiteral("#9a9da5")));
}

} // namespace pelmio
