// Draw order in the window: the menu, the command bar and the direction
// question move the selection to the front or the back as one undo step,
// with the readiness, lock and nothing-to-do messages, and the large-drawing
// scene painting the moved entities over the others.
#include <gtest/gtest.h>

#include <QAction>
#include <QInputDialog>
#include <QMenu>

#include "app/input/command_bar_controller.h"
#include "app/menus/context_menu.h"
#include "app/draw_order/draw_order_controller.h"
#include "core/commands/draw_order_command.h"
#include "dxf/named/table_rows.h"
#include "modules/state/draw_order/draw_order.h"
#include "picking_support.h"
#include "render/heavy_scene/heavy_scene.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;
using picking_test::line_on;
using picking_test::PickWindow;

namespace {

/// Three lines on "0" and one on the layer "L"; R2010.
std::shared_ptr<dxf::Document> four_lines() {
    auto doc = dxf::new_document();
    doc->layers().add("L");
    // Line i lies at y = i and is added in that order, so the drawing starts with storage order
    // and drawing order alike.
    for (int i = 0; i < 3; ++i) line_on(doc->modelspace(), {0, double(i), 0}, {10, double(i), 0});
    // The only entity on "L", so locking that layer holds back just the last line.
    line_on(doc->modelspace(), {0, 3, 0}, {10, 3, 0}, "L");
    return doc;
}

struct OrderWindow : PickWindow {
    explicit OrderWindow(std::shared_ptr<dxf::Document> doc = four_lines()) : PickWindow(std::move(doc)) {
        draw_order::install_draw_order();
    }
    /// The window's draw-order operations, run directly.
    DrawOrderController order{*w, *w, w->scene(), *w, *w};
    // Storage order, while the next method gives the order of painting, from the back to the
    // front. The two part once a sort table is in use, so a test has to pick the one it means.
    std::vector<EntityPtr> lines() const { return ms().space().entities(); }
    std::vector<EntityPtr> drawn() const { return draw_order::effective_order(ms()); }
    void select(std::vector<EntityPtr> entities) const { w->context()->selected_entities = std::move(entities); }
    // Matches the submenu's title first, because the action's text alone might also occur in
    // another menu. The result is nullptr when nothing fits.
    QAction* menu_action(const QString& submenu, const QString& text) const {
        for (QMenu* menu : w->findChildren<QMenu*>()) {
            if (menu->title() != submenu) continue;
            for (QAction* a : menu->actions()) {
                if (a->text() == text) return a;
            }
        }
        return nullptr;
    }
};

TEST(DrawOrderWindow, TheMenuAndTheCommandBarMoveTheSelectionAsOneUndoStep) {
    OrderWindow t;
    const std::vector<EntityPtr> l = t.lines();
    QAction* back = t.menu_action(QStringLiteral("表示順序"), QStringLiteral("最背面へ"));
    ASSERT_NE(back, nullptr);
    t.select({l[1], l[2]});
    back->trigger();
    // Moved entities keep their order among themselves: 1 and 2 go below 0 and 3 but do not swap
    // places.
    EXPECT_EQ(t.drawn(), (std::vector<EntityPtr>{l[1], l[2], l[0], l[3]}));
    EXPECT_EQ(t.message(), QStringLiteral("[表示順序] 2 個の図形を最背面へ移しました | Ctrl+Z: 戻す"));
    EXPECT_EQ(t.w->context()->cmd_history.top()->description(), "表示順序 (最背面へ・2 個)");

    t.select({l[1]});
    t.w->command_bar().execute_command(QStringLiteral("FRONT"));
    EXPECT_EQ(t.drawn().back(), l[1]);
    // Two moves, two undos: the first move took two lines but counts as one step.
    t.w->undo();
    t.w->undo();
    EXPECT_EQ(t.drawn(), l);
    // The order alone would also look right with a leftover table that lists the lines in their
    // first order, so the table itself must be gone.
    EXPECT_EQ(dxf::find_sortents_table(t.ms()), nullptr) << "the drawing had no table before";
}

TEST(DrawOrderWindow, TheCanvasMenuEntriesRunTheMoves) {
    OrderWindow t;
    const std::vector<EntityPtr> l = t.lines();
    t.select({l[0]});
    std::map<QString, CommandId> handler_of;
    // Collects the entries offered for one selected line and maps each text to its command.
    // Running that command through the window then checks both the wording and the handler behind
    // it.
    for (const ContextItem& item : canvas_context_items(context_facts({l[0]}, 0, false))) handler_of[item.text] = item.command;
    for (const auto& [text, last] : {std::pair{QStringLiteral("最前面へ (表示順序)"), l[0]},
                                     std::pair{QStringLiteral("最背面へ (表示順序)"), l[3]}}) {
        ASSERT_TRUE(handler_of.count(text)) << text.toStdString();
        const std::function<void()> run = t.w->commands().call(handler_of.at(text));
        // Checked before the call, because calling an empty std::function throws.
        ASSERT_TRUE(run) << text.toStdString();
        run();
        EXPECT_EQ(t.drawn().back(), last) << text.toStdString();
    }
}

TEST(DrawOrderWindow, RefusalsSayWhyAndChangeNothing) {
    OrderWindow t;
    const std::vector<EntityPtr> l = t.lines();
    struct Case {
        const char* what;
        std::vector<EntityPtr> selection;
        const char* where;
        QString message;
    };
    const Case cases[] = {
        {"nothing selected", {}, "front",
         QStringLiteral("[表示順序] 先に［選択］で図形を選んでください（選んだ図形を、最前面または最背面へ移します）")},
        {"already at the front", {l[3]}, "front",
         QStringLiteral("[表示順序] 選んだ図形は、すでに最前面にあります（図面は変えていません）")},
        {"unknown place", {l[0]}, "middle", QStringLiteral("[表示順序] 行き先が分かりません: middle")},
    };
    // The cases share one window. This works because a refusal leaves the order as it was, so each
    // case starts again from l.
    for (const Case& c : cases) {
        t.select(c.selection);
        EXPECT_FALSE(t.order.apply(c.where)) << c.what;
        EXPECT_EQ(t.message(), c.message) << c.what;
        EXPECT_EQ(t.drawn(), l) << c.what;
    }
    // Entities on a locked layer stay where they are.
    dxf::Layer(t.doc().layers().get("L")).lock();
    t.select({l[3]});
    // The only selected line is locked, so nothing can move and apply reports false.
    EXPECT_FALSE(t.order.apply("back"));
    EXPECT_EQ(t.drawn(), l);
    t.select({l[3], l[2]});
    // With a mixed selection the locked line is passed over and the rest still moves: 2 goes to
    // the back, 3 keeps its place, and apply reports true.
    EXPECT_TRUE(t.order.apply("back"));
    EXPECT_EQ(t.drawn(), (std::vector<EntityPtr>{l[2], l[0], l[1], l[3]}));
}

TEST(DrawOrderWindow, TheQuestionOffersBothDirectionsAndMayBeCancelled) {
    OrderWindow t;
    const std::vector<EntityPtr> l = t.lines();
    t.select({l[0]});
    QString label, preset;
    // Answers in the user's place. The label and the preset are read before the text is changed,
    // so they show what the question offered. The cast to a reference throws if some other dialog
    // is opened.
    pelmio::fake_dialogs(*t.w).dialog = [&](QDialog& d) {
        auto& box = dynamic_cast<QInputDialog&>(d);
        label = box.labelText();
        preset = box.textValue();
        box.setTextValue(QStringLiteral("最前面へ"));
        return int(QDialog::Accepted);
    };
    t.w->command_bar().execute_command(QStringLiteral("DR"));
    EXPECT_EQ(label, QStringLiteral("選んだ図形（1 個）を、どこへ移しますか:"));
    EXPECT_EQ(preset, QStringLiteral("最背面へ"));
    EXPECT_EQ(t.drawn().back(), l[0]);

    // Replaces the accepting answer, so the next question is turned down and only the message is
    // left to check.
    pelmio::fake_dialogs(*t.w).dialog = [](QDialog&) { return int(QDialog::Rejected); };
    t.order.ask();
    EXPECT_EQ(t.message(), QStringLiteral("[表示順序] 変更をやめました（図面は変えていません）"));
}

TEST(DrawOrderWindow, AnOldVersionKeepsTheMoveAsStorageOrderAndSaysSo) {
    std::shared_ptr<dxf::Document> doc(dxf::new_document(dxf::R2000).release());
    // Built here and not by four_lines, because the version has to be chosen when the document is
    // created.
    for (int i = 0; i < 3; ++i) line_on(doc->modelspace(), {0, double(i), 0}, {10, double(i), 0});
    OrderWindow t(doc);
    const std::vector<EntityPtr> l = t.lines();
    t.select({l[0]});
    EXPECT_TRUE(t.order.apply("front"));
    // Looks at storage order and not at the drawn order: in this version the line itself moves to
    // the end of the space.
    EXPECT_EQ(t.lines().back(), l[0]);
    EXPECT_EQ(t.message(),
              QStringLiteral("[表示順序] 1 個の図形を最前面へ移しました・この図面の版では、図形の並び順で残します | Ctrl+Z: 戻す"));
}

TEST(DrawOrderLevelsOnScreen, ReorderedLinesAreBundledPerLevelAndStackedInOrder) {
    auto doc = dxf::new_document();
    std::vector<EntityPtr> l;
    // Lines of one layer and one style, so the draw level is what keeps them in separate bundles.
    for (int i = 0; i < 8; ++i) l.push_back(line_on(doc->modelspace(), {0, double(i), 0}, {10, double(i), 0}));
    draw_order::install_draw_order();
    dxf::BlockLayout& ms = doc->modelspace();
    DrawOrderCommand(doc.get(), draw_order::plan_move(ms, {l[5]}, draw_order::BACK)).execute();
    // Planned only after the first move has run, since a plan starts from the order the drawing
    // has at that moment.
    DrawOrderCommand(doc.get(), draw_order::plan_move(ms, {l[2]}, draw_order::FRONT)).execute();
    const draw_order::Levels levels = draw_order::levels_of(ms);
    ASSERT_GE(levels.count, 3);

    HeavyScene heavy(*doc, dxf::Configuration{});
    // The entities are emitted first and then assembled; the bundles are read only after both
    // steps, when each must have its item.
    heavy.emit_all();
    heavy.assemble();
    std::map<int, double> z_of_level;
    for (const auto& b : heavy.bundles()) {
        ASSERT_TRUE(b->item);
        EXPECT_DOUBLE_EQ(b->item->zValue(), levels.z_of(b->key.level));
        z_of_level[b->key.level] = b->item->zValue();
    }
    const int back = levels.level_of(*l[5]), front = levels.level_of(*l[2]), middle = levels.level_of(*l[0]);
    // A higher z value is painted later in a Qt scene, so z has to grow from back to front. The
    // lookup throws if a level ended up without a bundle.
    EXPECT_LT(z_of_level.at(back), z_of_level.at(middle));
    EXPECT_LT(z_of_level.at(middle), z_of_level.at(front));
}

} // namespace
