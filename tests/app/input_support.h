#pragma once
// Helpers of the typed-input tests: typing into the box beside the cursor and
// into the command bar as a user does, text committed by an input method,
// and a drawing of a U-shaped outline beside a rectangle, a circle and a line.
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "app/input/command_bar_controller.h"
#include "app/input/command_line_edit.h"
#include "app/input/dyn_input_edit.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "tools_support.h"
#include "app/input/dynamic_input_controller.h"

namespace input_test {

using pelmio::dxf::Vec2;

/// Text as an input method commits it (full-width digits and signs cannot be
/// sent as key presses).
inline void commit_text(QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

/// Types `text` into the box (as keys when it is Latin-1, else as an input
/// method commit) and presses Enter.
inline void type_into(QLineEdit* field, const QString& text) {
    bool latin = true;
    for (const QChar c : text) latin = latin && c.unicode() < 0x80;
    if (latin) QTest::keyClicks(field, text);
    else commit_text(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

/// A shown window with a drawing, for dynamic input.
struct InputWindow : tools_test::ToolWindow {
    InputWindow() {
        // The box counts as open only on a shown window.
        w->resize(1000, 700);
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    pelmio::DynInputEdit* box() const { return w->dyn_input().edit(); }
    bool box_shown() const { return w->dyn_input().dyn_visible(); }
    /// Types into the dynamic-input box, which must be open.
    void dyn(const QString& text) const {
        ASSERT_TRUE(box_shown()) << text.toStdString();
        type_into(box(), text);
    }
    /// Runs an entry of the command bar as typed.
    void bar(const QString& text) const { type_into(w->command_bar().edit(), text); }
    QString result() const { return w->command_bar().result()->text(); }
    /// Moves the pointer over the canvas to a viewport pixel; the world point it reads.
    Vec2 hover(QPoint pixel) const {
        QWidget* vp = w->canvas()->viewport();
        QMouseEvent e(QEvent::MouseMove, QPointF(pixel), vp->mapToGlobal(QPointF(pixel)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
        return *w->canvas()->last_cursor_world();
    }
};

inline pelmio::dxf::EntityPtr add_lwpolyline(pelmio::dxf::Document& doc, const std::vector<Vec2>& points,
                                             bool closed) {
    pelmio::dxf::PointList list;
    for (const Vec2& p : points) list.push_back({p.x, p.y});
    return pelmio::dxf::add_lwpolyline(doc.modelspace(), list, "xy", closed);
}

inline std::vector<Vec2> lw_points(const pelmio::dxf::EntityPtr& e) {
    std::vector<Vec2> out;
    for (const auto& v : std::dynamic_pointer_cast<pelmio::dxf::LWPolyline>(e)->vertices()) out.push_back({v.x, v.y});
    return out;
}

} // namespace input_test
