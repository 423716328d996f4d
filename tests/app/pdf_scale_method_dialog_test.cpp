/*
 * Sets the widgets of the scale method dialog from code and checks what its getters report, which
 * controls are enabled and what the next dialog remembers. Two things decide whether a control is
 * enabled: the conversion steps passed to the constructor, and the boxes ticked at that moment.
 * The take-over ticks are written to the application's stored settings when a dialog is accepted,
 * so the tests share that state. Each one therefore begins with a FreshTakeOver, which has to
 * exist before the first dialog is built. The dialogs are never run; accept() and reject() are
 * called directly.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/support/number_fields.h"
#include "app/pdf/pdf_inherit_checks.h"
#include "app/pdf/scale_method_dialog.h"
#include "settings_support.h"

using namespace pelmio;

namespace {

/// Every step there, so that the dialog's own rules show.
ConversionSteps all_steps() { return {true, true, true, true, true, true}; }

/// The take-over keys, absent at the start and removed at the end.
struct FreshTakeOver {
    settings_test::StoredSettings cleanup{{"pdf_convert/use_pdf_layers", false},
                                          {"pdf_convert/keep_dashes", false},
                                          {"pdf_convert/keep_lineweights", false}};
    // The body runs after `cleanup` has been built, so the keys are absent from here on whatever
    // that member did to them.
    FreshTakeOver() {
        QSettings s(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
        // Removing a group's name removes every key under it, so the three take-over keys go
        // together.
        s.remove(QStringLiteral("pdf_convert"));
    }
};

// Gives the ticks in the order of the boxes: PDF layers first, dashes second. The expected lists
// below rely on that order.
std::vector<bool> ticks(const PdfInheritChecks& checks) {
    std::vector<bool> out;
    for (const auto& [name, box] : checks.boxes) out.push_back(box->isChecked());
    return out;
}

} // namespace

TEST(ScaleMethodDialog, StartsWithAutomaticScaleAndOnlyTheDimensionSnapTicked) {
    FreshTakeOver fresh;
    ScaleMethodDialog dialog(nullptr, all_steps());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("スケール決定方法"));
    EXPECT_EQ(dialog.get_method(), QStringLiteral("auto"));
    // The field already shows 283, but a number counts only while the manual method is chosen, so
    // none is reported.
    EXPECT_FALSE(dialog.get_manual_scale());
    EXPECT_DOUBLE_EQ(dialog.scale_field()->value(), 283.0);
    EXPECT_TRUE(dialog.get_noise_filter());
    EXPECT_EQ(dialog.get_noise_min_pt(), 0.15);
    EXPECT_EQ(dialog.get_text_height_mode(), QStringLiteral("cap"));
    EXPECT_EQ(dialog.get_raster_config(), QStringLiteral("skeleton"));
    for (QCheckBox* box : {dialog.ocr_check(), dialog.exact_fit_check(), dialog.fill_check(), dialog.em_check(),
                           dialog.regions_check(), dialog.bridge_check(), dialog.raster_check()})
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    EXPECT_TRUE(dialog.get_enable_dim_snap());
    EXPECT_EQ(ticks(dialog.inherit_checks()), (std::vector<bool>{false, false, false}));
    // Both follow another box that starts unticked: the bridge follows the regions box and the
    // configuration list follows the raster box.
    EXPECT_FALSE(dialog.bridge_check()->isEnabled());
    EXPECT_FALSE(dialog.raster_combo()->isEnabled());
    EXPECT_GE(dialog.width(), 560);
}

TEST(ScaleMethodDialog, ReportsTheChosenMethodAndValues) {
    FreshTakeOver fresh;
    ScaleMethodDialog dialog(nullptr, all_steps());
    dialog.scale_field()->setValue(141.421);
    EXPECT_FALSE(dialog.get_manual_scale());  // typed while (A) is chosen: ignored
    dialog.manual_button()->setChecked(true);
    EXPECT_EQ(dialog.get_method(), QStringLiteral("manual"));
    EXPECT_DOUBLE_EQ(*dialog.get_manual_scale(), 141.421);
    dialog.two_point_button()->setChecked(true);
    EXPECT_FALSE(dialog.manual_button()->isChecked());
    EXPECT_EQ(dialog.get_method(), QStringLiteral("two_point"));
    // The field still holds 141.421 from above. Leaving the manual method hides the value without
    // clearing it.
    EXPECT_FALSE(dialog.get_manual_scale());

    struct Noise {
        int index;
        bool on;
        std::optional<double> min_pt;
    };
    // The last entry turns the filter off, and then there is no smallest length at all rather than
    // a length of 0.
    for (const Noise& n : {Noise{0, true, 0.3}, Noise{2, true, 0.08}, Noise{3, false, std::nullopt}}) {
        dialog.noise_combo()->setCurrentIndex(n.index);
        EXPECT_EQ(dialog.get_noise_filter(), n.on) << n.index;
        EXPECT_EQ(dialog.get_noise_min_pt(), n.min_pt) << n.index;
    }
    dialog.em_check()->setChecked(true);
    EXPECT_EQ(dialog.get_text_height_mode(), QStringLiteral("em"));
    // The order is that of the list, and later tests choose by index: 3 is redraw2 and 4 is
    // redraw. The list is disabled here because the raster box is unticked, yet it still reports
    // its choice.
    const char* keys[] = {"skeleton", "faceline", "graph", "redraw2", "redraw"};
    for (int i = 0; i < 5; ++i) {
        dialog.raster_combo()->setCurrentIndex(i);
        EXPECT_EQ(dialog.get_raster_config(), QString::fromLatin1(keys[i]));
    }
    EXPECT_EQ(dialog.scale_field()->minimum(), 1.0);
    EXPECT_EQ(dialog.scale_field()->maximum(), 5000.0);
    // Three decimals are what let the 141.421 above come back unrounded.
    EXPECT_EQ(dialog.scale_field()->decimals(), 3);
}

// Each dialog is closed and destroyed before the next is built, so a tick can reach the next one
// only through the stored settings. The same box is ticked twice, first with reject() and then
// with accept(), and only the second may show up again.
TEST(ScaleMethodDialog, TakeOverChoicesAreRememberedOnOkAndForgottenOnCancel) {
    FreshTakeOver fresh;
    {
        ScaleMethodDialog dialog(nullptr, all_steps());
        dialog.inherit_checks().boxes[1].second->setChecked(true);
        dialog.reject();
    }
    {
        ScaleMethodDialog dialog(nullptr, all_steps());
        EXPECT_EQ(ticks(dialog.inherit_checks()), (std::vector<bool>{false, false, false}));
        dialog.inherit_checks().boxes[1].second->setChecked(true);
        dialog.accept();
    }
    ScaleMethodDialog next(nullptr, all_steps());
    EXPECT_EQ(ticks(next.inherit_checks()), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(next.get_pdf_inherit_options().keep_dashes);
    // The batch dialog's boxes read the same memory, under their heading.
    QWidget batch;
    auto* layout = new QVBoxLayout(&batch);
    const PdfInheritChecks checks = add_pdf_inherit_checks(&batch, layout, QStringLiteral("PDF から引き継ぐもの"));
    ASSERT_NE(checks.heading, nullptr);
    EXPECT_EQ(checks.heading->text(), QStringLiteral("PDF から引き継ぐもの"));
    EXPECT_EQ(ticks(checks), (std::vector<bool>{false, true, false}));
    // A set without boxes has to read as nothing taken over.
    EXPECT_FALSE(pdf_inherit_values(PdfInheritChecks{}).any());
}

TEST(ScaleMethodDialog, RasterModeDisablesTheVectorOptionsButStillStoresThem) {
    FreshTakeOver fresh;
    ScaleMethodDialog dialog(nullptr, all_steps());
    // Ticked before raster mode disables the box, since the test is about a tick that is already
    // there when the mode changes.
    dialog.inherit_checks().boxes[0].second->setChecked(true);
    dialog.raster_check()->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{dialog.noise_combo(), dialog.ocr_check(),
                                                     dialog.exact_fit_check(), dialog.dim_snap_check(),
                                                     dialog.fill_check(), dialog.em_check()})
        EXPECT_FALSE(w->isEnabled());
    for (const auto& [name, box] : dialog.inherit_checks().boxes) EXPECT_FALSE(box->isEnabled()) << name;
    EXPECT_TRUE(dialog.raster_combo()->isEnabled());
    // Disabled does not mean off: the getter still reports the tick.
    EXPECT_TRUE(dialog.get_enable_dim_snap());
    dialog.accept();
    ScaleMethodDialog next(nullptr, all_steps());
    EXPECT_TRUE(next.get_pdf_inherit_options().use_pdf_layers);
    // Switching raster mode on and off again has to give the boxes back, not leave them disabled.
    next.raster_check()->setChecked(true);
    next.raster_check()->setChecked(false);
    for (const auto& [name, box] : next.inherit_checks().boxes) EXPECT_TRUE(box->isEnabled()) << name;
}

// The redraw only greys the two boxes out, so their ticks are still reported and the boxes come
// back with them when another configuration is chosen. Unticking the regions box is different:
// that clears the bridge as well.
TEST(ScaleMethodDialog, RedrawDisablesRegionsAndBridgeAndKeepsTheirTicks) {
    FreshTakeOver fresh;
    ScaleMethodDialog dialog(nullptr, all_steps());
    dialog.regions_check()->setChecked(true);
    EXPECT_TRUE(dialog.bridge_check()->isEnabled());
    dialog.bridge_check()->setChecked(true);
    dialog.raster_check()->setChecked(true);
    dialog.raster_combo()->setCurrentIndex(4);
    EXPECT_FALSE(dialog.regions_check()->isEnabled());
    EXPECT_FALSE(dialog.bridge_check()->isEnabled());
    EXPECT_TRUE(dialog.get_extract_regions());
    EXPECT_TRUE(dialog.get_bridge_openings());
    // The neighbouring redraw2 does not count as the redraw here, so both boxes are enabled again.
    dialog.raster_combo()->setCurrentIndex(3);
    EXPECT_TRUE(dialog.regions_check()->isEnabled());
    EXPECT_TRUE(dialog.bridge_check()->isEnabled());
}

TEST(ScaleMethodDialog, UntickingRegionsUnticksTheBridge) {
    FreshTakeOver fresh;
    ScaleMethodDialog dialog(nullptr, all_steps());
    dialog.regions_check()->setChecked(true);
    dialog.bridge_check()->setChecked(true);
    EXPECT_TRUE(dialog.get_bridge_openings());
    // The bridge is cleared as well as disabled. Its getter reports the tick even for a disabled
    // box, so greying it out alone would still ask for bridges.
    dialog.regions_check()->setChecked(false);
    EXPECT_FALSE(dialog.bridge_check()->isChecked());
    EXPECT_FALSE(dialog.bridge_check()->isEnabled());
    EXPECT_FALSE(dialog.get_bridge_openings());
}

TEST(ScaleMethodDialog, StepsThisBuildLacksStayDisabled) {
    FreshTakeOver fresh;
    // The empty braces set every step to false.
    const ConversionSteps none{};
    ScaleMethodDialog dialog(nullptr, none);
    for (QCheckBox* box : {dialog.ocr_check(), dialog.dim_snap_check(), dialog.fill_check(), dialog.regions_check(),
                           dialog.bridge_check(), dialog.raster_check()})
        EXPECT_FALSE(box->isEnabled()) << box->text().toStdString();
    for (const auto& [name, box] : dialog.inherit_checks().boxes) EXPECT_FALSE(box->isEnabled()) << name;
    // These depend on no conversion step, so they stay usable even when no step is there.
    for (QWidget* w : std::initializer_list<QWidget*>{dialog.noise_combo(), dialog.exact_fit_check(), dialog.em_check(),
                                                     dialog.auto_button(), dialog.manual_button(),
                                                     dialog.two_point_button()})
        EXPECT_TRUE(w->isEnabled());
}

// The conversion takes fills, PDF layers, dashes and widths over, snaps to
// written dimensions, closes regions and converts scanned pages, so this
// build's dialog offers those boxes.
TEST(ScaleMethodDialog, ThisBuildOffersTheStepsTheConversionRuns) {
    FreshTakeOver fresh;
    // Built without a list of steps, so the dialog takes its default, unlike the tests above that
    // pass their own.
    ScaleMethodDialog dialog;
    for (QCheckBox* box : {dialog.dim_snap_check(), dialog.fill_check(), dialog.regions_check()})
        EXPECT_TRUE(box->isEnabled()) << box->text().toStdString();
    for (const auto& [name, box] : dialog.inherit_checks().boxes) EXPECT_TRUE(box->isEnabled()) << name;
    // The bridge follows the regions box, unticked at first.
    EXPECT_FALSE(dialog.bridge_check()->isEnabled());
    dialog.regions_check()->setChecked(true);
    EXPECT_TRUE(dialog.bridge_check()->isEnabled());
    EXPECT_TRUE(dialog.raster_check()->isEnabled());
}
