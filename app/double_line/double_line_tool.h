#pragma once
// The double-line tool: walls and pipe runs of 2 to 16 parallel lines along
// clicked points, each finished shape one undo step. Its settings (spacing,
// justification, count, per-line spacings and linetypes) live in the settings
// store and apply to every document of the window; end caps last as long as
// the window. The settings panel shows exactly while the tool is active, and
// a change there takes effect on the ghost at once and on the final shape.
#include <QPainterPath>
#include <QPointer>
#include <QString>

#include <optional>

#include "app/tools/tool.h"
#include "modules/draw/double_line/double_line.h"
#include "modules/draw/double_line_settings/double_line_settings.h"

namespace pelmio {

class DoubleLinePanel;

/// The ghost of a built shape: every line a subpath (closed for a ring),
/// every cap a segment of its own.
QPainterPath multiline_path(const double_line::MultiLineResult& shape);

class DoubleLineTool final : public Tool {
public:
    explicit DoubleLineTool(ToolHost& host) : Tool(host) {}
    ~DoubleLineTool() override;
    /// Shows the panel (at the canvas's corner the first time).
    void start() override;
    /// Shows the start prompt.
    void entered() override;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    /// Enter, Space or a right click on nothing: with 2 or more points the
    /// shape is finished open (a refusal keeps the points); false with fewer.
    bool finish() override;
    /// Hides the panel; the points belong to the document and go with it.
    void cancel() override;

    /// Before the tool or the document is left: a shape of 2 or more points
    /// is finished open. The refusal text when that failed, else nothing.
    std::optional<QString> settle();
    /// Esc on the canvas or the panel closed: settles, leaves for SELECT and
    /// shows a refusal again for 8000 ms.
    void end();
    /// A key typed on the canvas before the first point: a digit, ".", "("
    /// or "（" opens the spacing field with it. True when taken.
    bool type_width(const QString& text);
    /// Finishes the placed points as a shape; true when it was added.
    bool finalize(bool closed = false);
    /// The panel's close-and-finish button.
    void close_shape();

    /// The settings, loaded from the store on first use.
    double_line::DoubleLineSettings& settings();
    /// Takes the panel's settings, stores them and redraws the ghost.
    void panel_changed();
    /// The panel, built on first demand when `create`; null when it cannot be built.
    DoubleLinePanel* panel(bool create = false);
    /// The start prompt and the status while drawing.
    QString hint();
    void show_status();
    /// "2線" or "マルチライン" for the present count.
    QString kind();

private:
    /// A refusal: in the status bar after the tool's name and as the panel's red notice.
    void say(const QString& text);
    QString locked_text(const std::string& layer) const;
    void sync_panel(DoubleLinePanel& panel);
    void show_panel();
    void back_to_canvas(bool show_hint);
    double_line::MultiLineResult build(const std::vector<dxf::Vec2>& path, bool closed);
    std::vector<dxf::Vec2> placed() const;
    double close_radius();

    std::optional<double_line::DoubleLineSettings> settings_;
    QPointer<DoubleLinePanel> panel_;
    bool panel_positioned_ = false;
    bool active_ = false;
    /// Where the pointer was last, for redrawing the ghost after a settings change.
    std::optional<dxf::Vec2> cursor_;
    /// The last refusal said, shown again when the tool is left right after it.
    QString last_refusal_;
};

} // namespace pelmio
