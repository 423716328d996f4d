#include "app/guide/guide_panel.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/guide/guide_diagrams.h"
#include "app/widgets/restyle_scroll_area.h"
#include "core/base/log.h"

namespace pelmio {
namespace {

using T = ToolMode;

const QString HELP_STYLE = QStringLiteral(
    "QPushButton { background: #26314a; color: #cfe0ff; border: none; padding: 5px; border-radius: 6px; "
    "font-size: 9pt; } QPushButton:hover { background: #2f3d5e; }");
const QString CAPTION_STYLE = QStringLiteral("color: #9a9da5; font-size: 9pt; margin-top: 2px;");
const QString BUTTON_STYLE = QStringLiteral(
    "QToolButton { color: #c4c7cd; font-size: 8pt; padding: 3px 1px; border-radius: 5px; } "
    "QToolButton:checked { background: #26314a; color: #5b9bf8; } "
    "QToolButton:hover { background: #2f3136; }");

struct Palette {
    const char* title;
    const char* text;
};
constexpr Palette DARK{"#3b82f6", "#c4c7cd"};
constexpr Palette LIGHT{"#2d7ff9", "#4a4f5a"};

} // namespace

const std::vector<GuideToolGroup>& _tool_groups() {
    static const std::vector<GuideToolGroup> groups = [] {
        const auto tool = [](ToolMode mode, const char* label, const char* icon) {
            return GuideGroupTool{mode, QString::fromUtf8(label), QString::fromLatin1(icon)};
        };
        return std::vector<GuideToolGroup>{
            {QStringLiteral("描画"),
             {tool(T::LINE, "直線", "line"), tool(T::POLYLINE, "ポリ線", "polyline"), tool(T::CIRCLE, "円", "circle"),
              tool(T::ARC, "円弧", "arc"), tool(T::RECTANGLE, "矩形", "rectangle"),
              tool(T::POLYGON, "多角形", "polygon"), tool(T::ELLIPSE, "楕円", "ellipse"),
              tool(T::HATCH, "ハッチ", "hatch")}},
            {QStringLiteral("寸法"),
             {tool(T::DIM_LINEAR, "水平垂直", "dim_linear"), tool(T::DIM_ALIGNED, "平行", "dim_aligned"),
              tool(T::DIM_RADIUS, "半径", "dim_radius"), tool(T::DIM_DIAMETER, "直径", "dim_diameter"),
              tool(T::DIM_ANGULAR, "角度", "dim_angular"), tool(T::LEADER, "引出線", "leader")}},
            {QStringLiteral("修正"),
             {tool(T::STRETCH, "伸縮", "stretch"), tool(T::PARAMETRIC, "パラメ", "stretch"), tool(T::MOVE, "移動", "move"), tool(T::COPY, "複写", "copy"),
              tool(T::MIRROR, "反転", "mirror"), tool(T::SCALE, "尺度", "scale"),
              tool(T::OFFSET, "オフセット", "offset"), tool(T::ROTATE, "基点回転", "rotate"),
              tool(T::CORNER, "コーナー", "corner"), tool(T::TRIM, "線伸縮", "trim"),
              tool(T::CHAMFER, "面取", "chamfer"), tool(T::FILLET, "角丸", "fillet"),
              tool(T::CENTER_POINT, "中心点", "center"), tool(T::ERASE, "連続削除", "delete")}},
        };
    }();
    return groups;
}

const GuideToolGroup* guide_group_of(ToolMode button_tool) {
    for (const GuideToolGroup& group : _tool_groups())
        for (const GuideGroupTool& tool : group.tools)
            if (tool.mode == button_tool) return &group;
    return nullptr;
}

QString group_tool_tip(const QString& label) {
    static const std::map<QString, QString> tips = {
        {QStringLiteral("コーナー"), QStringLiteral("コーナー接続 (残す側を2本クリック)")},
        {QStringLiteral("ポリ線"), QStringLiteral("ポリライン")},
        {QStringLiteral("水平垂直"), QStringLiteral("水平/垂直寸法")},
        {QStringLiteral("平行"), QStringLiteral("平行寸法")},
        {QStringLiteral("半径"), QStringLiteral("半径寸法")},
        {QStringLiteral("直径"), QStringLiteral("直径寸法")},
        {QStringLiteral("角度"), QStringLiteral("角度寸法")},
        {QStringLiteral("尺度"), QStringLiteral("尺度変更")},
        {QStringLiteral("面取"), QStringLiteral("面取り")},
        {QStringLiteral("角丸"), QStringLiteral("角丸 (フィレット)")},
        {QStringLiteral("反転"), QStringLiteral("反転 (鏡像)")},
        {QStringLiteral("基点回転"), QStringLiteral("基点回転 (基点を決めて回す)")},
        {QStringLiteral("連続削除"), QStringLiteral("連続削除 (削除モード)")},
    };
    const auto it = tips.find(label);
    return it == tips.end() ? label : it->second;
}

GuidePanel::GuidePanel(QWidget* parent) : QWidget(parent) {
    diagram_maker = [](const QString& name, int w, int h, const QString& theme) {
        return make_diagram(name, w, h, theme);
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);

    _title = new QLabel(QStringLiteral("選択"), this);
    _title->setWordWrap(true);
    layout->addWidget(_title);

    _help_button = new QPushButton(QStringLiteral("📘 使い方ガイド（図解）"), this);
    _help_button->setCursor(Qt::PointingHandCursor);
    _help_button->setStyleSheet(HELP_STYLE);
    // The dock may be narrower than the button's text; the panel never forces its width.
    _help_button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(_help_button, &QPushButton::clicked, this, &GuidePanel::help_requested);
    layout->addWidget(_help_button);

    _diagram = new QLabel(this);
    _diagram->setAlignment(Qt::AlignCenter);
    _diagram->setContentsMargins(0, 4, 0, 4);
    // The picture follows the panel's width, never the other way round.
    _diagram->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _diagram->setMinimumSize(1, 1);
    _diagram->hide();
    layout->addWidget(_diagram);

    _group_caption = new QLabel(this);
    _group_caption->setWordWrap(true);
    _group_caption->setStyleSheet(CAPTION_STYLE);
    layout->addWidget(_group_caption);

    _group_row = new QWidget(this);
    _group_grid = new QGridLayout(_group_row);
    _group_grid->setContentsMargins(0, 0, 0, 6);
    _group_grid->setSpacing(GROUP_SPACING);
    _group_row->hide();
    layout->addWidget(_group_row);

    _text = new QLabel(this);
    _text->setTextFormat(Qt::RichText);
    _text->setWordWrap(true);
    _text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    _scroll = new RestyleScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    _text->setAutoFillBackground(false);
    _scroll->setWidget(_text);
    layout->addWidget(_scroll, 1);
    apply_theme_colours();
}

void GuidePanel::apply_theme_colours() {
    const Palette& palette = _theme == QLatin1String("light") ? LIGHT : DARK;
    _title->setStyleSheet(QStringLiteral("font-size: 11pt; font-weight: bold; color: %1;").arg(palette.title));
    _text->setStyleSheet(QStringLiteral("font-size: 10pt; color: %1; background: transparent;").arg(palette.text));
}

void GuidePanel::set_mode(const QString& mode_name, const QString& guide_html) {
    _title->setText(mode_name);
    _text->setText(guide_html);
}

void GuidePanel::set_theme(const QString& theme) {
    _theme = theme == QLatin1String("light") ? QStringLiteral("light") : QStringLiteral("dark");
    apply_theme_colours();
    if (_diagram_name && !_diagram_image.isNull()) draw_diagram(_diagram_image.width());
}

int GuidePanel::_diagram_width_for(int panel_width) {
    const int available = panel_width > 40 ? std::max(120, panel_width - 20) : _DIAGRAM_W;
    return std::min(_DIAGRAM_W, available);
}

void GuidePanel::set_diagram(const std::optional<QString>& name) {
    _diagram_name = name && !name->isEmpty() ? name : std::nullopt;
    if (!_diagram_name) {
        _diagram_image = QImage();
        _diagram->clear();
        _diagram->hide();
        return;
    }
    draw_diagram(_diagram_width_for(width()));
}

void GuidePanel::draw_diagram(int picture_width) {
    const int picture_height = static_cast<int>(std::lround(double(_DIAGRAM_H) * picture_width / _DIAGRAM_W));
    std::optional<QImage> image;
    try {
        if (diagram_maker) image = diagram_maker(*_diagram_name, picture_width, picture_height, _theme);
    } catch (const std::exception& e) {
        log_line("guide", std::string("the guide picture could not be drawn: ") + e.what());
        image.reset();
    }
    if (!image || image->isNull()) {
        _diagram_image = QImage();
        _diagram->clear();
        _diagram->hide();
        return;
    }
    _diagram_image = *image;
    _diagram->setPixmap(QPixmap::fromImage(_diagram_image));
    _diagram->show();
}

void GuidePanel::set_group(const QString& group_name, const std::vector<GuideGroupTool>& tools, ToolMode active_mode) {
    // This runs inside the click of one of these very buttons: they go once it is over.
    while (QLayoutItem* item = _group_grid->takeAt(0)) delete item;
    for (QToolButton* button : _group_buttons) {
        button->hide();
        button->deleteLater();
    }
    _group_buttons.clear();
    _group_cols = 0;
    if (tools.empty()) {
        _group_caption->setText(QString());
        _group_row->hide();
        return;
    }
    _group_caption->setText(QStringLiteral("■ %1ツール (クリックで切替)").arg(group_name));
    _group_row->show();
    for (const GuideGroupTool& tool : tools) {
        auto* button = new QToolButton(_group_row);
        button->setText(tool.label);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        if (icon_maker) {
            const QIcon icon = icon_maker(tool.icon);
            if (!icon.isNull()) button->setIcon(icon);
        }
        button->setIconSize(QSize(20, 20));
        button->setCheckable(true);
        button->setChecked(tool.mode == active_mode);
        button->setAutoRaise(true);
        button->setToolTip(group_tool_tip(tool.label));
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        button->setStyleSheet(BUTTON_STYLE);
        const ToolMode mode = tool.mode;
        connect(button, &QToolButton::clicked, this, [this, mode] { emit tool_selected(mode); });
        _group_buttons.push_back(button);
    }
    layout_group_buttons();
}

int GuidePanel::_group_columns() const {
    QFont small = font();
    small.setPointSizeF(8);
    const QFontMetrics metrics(small);
    int widest = 22;
    for (const QToolButton* button : _group_buttons) widest = std::max(widest, metrics.horizontalAdvance(button->text()));
    const int needed = widest + 4;
    const int available = width() - 2 * MARGIN;
    return std::clamp((available + GROUP_SPACING) / (needed + GROUP_SPACING), 2, 5);
}

void GuidePanel::layout_group_buttons() {
    const int cols = _group_columns();
    if (cols == _group_cols && _group_grid->count() == static_cast<int>(_group_buttons.size())) return;
    _group_cols = cols;
    while (QLayoutItem* item = _group_grid->takeAt(0)) delete item;
    for (std::size_t i = 0; i < _group_buttons.size(); ++i)
        _group_grid->addWidget(_group_buttons[i], static_cast<int>(i) / cols, static_cast<int>(i) % cols);
}

void GuidePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_diagram_name) {
        const int wanted = std::min(_DIAGRAM_W, std::max(120, width() - 20));
        if (_diagram_image.isNull() || std::abs(_diagram_image.width() - wanted) > 2) draw_diagram(wanted);
    }
    if (!_group_buttons.empty()) layout_group_buttons();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_guide_panel.cpp"
