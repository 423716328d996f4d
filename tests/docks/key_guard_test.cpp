// The key guard of the window's lists and combo boxes: plain keys stay with
// the focused widget, keys with Ctrl, Alt or Meta, Esc and the function keys
// still reach the window's shortcuts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QTest>

#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/support/number_fields.h"
#include "app/properties/panel_key_guard.h"
#include "app/properties/properties_controller.h"
#include "app/properties/properties_panel.h"
#include "picking_support.h"

using namespace pelmio;
using picking_test::line_on;
using picking_test::PickWindow;

TEST(PanelKeyGuard, KeepsPlainKeysOnly) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool kept;
    };
    for (const Case& c : {Case{Qt::Key_L, {}, true}, Case{Qt::Key_A, Qt::ShiftModifier, true},
                          Case{Qt::Key_Delete, {}, true}, Case{Qt::Key_Space, {}, true},
                          Case{Qt::Key_Z, Qt::ControlModifier, false}, Case{Qt::Key_L, Qt::AltModifier, false},
                          Case{Qt::Key_L, Qt::MetaModifier, false}, Case{Qt::Key_Escape, {}, false},
                          Case{Qt::Key_F1, {}, false}, Case{Qt::Key_F8, Qt::ShiftModifier, false},
                          Case{Qt::Key_F35, {}, false}}) {
        const QKeyEvent event(QEvent::ShortcutOverride, c.key, c.mods);
        EXPECT_EQ(panel_keeps_key(event), c.kept) << c.key << " " << c.mods;
    }
}

TEST(PanelKeyGuard, ListsAndComboBoxesKeepPlainKeysWhileShortcutsWithModifiersStillWork) {
    PickWindow win;
    const EntityPtr line = line_on(win.ms(), {0, 0, 0}, {10, 0, 0});
    win->layer_panel().layer_panel_show();
    QApplication::setActiveWindow(win.w.get());
    // The shortcut itself works from the canvas.
    win->canvas()->setFocus();
    QTest::keyClick(win->canvas(), Qt::Key_L);
    ASSERT_EQ(win->tool_mode(), ToolMode::LINE);
    win->set_tool(ToolMode::SELECT);

    QListWidget* list = win->layer_panel().panel()->_list;
    list->setFocus();
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_L);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    // In the layer choice, A does not switch to the arc tool.
    win->context()->selected_entities = {line};
    win->properties().update_properties_panel();
    QComboBox* layers = win->properties().panel()->_prop_layer_combo;
    layers->setFocus();
    QTest::keyClick(layers, Qt::Key_A);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);

    // Ctrl+Z from the list undoes.
    QComboBox* weights = win->properties().panel()->_prop_lw;
    win->properties().on_prop_lineweight_changed(weights->findData(50));
    ASSERT_EQ(line->attribs().get_int(dxf::ATTR_LINEWEIGHT), 50);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(line->attribs().get_int(dxf::ATTR_LINEWEIGHT).has_value());

    // Esc reaches the window, which ends the tool.
    win->set_tool(ToolMode::LINE);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
}
