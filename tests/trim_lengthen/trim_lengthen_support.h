#pragma once
// A window for the line-end tools: a new drawing, the distance dialogs
// answered with the numbers given in turn. Tests add their entities, then
// show the window at one pixel per unit so that clicks pick.
#include <QDialog>

#include <string>
#include <vector>

#include "app/support/number_fields.h"
#include "dxf/entities/factories.h"
#include "tools_support.h"
#include "tests/support/fake_dialog_host.h"

namespace trim_lengthen_test {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;

struct LineWindow : tools_test::ToolWindow {
    /// The answers of the distance dialogs in turn; none left cancels.
    std::vector<double> answers;
    QStringList titles;
    /// The value each dialog proposed.
    std::vector<double> proposed;
    LineWindow() {
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            titles << dialog.windowTitle();
            auto* field = dialog.findChild<pelmio::ExprDoubleSpinBox*>();
            proposed.push_back(field ? field->value() : -1.0);
            if (answers.empty() || !field) return static_cast<int>(QDialog::Rejected);
            field->setValue(answers.front());
            answers.erase(answers.begin());
            return static_cast<int>(QDialog::Accepted);
        };
    }
    EntityPtr line(Vec3 a, Vec3 b) const { return pelmio::dxf::add_line(doc().modelspace(), a, b); }
    std::size_t undo_depth() const { return w->context()->cmd_history.undo_stack().size(); }
};

inline Vec3 at(const EntityPtr& e, const char* name) { return tools_test::point(e, name); }

inline void expect_xyz(const Vec3& p, Vec3 want, const std::string& what) {
    EXPECT_NEAR(p.x, want.x, 1e-9) << what;
    EXPECT_NEAR(p.y, want.y, 1e-9) << what;
    EXPECT_NEAR(p.z, want.z, 1e-9) << what;
}

} // namespace trim_lengthen_test
