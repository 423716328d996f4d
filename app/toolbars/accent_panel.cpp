// The accent panel "変換・PDF" at the head of the first toolbar row, with
// one large button per conversion feature the build has. It follows the
// toolbar size here and the theme's palette (app/theme/theme_controller.h).
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/icons/icons.h"
#include "app/toolbars/toolbars_controller.h"

#include "app/command_table/command_table.h"
#include "app/support/convert_features.h"
#include "app/theme/theme_controller.h"
#include "app/toolbars/tool_group.h"
#include "app/command_table/command_table.h"

namespace pelmio {
namespace {

// One possible button of the panel. The texts are UTF-8 literals and are converted when the button
// is made.
struct AccentButtonSpec {
    const char* icon;
    const char* text;
    const char* tooltip;
    CommandId command;
    // Asked once per build of the panel; false leaves the button out altogether, unlike a missing
    // command, which only disables it.
    bool (*present)(const ConvertFeatures&);
};

// The order here is the order from left to right. PDF修正 needs two features at once: with a page
// cleaner but no vector converter it is left out.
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

} // namespace

// Builds the panel for the given features and returns it, or returns null when no button applies.
// The members are filled only at the end, once at least one button exists.
QWidget* ToolbarsController::build_accent_panel(const ConvertFeatures& features, QWidget* parent) {
    // Forget the previous panel first: if this build ends without buttons, size_accent_panel()
    // then finds null and does nothing instead of touching old widgets.
    accent_panel_ = nullptr;
    accent_label_ = nullptr;
    accent_buttons_.clear();
    accent_icon_names_.clear();

    // The caption, the layouts and the buttons all hang on this frame, so deleting it below
    // removes everything made so far.
    auto* frame = new QFrame(parent);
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
        // The fixed sizes here equal the metrics at scale 1.0: icon 22, caption 14 and button 63 -
        // 6 - 14 = 43. size_accent_panel() replaces them for other scales.
        button->setIconSize(QSize(22, 22));
        button->setFixedHeight(43);
        button->setProperty("icon_name", icon);
        button->setCursor(Qt::PointingHandCursor);
        // The features behind these buttons are built elsewhere: until one
        // is in the command table (or a test stands in for it) its button
        // keeps its place, disabled, and says why.
        if (accent_action_hook) {
            // A hook present at build time goes before the command table. It is looked up again at
            // the click, so a hook replaced later is the one called, and one removed later makes
            // the click do nothing.
            QObject::connect(button, &QToolButton::clicked, &window_, [this, command] {
                if (accent_action_hook) accent_action_hook(command);
            });
        } else if (const std::function<void()> run = commands_.call(command)) {
            // The handler keeps its own copy of the function found now; a later change in the
            // command table reaches this button only when the panel is built again.
            QObject::connect(button, &QToolButton::clicked, &window_, [run] { run(); });
        } else {
            button->setEnabled(false);
            // Replaces the tooltip set above, which describes a feature that cannot be started
            // here.
            button->setToolTip(not_built_reason(command));
        }
        row->addWidget(button);
        buttons.push_back(button);
        names << icon;
    }
    if (buttons.empty()) {
        delete frame;
        return nullptr;
    }
    accent_panel_ = frame;
    accent_label_ = caption;
    accent_buttons_ = std::move(buttons);
    accent_icon_names_ = names;
    // `accent_pt_` outlives the panel, so a rebuilt panel starts with the font size last set by
    // size_accent_panel().
    theme_.style_accent_panel(accent_panel_, accent_pt_, accent_buttons_);
    return frame;
}

void ToolbarsController::size_accent_panel(const ToolbarMetrics& metrics) {
    // The panel, its caption and its buttons are stored together, so this one test covers all
    // three.
    if (!accent_panel_) return;
    accent_pt_ = metrics.accent_pt;
    accent_label_->setFixedHeight(metrics.accent_label_h);
    for (QToolButton* button : accent_buttons_) {
        button->setIconSize(QSize(metrics.accent_icon, metrics.accent_icon));
        button->setFixedHeight(metrics.accent_btn_h);
    }
    // Styled again because the font size is part of the styling call; the heights and icon sizes
    // above do not carry it.
    theme_.style_accent_panel(accent_panel_, accent_pt_, accent_buttons_);
    accent_panel_->updateGeometry();
}

} // namespace pelmio
