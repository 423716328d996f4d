#pragma once
// Helpers of the tool tests: a window with a new drawing, delegates that
// record what the tools hand them, and readers of the model space.
#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/status_bar.h"
#include "documents_support.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"

namespace tools_test {

using pelmio::ToolMode;

/// Delegates that answer the dialogs as told and count the handed-on clicks.
struct FakeDelegates : pelmio::ToolDelegates {
    using ToolDelegates::ToolDelegates;
    std::optional<pelmio::PolygonParams> polygon{pelmio::PolygonParams{6, true}};
    std::optional<pelmio::HatchParams> hatch{pelmio::HatchParams{}};
    bool input_box_visible = false;
    int polygon_asked = 0, input_box_closed = 0, enclosed_fills = 0, erase_picks = 0;
    std::optional<pelmio::PolygonParams> ask_polygon_params() override {
        ++polygon_asked;
        return polygon;
    }
    std::optional<pelmio::HatchParams> ask_hatch_params() override { return hatch; }
    bool dynamic_input_visible() override { return input_box_visible; }
    void close_dynamic_input() override {
        if (input_box_visible) ++input_box_closed;
        input_box_visible = false;
    }
    bool hatch_fill_enclosed(double, double) override {
        ++enclosed_fills;
        return false;
    }
    void erase_pick(double, double) override { ++erase_picks; }
};

/// A main window with a new empty drawing, recorded boxes and fake delegates.
struct ToolWindow {
    QTemporaryDir dir;
    docs_test::Boxes boxes;
    std::unique_ptr<pelmio::MainWindow> w;
    FakeDelegates* fake = nullptr;

    explicit ToolWindow(bool with_drawing = true) {
        w = docs_test::window_in(dir);
        w->scene_builder = docs_test::square_builder();
        w->box_hook = boxes.hook();
        auto delegates = std::make_unique<FakeDelegates>(*w);
        fake = delegates.get();
        w->tool_delegates = std::move(delegates);
        w->_show_tool_guides = false;
        if (with_drawing) w->_new_document();
    }
    pelmio::MainWindow* operator->() const { return w.get(); }
    pelmio::dxf::Document& doc() const { return *w->_doc(); }
    QString message() const { return w->status->currentMessage(); }
    void click(double x, double y) const { w->_on_point_clicked(x, y); }
    std::size_t points() const { return w->_tool_points().size(); }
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
        w->_render_and_show(false);
        w->viewport->setTransform(QTransform::fromScale(1, -1));
        w->viewport->centerOn(0, 0);
        w->viewport->_update_lod();
    }
};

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
