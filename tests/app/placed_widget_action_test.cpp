// A widget put into the toolbar it was made in: it never leaves the bar (no
// restyle under the window's sheet), the bar shows it for its action, another
// container of the action gets no second one, and it goes with the bar.
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QWidgetAction>
#include <gtest/gtest.h>

#include <memory>

#include "app/widgets/placed_widget_action.h"

using namespace pelmio;

namespace {

/// Counts the parent changes of the widget it watches.
struct ParentMoves : QObject {
    int moves = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ParentChange) ++moves;
        return false;
    }
};

} // namespace

TEST(PlacedWidgetAction, AWidgetStaysInTheBarItWasMadeInAndGoesWithIt) {
    auto bar = std::make_unique<QToolBar>();
    bar->setStyleSheet(QStringLiteral("QLabel { font-size: 13pt; }"));
    auto* label = new QLabel(QStringLiteral("濃さ"), bar.get());
    ParentMoves moves;
    label->installEventFilter(&moves);

    EXPECT_EQ(add_placed_widget(bar.get(), label), label);
    ASSERT_EQ(bar->actions().size(), 1);
    QAction* action = bar->actions().front();
    EXPECT_EQ(bar->widgetForAction(action), label);
    EXPECT_EQ(label->parentWidget(), bar.get());
    EXPECT_EQ(moves.moves, 0);

    // The overflow menu, or any other container, shows the action by name.
    QMenu menu;
    menu.addAction(action);
    EXPECT_EQ(label->parentWidget(), bar.get());
    EXPECT_TRUE(menu.findChildren<QLabel*>().isEmpty());

    const QPointer<QLabel> gone(label);
    bar.reset();
    EXPECT_TRUE(gone.isNull());
}

TEST(PlacedWidgetAction, AWidgetMadeElsewhereIsMovedInAndNoneAddsNothing) {
    QToolBar bar;
    EXPECT_EQ(add_placed_widget(&bar, nullptr), nullptr);
    EXPECT_TRUE(bar.actions().isEmpty());

    QWidget elsewhere;
    auto* label = new QLabel(QStringLiteral("CAD作図"), &elsewhere);
    EXPECT_EQ(add_placed_widget(&bar, label), label);
    ASSERT_EQ(bar.actions().size(), 1);
    EXPECT_EQ(bar.widgetForAction(bar.actions().front()), label);
    EXPECT_EQ(label->parentWidget(), &bar);
}
