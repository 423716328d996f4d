// The dimension style dialog on a window: what it shows, what OK stores and
// what it says.
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include "app/command_table/command_table.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/dimensions/dimension_style_dialog.h"
#include "app/support/number_fields.h"
#include "app/window/scene_controller.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "tools_support.h"

using namespace tools_test;
namespace dxf = pelmio::dxf;
using pelmio::DimensionStyleDialog;

namespace {

/// Opens the dialog from the window, lets `answer` fill it and returns its result.
struct StyleWindow : ToolWindow {
    // Has to be set before the dialog opens, since calling an empty std::function throws. Its
    // return value becomes the dialog's result.
    std::function<int(DimensionStyleDialog&)> answer;
    int shown = 0;
    // The line's ends are 18000 and 24000 apart on the two axes, so its length is √(18000² +
    // 24000²) = 30000.
    StyleWindow() {
        // A drawing 30,000 across: its automatic text height is 200.
        dxf::add_line(doc().modelspace(), {0, 0, 0}, {18000, 24000, 0});
        w->scene().refresh();
        pelmio::answer_dialogs<DimensionStyleDialog>(*w, [this](DimensionStyleDialog& dialog) {
            ++shown;
            return answer(dialog);
        });
    }
    // Gives the window's live settings, so a test can preset them before the dialog and read what
    // OK stored after it.
    pelmio::DimStyleSettings& settings() const { return w->dimension_settings().dim_style_settings(); }
};

// Selecting everything first makes the typed keys replace the old value instead of being added to
// it. The keys pass through the field's own input handling, which setText would bypass.
void type_in(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClicks(field, text);
}

} // namespace

// With automatic sizing on, the fields display the sizes worked out for the drawing but cannot be
// edited. OK stores those sizes, keeps the automatic mode and leaves the drawing's text unchanged.
TEST(DimensionStyleDialog, AutomaticSizesShowResolvedAndGreyAndOkKeepsThem) {
    StyleWindow t;
    const std::string before = dxf::write_string(t.doc());
    double shown_height = 0.0;
    t.answer = [&](DimensionStyleDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("寸法線スタイル"));
        EXPECT_TRUE(d.auto_box()->isChecked());
        EXPECT_FALSE(d.text_height_field()->isEnabled());
        EXPECT_FALSE(d.arrow_size_field()->isEnabled());
        // Switching the box off and on again checks that the fields follow it at once, and ends in
        // the state the dialog opened with.
        d.auto_box()->setChecked(false);
        EXPECT_TRUE(d.text_height_field()->isEnabled());
        d.auto_box()->setChecked(true);
        EXPECT_FALSE(d.arrow_size_field()->isEnabled());
        // Copied out while the dialog is open, for the comparison after it has closed.
        shown_height = d.text_height();
        return int(QDialog::Accepted);
    };
    t->commands().call(pelmio::CommandId::dim_style_dialog)();
    EXPECT_EQ(t.shown, 1);
    EXPECT_DOUBLE_EQ(shown_height, 200.0);
    EXPECT_TRUE(t.settings().auto_size);
    EXPECT_DOUBLE_EQ(t.settings().text_height, 200.0);
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("寸法スタイルを更新しました（自動: 文字高さ 200・")))
        << t.message().toStdString();
    EXPECT_EQ(dxf::write_string(t.doc()), before);
}

// Manual values go into the settings, and the scale factor also into the window's context. The
// written drawing stays the same.
TEST(DimensionStyleDialog, TypedValuesAreStoredAndTheFactorReachesTheDocument) {
    StyleWindow t;
    const std::string before = dxf::write_string(t.doc());
    t.answer = [&](DimensionStyleDialog& d) {
        d.auto_box()->setChecked(false);
        type_in(d.text_height_field()->line_edit(), QStringLiteral("1820/2"));
        // Makes the field evaluate the typed text, 1820/2 = 910, before the dialog is accepted.
        d.text_height_field()->interpretText();
        d.arrow_size_field()->setValue(3.0);
        d.offset_field()->setValue(5000.0);  // shown clamped to its range
        d.precision_field()->setValue(2);
        d.scale_factor_field()->setValue(50.0);
        // An empty layer name is not stored as such; the settings end up with the layer 寸法.
        d.layer_field()->setText(QString());
        return int(QDialog::Accepted);
    };
    t->commands().call(pelmio::CommandId::dim_style_dialog)();
    EXPECT_DOUBLE_EQ(t.settings().text_height, 910.0);
    EXPECT_DOUBLE_EQ(t.settings().arrow_size, 3.0);
    // The 5000 entered above was cut to the field's upper limit of 1000, and the cut value is what
    // gets stored.
    EXPECT_DOUBLE_EQ(t.settings().offset, 1000.0);
    EXPECT_EQ(t.settings().precision, 2);
    EXPECT_DOUBLE_EQ(t.settings().scale_factor, 50.0);
    EXPECT_EQ(t.settings().layer, QStringLiteral("寸法"));
    EXPECT_FALSE(t.settings().auto_size);
    EXPECT_FALSE(t.settings().auto_source);
    EXPECT_DOUBLE_EQ(t->context()->dim_scale_factor, 50.0);
    EXPECT_EQ(t.message(), QStringLiteral("寸法スタイルを更新しました"));
    EXPECT_EQ(dxf::write_string(t.doc()), before);
}

// Starts from a manual height of 7 so that a leaked 99 would be noticed. The scale factor in the
// context must also stay at 1.
TEST(DimensionStyleDialog, CancelChangesNothing) {
    StyleWindow t;
    t.settings().auto_size = false;
    t.settings().text_height = 7.0;
    t.answer = [](DimensionStyleDialog& d) {
        d.text_height_field()->setValue(99.0);
        return int(QDialog::Rejected);
    };
    t->commands().call(pelmio::CommandId::dim_style_dialog)();
    EXPECT_DOUBLE_EQ(t.settings().text_height, 7.0);
    EXPECT_DOUBLE_EQ(t->context()->dim_scale_factor, 1.0);
}

// The cases fit four significant digits with a comma for thousands: 2666.67 becomes 2,667, while
// 15000 has five digits before the point and turns into 1.5e+04.
TEST(DimensionStyleDialog, ResolvedSizesReadShortInTheStatus) {
    struct Case { double value; const char* text; };
    for (const Case& c : {Case{2.5, "2.5"}, Case{250.0, "250"}, Case{2666.67, "2,667"}, Case{15000.0, "1.5e+04"},
                          Case{1234.0, "1,234"}, Case{0.1, "0.1"}})
        EXPECT_EQ(pelmio::format_auto_size(c.value), QString::fromUtf8(c.text)) << c.value;
}
