/*
 * Fills the guide panel that explains the current tool: title, help button, picture, buttons for
 * related tools and a scrolled rich text. The setters push content in, while clicks leave as
 * signals, so the panel changes no tool itself. The picture and the button grid depend on the
 * panel's width; resizes therefore run through the same drawing and layout helpers as new content.
 * A null stored image means that no picture is shown, and a column count of zero that the buttons
 * still have to be placed. The text label keeps its measured sizes and checks before each use that
 * they still hold.
 */
#include "app/guide/guide_panel.h"

#include <QFontMetrics>
#include <QEvent>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/labels/tool_labels.h"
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
// The 8 points here are also the size at which _group_columns measures the button texts; change
// both together or the column count no longer fits what is shown.
const QString BUTTON_STYLE = QStringLiteral(
    "QToolButton { color: #c4c7cd; font-size: 8pt; padding: 3px 1px; border-radius: 5px; } "
    "QToolButton:checked { background: #26314a; color: #5b9bf8; } "
    "QToolButton:hover { background: #2f3136; }");

/// The guide's long rich text. The label answers each size question by
/// laying its whole text out at the width asked and again at the width it had
/// (its size hints take eight such layouts), and the layouts of a dock ask it
/// again and again at the few widths the dock takes. This label measures on a
/// copy of its document, set up as the label sets up its own, which is laid
/// out only at the widths asked; the answers are kept until the text, font,
/// margins or style change.
class GuideTextLabel : public QLabel {
public:
    explicit GuideTextLabel(QWidget* parent) : QLabel(parent) {}

    // An empty label is no text label: it answers as a plain widget.
    int heightForWidth(int width) const override {
        if (text().isEmpty()) return QLabel::heightForWidth(width);
        // Has to come before the lookup, since a kept height may belong to an earlier text, font
        // or minimum size.
        sync();
        const auto it = heights_.constFind(width);
        if (it != heights_.constEnd()) return *it;
        const int height = size_for_width(width).height();
        heights_.insert(width, height);
        return height;
    }

    QSize sizeHint() const override {
        if (text().isEmpty()) return QLabel::sizeHint();
        hints();
        return size_hint_;
    }

    QSize minimumSizeHint() const override {
        if (text().isEmpty()) return QLabel::minimumSizeHint();
        hints();
        return minimum_size_hint_;
    }

protected:
    void changeEvent(QEvent* event) override {
        // sync compares no style, so a style change is caught only here. The answers go before
        // QLabel handles the event, so that a size question asked during that handling is measured
        // afresh.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) forget();
        QLabel::changeEvent(event);
    }

private:
    // The two stored hints may keep their old values, because they are read only after hints() has
    // filled them again. Dropping the document makes size_for_width build a new one from the
    // current text and font.
    void forget() const {
        heights_.clear();
        hints_ = false;
        measure_.reset();
    }

    /// Drops the answers kept when what they were measured from has changed.
    void sync() const {
        // The minimum size is compared too, because size_for_width enlarges its results to it and
        // they would be wrong after a change.
        if (text_ != text() || font_ != font() || margins_ != contentsMargins() || minimum_ != minimumSize()) {
            forget();
            text_ = text();
            font_ = font();
            margins_ = contentsMargins();
            minimum_ = minimumSize();
        }
    }

    /// The hints as the label gives them: the preferred size at the width of
    /// a balanced block of text, the narrowest width that breaks no word and
    /// the height of the text unwrapped.
    void hints() const {
        // Polishing can apply the style sheet's font, so it comes before sync; the other way
        // round, the comparison would be made against a font about to be replaced.
        const_cast<GuideTextLabel*>(this)->ensurePolished();
        sync();
        if (hints_) return;
        size_hint_ = size_for_width(-1);
        minimum_size_hint_ = QSize(size_for_width(0).width(),
                                   std::min(size_for_width(QWIDGETSIZE_MAX).height(), size_hint_.height()));
        // Set last, so the flag stands only when both hints belong to the same text and font.
        hints_ = true;
    }

    // Measures the whole label, margins included. A width of 0 or more is the label's outer width;
    // a negative one lets the document choose a balanced width. With 4 pixels of contents margin
    // on each side and no margin(), a width of 200 lays the text out at 192 and the 8 are added
    // back afterwards. Without word wrap the width asked plays no part.
    QSize size_for_width(int width) const {
        // Built once and then only laid out again at other widths, as parsing the HTML for each
        // question would be wasted work. The alignment is taken over at this moment; the panel
        // sets it while the text is still empty, so before anything is measured.
        if (!measure_) {
            measure_ = std::make_unique<QTextDocument>();
            measure_->setUndoRedoEnabled(false);
            measure_->setDefaultFont(font());
            measure_->setHtml(text());
            QTextOption option = measure_->defaultTextOption();
            option.setAlignment(alignment());
            option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
            measure_->setDefaultTextOption(option);
            QTextFrameFormat frame = measure_->rootFrame()->frameFormat();
            // A text document has a margin of its own by default, which would be counted on top of
            // the label's margins.
            frame.setMargin(0);
            measure_->rootFrame()->setFrameFormat(frame);
        }
        const int extra = 2 * margin();
        const QMargins margins = contentsMargins();
        if (!wordWrap()) measure_->setTextWidth(-1);
        else if (width >= 0) measure_->setTextWidth(std::max(width - extra - margins.left() - margins.right(), 0));
        else measure_->adjustSize();
        const QSizeF size = measure_->size();
        // Rounded up, as a size cut down to whole pixels could clip the last line or force another
        // wrap.
        const QSize text_size(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
        return (text_size + QSize(extra, extra) + QSize(margins.left() + margins.right(), margins.top() + margins.bottom()))
            .expandedTo(minimumSize());
    }

    // Mutable because Qt asks its size questions through const methods, and these fill the cache.
    mutable QHash<int, int> heights_;
    mutable bool hints_ = false;
    mutable QSize size_hint_;
    mutable QSize minimum_size_hint_;
    mutable std::unique_ptr<QTextDocument> measure_;
    mutable QString text_;
    mutable QFont font_;
    mutable QMargins margins_;
    mutable QSize minimum_;
};

} // namespace

// Built at the first call and kept until the program ends, so references and pointers into it stay
// valid. The labels are fetched in that first call as well and are not refreshed later.
const std::vector<GuideToolGroup>& tool_groups() {
    static const std::vector<GuideToolGroup> groups = [] {
        const auto tool = [](ToolMode mode, const char* icon) {
            return GuideGroupTool{mode, tool_button_label(mode), QString::fromLatin1(icon)};
        };
        return std::vector<GuideToolGroup>{
            {QStringLiteral("描画"),
             {tool(T::LINE, "line"), tool(T::POLYLINE, "polyline"), tool(T::CIRCLE, "circle"), tool(T::ARC, "arc"),
              tool(T::RECTANGLE, "rectangle"), tool(T::POLYGON, "polygon"), tool(T::ELLIPSE, "ellipse"),
              tool(T::HATCH, "hatch"), tool(T::BLOCK_INSERT, "block")}},
            {QStringLiteral("寸法"),
             {tool(T::DIM_LINEAR, "dim_linear"), tool(T::DIM_ALIGNED, "dim_aligned"), tool(T::DIM_RADIUS, "dim_radius"),
              tool(T::DIM_DIAMETER, "dim_diameter"), tool(T::DIM_ANGULAR, "dim_angular"), tool(T::LEADER, "leader")}},
            {QStringLiteral("修正"),
             {tool(T::STRETCH, "stretch"), tool(T::PARAMETRIC, "stretch"), tool(T::MOVE, "move"), tool(T::COPY, "copy"),
              tool(T::MIRROR, "mirror"), tool(T::SCALE, "scale"), tool(T::OFFSET, "offset"), tool(T::ROTATE, "rotate"),
              tool(T::CORNER, "corner"), tool(T::TRIM, "trim"), tool(T::CHAMFER, "chamfer"), tool(T::FILLET, "fillet"),
              tool(T::CENTER_POINT, "center"), tool(T::ERASE, "delete")}},
        };
    }();
    return groups;
}

// Returns the first group holding the tool, or null for a tool in no group, so callers must check.
// The pointer leads into the static list and must not be deleted.
const GuideToolGroup* guide_group_of(ToolMode button_tool) {
    for (const GuideToolGroup& group : tool_groups())
        for (const GuideGroupTool& tool : group.tools)
            if (tool.mode == button_tool) return &group;
    return nullptr;
}

QString group_tool_tip(ToolMode mode) { return tool_button_tip(mode); }

// Widgets appear from top to bottom in the order they are added, and only the scroll area has a
// stretch, so it takes the spare height. The children belong to the panel through Qt's parent
// links and need no deleting. The picture and the button row stay hidden until there is something
// to show.
GuidePanel::GuidePanel(QWidget* parent) : QWidget(parent) {
    // draw_diagram goes through this callable instead of calling make_diagram, and takes an empty
    // one as having no picture.
    diagram_maker = [](const QString& name, int w, int h, const QString& theme) {
        return make_diagram(name, w, h, theme);
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);

    _title = new QLabel(QStringLiteral("選択"), this);
    _title->setObjectName(QStringLiteral("guideTitle"));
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
    // An explicit minimum overrides the label's own minimum hint, which would be the size of the
    // picture it holds and would keep the panel from getting narrower.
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

    _text = new GuideTextLabel(this);
    _text->setObjectName(QStringLiteral("guideText"));
    _text->setTextFormat(Qt::RichText);
    _text->setWordWrap(true);
    _text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    _scroll = new RestyleScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The text label takes the width of the viewport and wraps to it, its height coming from
    // heightForWidth; that is why only vertical scrolling is needed.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    _text->setAutoFillBackground(false);
    // The scroll area becomes the label's parent and owner here.
    _scroll->setWidget(_text);
    layout->addWidget(_scroll, 1);
    // Their colours are rules of the window's sheet (by these object names):
    // a sheet of their own set again at each theme change would restyle the
    // guide's long text, and measure it, a second time.
    _title->setStyleSheet(QStringLiteral("font-size: 11pt; font-weight: bold;"));
    _text->setStyleSheet(QStringLiteral("font-size: 10pt; background: transparent;"));
}

void GuidePanel::set_mode(const QString& mode_name, const QString& guide_html) {
    _title->setText(mode_name);
    _text->setText(guide_html);
}

void GuidePanel::set_theme(const QString& theme) {
    // Any value but "light" counts as dark. The redraw uses the width already shown, so a theme
    // change does not alter the layout; with no picture shown, the theme simply waits for the next
    // drawing.
    _theme = theme == QLatin1String("light") ? QStringLiteral("light") : QStringLiteral("dark");
    if (_diagram_name && !_diagram_image.isNull()) draw_diagram(_diagram_image.width());
}

// A panel of 40 pixels or less is treated as not laid out yet and gets the full design width.
// Otherwise 20 pixels are left free within limits of 120 and 226: a panel of 200 gives 180, one of
// 100 gives 120 and one of 300 gives 226.
int GuidePanel::_diagram_width_for(int panel_width) {
    const int available = panel_width > 40 ? std::max(120, panel_width - 20) : DIAGRAM_W;
    return std::min(DIAGRAM_W, available);
}

void GuidePanel::set_diagram(const std::optional<QString>& name) {
    // An empty name counts as none. The name is kept even when its drawing fails, so resizeEvent
    // tries again at the next resize.
    _diagram_name = name && !name->isEmpty() ? name : std::nullopt;
    if (!_diagram_name) {
        _diagram_image = QImage();
        _diagram->clear();
        _diagram->hide();
        return;
    }
    draw_diagram(_diagram_width_for(width()));
}

// Needs _diagram_name to be set, as it is dereferenced unchecked; the callers test it first. The
// height keeps the design proportions: a width of 180 gives 138 * 180 / 226 = 109.9, rounded to
// 110.
void GuidePanel::draw_diagram(int picture_width) {
    const int picture_height = static_cast<int>(std::lround(double(DIAGRAM_H) * picture_width / DIAGRAM_W));
    std::optional<QImage> image;
    try {
        if (diagram_maker) image = diagram_maker(*_diagram_name, picture_width, picture_height, _theme);
    } catch (const std::exception& e) {
        log_line("guide", std::string("the guide picture could not be drawn: ") + e.what());
        image.reset();
    }
    // An empty maker, an unknown name and a caught exception all end here: the old picture is
    // removed rather than left beside the wrong tool.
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
    // Deleting the layout items above leaves the buttons themselves alive. They are hidden at once
    // because deleteLater waits for the event loop, and until then they would show among the new
    // ones.
    for (QToolButton* button : _group_buttons) {
        button->hide();
        button->deleteLater();
    }
    _group_buttons.clear();
    // _group_columns returns at least 2, so 0 never matches and the next layout is sure to place
    // the buttons.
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
        button->setToolTip(group_tool_tip(tool.mode));
        // The grid decides the width, so a long label cannot widen the panel.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        button->setStyleSheet(BUTTON_STYLE);
        // The handler captures a copy, since the caller's list may be gone by the time of the
        // click.
        const ToolMode mode = tool.mode;
        connect(button, &QToolButton::clicked, this, [this, mode] { emit tool_selected(mode); });
        _group_buttons.push_back(button);
    }
    layout_group_buttons();
}

// n columns take n * needed plus n - 1 spacings, so adding one spacing to both sides turns the fit
// into a plain division. The result stays between 2 and 5, even where two columns are too narrow
// for the longest text.
int GuidePanel::_group_columns() const {
    QFont small = font();
    small.setPointSizeF(8);
    const QFontMetrics metrics(small);
    // The starting value keeps a column wider than the 20 pixel icon when all the labels are
    // short.
    int widest = 22;
    for (const QToolButton* button : _group_buttons) widest = std::max(widest, metrics.horizontalAdvance(button->text()));
    const int needed = widest + 4;
    const int available = width() - 2 * MARGIN;
    return std::clamp((available + GROUP_SPACING) / (needed + GROUP_SPACING), 2, 5);
}

void GuidePanel::layout_group_buttons() {
    const int cols = _group_columns();
    // Resizes come often, so nothing moves while the column count is the same. The item count is
    // checked as well, to notice a grid that does not hold all the buttons.
    if (cols == _group_cols && _group_grid->count() == static_cast<int>(_group_buttons.size())) return;
    _group_cols = cols;
    while (QLayoutItem* item = _group_grid->takeAt(0)) delete item;
    // Fills row by row: with 3 columns, button 7 lands in row 2, column 1, both counted from 0.
    for (std::size_t i = 0; i < _group_buttons.size(); ++i)
        _group_grid->addWidget(_group_buttons[i], static_cast<int>(i) / cols, static_cast<int>(i) % cols);
}

void GuidePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_diagram_name) {
        // Same limits as _diagram_width_for, but without its special case, so a panel of 40 pixels
        // or less gives 120 here.
        const int wanted = std::min(DIAGRAM_W, std::max(120, width() - 20));
        // Differences of up to 2 pixels are left alone to spare redraws while dragging: a picture
        // 180 wide stays at a panel width of 202 and is redrawn at 203. A null image is always
        // tried again.
        if (_diagram_image.isNull() || std::abs(_diagram_image.width() - wanted) > 2) draw_diagram(wanted);
    }
    if (!_group_buttons.empty()) layout_group_buttons();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_guide_panel.cpp"
