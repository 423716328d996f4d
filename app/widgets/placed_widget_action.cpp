#include "app/widgets/placed_widget_action.h"

#include <QPointer>
#include <QToolBar>
#include <QWidgetAction>

namespace pelmio {
namespace {

/// Hands the toolbar its widget where the widget already is. Only the bar it
/// was made in gets it, once; any other container (the overflow menu) gets
/// none and shows the action's text, as it does for a widget in use.
class PlacedWidgetAction : public QWidgetAction {
public:
    PlacedWidgetAction(QToolBar* bar, QWidget* widget) : QWidgetAction(bar), widget_(widget) {}

protected:
    QWidget* createWidget(QWidget* parent) override {
        if (handed_ || !widget_ || widget_->parentWidget() != parent) return nullptr;
        handed_ = true;
        return widget_;
    }

private:
    QPointer<QWidget> widget_;
    bool handed_ = false;
};

} // namespace

QWidget* add_placed_widget(QToolBar* bar, QWidget* widget) {
    if (!bar || !widget) return nullptr;
    // A widget made elsewhere is moved in as before.
    if (widget->parentWidget() != bar) {
        bar->addWidget(widget);
        return widget;
    }
    bar->addAction(new PlacedWidgetAction(bar, widget));
    return widget;
}

} // namespace pelmio
