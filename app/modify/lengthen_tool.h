#pragma once
// The lengthen tool: its setting (method and value, kept for the life of the
// window), the settings panel that shows exactly while the tool is active,
// and what a click does. A right click ends the tool.
#include <QPointer>
#include <QString>

#include "app/tools/tool.h"
#include "dxf/model/entity.h"

namespace pelmio {

class LengthenPanel;

class LengthenTool final : public Tool {
public:
    using Tool::Tool;
    ~LengthenTool() override;
    /// Shows the panel, at the canvas's corner the first time.
    void start() override;
    void press(dxf::Vec2 at) override;
    /// Hides the panel.
    void cancel() override;
    bool right_pick(dxf::Vec2 at) override;

    /// "delta", "total" or "percent".
    const QString& method() const { return method_; }
    double value() const { return value_; }
    /// Takes a method and value (from the panel); an unknown method is ignored.
    void set_setting(const QString& method, double value);
    /// The settings panel, built on first demand when `create`; null when it cannot be built.
    LengthenPanel* panel(bool create = false);
    /// Lengthens `entity` at the end nearer `at` as one undo step; false when refused.
    bool apply(const dxf::EntityPtr& entity, dxf::Vec2 at);

private:
    /// A refusal: in the status bar and as the panel's red notice.
    void say(const QString& text);

    QString method_ = QStringLiteral("delta");
    double value_ = 100.0;
    QPointer<LengthenPanel> panel_;
    /// The panel is placed at the canvas's corner the first time only.
    bool panel_positioned_ = false;
    bool active_ = false;
};

} // namespace pelmio
