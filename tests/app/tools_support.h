#pragma once
// Helpers of the tool tests: a window with a new drawing whose tool dialogs
// are answered as told, and readers of the model space.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/support/number_fields.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "app/tools/circle_arc_tools.h"
#include "app/tools/draw_tools.h"
#include "app/hatch/hatch_tool.h"
#include "app/tools/review_pick_tool.h"
#include "documents_support.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "tests/support/fake_dialog_host.h"

namespace tools_test {

using pelmio::ToolMode;

/// Answers the regular-polygon dialog with `answer` as a user would set it;
/// no answer cancels it.
inline int answer_polygon_dialog(QDialog& dialog, const std::optional<pelmio::PolygonParams>& answer) {
    if (!answer) return QDialog::Rejected;
    auto* sides = dialog.findChild<QSpinBox*>(QStringLiteral("polygon_sides"));
    const QList<QRadioButton*> kinds = dialog.findChildren<QRadioButton*>();  // inscribed, then circumscribed
    if (!sides || kinds.size() != 2) return QDialog::Rejected;
    sides->setValue(answer->sides);
    kinds[answer->inscribed ? 0 : 1]->setChecked(true);
    return QDialog::Accepted;
}

/// A main window with a new empty drawing, recorded boxes, and the polygon
/// and hatch dialogs answered as told.
struct ToolWindow {
    QTemporaryDir dir;
    docs_test::Boxes boxes;
    std::unique_ptr<pelmio::MainWindow> w;
    /// The polygon dialog's answer (none cancels) and how often it was shown.
    std::optional<pelmio::PolygonParams> polygon{pelmio::PolygonParams{6, true}};
    int polygon_asked = 0;

    explicit ToolWindow(bool with_drawing = true) {
        w = docs_test::window_in(dir);
        w->scene().scene_builder = docs_test::square_builder();
        pelmio::fake_dialogs(*w).box = boxes.hook();
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            // Only the polygon dialog is answered here; the others show.
            if (!dialog.findChild<QSpinBox*>(QStringLiteral("polygon_sides")))
                return pelmio::fake_dialogs(*w).show_real(dialog);
            ++polygon_asked;
            return answer_polygon_dialog(dialog, polygon);
        };
        w->guide().set_show_tool_guides(false);
        if (with_drawing) w->new_document();
    }
    ToolWindow(const ToolWindow&) = delete;
    ToolWindow& operator=(const ToolWindow&) = delete;
    pelmio::MainWindow* operator->() const { return w.get(); }
    pelmio::dxf::Document& doc() const { return *w->document(); }
    QString message() const { return w->status_line()->currentMessage(); }
    void click(double x, double y) const { w->on_point_clicked(x, y); }
    std::size_t points() const { return w->tool_points().size(); }
    /// The model-space entities of one type, in storage order.
    std::vector<pelmio::dxf::EntityPtr> all(const std::string& type) const {
        std::vector<pelmio::dxf::EntityPtr> out;
        for (const pelmio::dxf::EntityPtr& e : doc().modelspace())
            if (e && e->dxftype() == type) out.push_back(e);
        return out;
    }
    std::size_t count() const { return doc().modelspace().size(); }
    /// Shows the window at one pixel per unit about the origin, so that clicks can pick.
    void show_for_picks() {
        w->resize(1000, 700);
        w->show();
        QApplication::processEvents();
        w->scene().render_and_show(false);
        w->canvas()->setTransform(QTransform::fromScale(1, -1));
        w->canvas()->centerOn(0, 0);
        w->canvas()->_update_lod();
    }
};

/// Shows the live preview of the tool of `mode` with the cursor at `at`, as a pointer move would.
inline bool preview_at(pelmio::MainWindow& w, ToolMode mode, pelmio::dxf::Vec2 at) {
    pelmio::Tool* tool = w.tools().find(mode);
    return tool && tool->move(at);
}

/// The window's regular-polygon tool.
inline pelmio::PolygonTool& polygon_tool(pelmio::MainWindow& w) {
    return dynamic_cast<pelmio::PolygonTool&>(*w.tools().find(ToolMode::POLYGON));
}

/// The window's point request of the conversion review.
inline pelmio::ReviewPickTool& review_pick_tool(pelmio::MainWindow& w) {
    return dynamic_cast<pelmio::ReviewPickTool&>(*w.tools().find(ToolMode::REVIEW_PICK));
}

/// The window's centre-point tool.
inline pelmio::CenterPointTool& center_point_tool(pelmio::MainWindow& w) {
    return dynamic_cast<pelmio::CenterPointTool&>(*w.tools().find(ToolMode::CENTER_POINT));
}

/// The window's hatch tool.
inline pelmio::HatchTool& hatch_tool(pelmio::MainWindow& w) {
    return dynamic_cast<pelmio::HatchTool&>(*w.tools().find(ToolMode::HATCH));
}

/// The window's polyline or spline tool.
inline pelmio::PointChainTool& chain_tool(pelmio::MainWindow& w, ToolMode mode) {
    return dynamic_cast<pelmio::PointChainTool&>(*w.tools().find(mode));
}

/// The window's tool of `mode` as the class it is built as.
template <class ToolClass>
ToolClass& tool_as(pelmio::MainWindow& w, ToolMode mode) {
    return dynamic_cast<ToolClass&>(*w.tools().find(mode));
}

/// Types `value` into a modify dialog: its expression field, or the count of
/// an integer dialog. False when the dialog has neither.
inline bool fill_number_dialog(QDialog& dialog, double value) {
    if (auto* count = qobject_cast<QInputDialog*>(&dialog)) {
        count->setIntValue(static_cast<int>(value));
        return true;
    }
    auto* field = dialog.findChild<pelmio::ExprDoubleSpinBox*>();
    if (!field) return false;
    field->setValue(value);
    return true;
}

inline pelmio::dxf::Vec3 point(const pelmio::dxf::EntityPtr& e, const char* name) {
    return std::get<pelmio::dxf::Vec3>(e->get_or_default(name));
}

/// Checks a point's x and y, naming the point in a failure.
inline void expect_at(const pelmio::dxf::Vec3& p, double x, double y, const std::string& what) {
    EXPECT_NEAR(p.x, x, 1e-9) << what;
    EXPECT_NEAR(p.y, y, 1e-9) << what;
}

/// The x and y of a light polyline's vertices.
inline std::vector<pelmio::dxf::Vec2> lw_xy(const pelmio::dxf::EntityPtr& e) {
    std::vector<pelmio::dxf::Vec2> out;
    for (const auto& v : std::dynamic_pointer_cast<pelmio::dxf::LWPolyline>(e)->vertices()) out.push_back({v.x, v.y});
    return out;
}

inline double number(const pelmio::dxf::EntityPtr& e, const char* name) {
    const pelmio::dxf::DxfValue v = e->get_or_default(name);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return static_cast<double>(std::get<std::int64_t>(v));
}

/// Adds a layer to the drawing, locked when asked.
inline void add_layer(pelmio::dxf::Document& doc, const std::string& name, bool locked) {
    pelmio::dxf::RowPtr row = doc.layers().add(name);
    row->set("flags", std::int64_t{locked ? 4 : 0});
}

} // namespace tools_test
