// A look at the layer properties dialog and the transparency dialog over a
// shown window. Runs only when PELMIO_STYLES_SCREENSHOT names the picture of
// the layer dialog to write (the transparency dialog goes beside it with
// "_transparency" before the suffix), under a real display such as Xvfb.
#include <QFileInfo>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app/layers/layer_properties_dialog.h"
#include "app/window/scene_controller.h"
#include "app/styles/hatch_opacity_preview.h"
#include "app/styles/transparency_dialog.h"
#include "documents_support.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"

TEST(StylesScreenshot, LayerPropertiesAndTransparencyDialogs) {
    const QString out = qEnvironmentVariable("PELMIO_STYLES_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_STYLES_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    pelmio::dxf::Document& doc = *w->document();
    struct Layer {
        const char* name;
        int color;
        bool off, frozen, locked;
    };
    for (const Layer& l : {Layer{"壁", 1, false, false, false}, Layer{"建具", 4, false, true, false},
                           Layer{"通り芯", 6, true, false, true}, Layer{"寸法", 3, false, false, false}}) {
        pelmio::dxf::Layer layer(doc.layers().add(l.name));
        layer.set_color(l.color);
        layer.set_on(!l.off);
        layer.set_frozen(l.frozen);
        layer.set_locked(l.locked);
    }
    doc.layers().get("寸法")->set("lineweight", std::int64_t{250});
    doc.layers().get("通り芯")->set("linetype", std::string("PELMIO_DASHDOT"));
    pelmio::dxf::Layer(doc.layers().get("壁")).set_transparency(0.3);
    const pelmio::EntityPtr hatch = pelmio::dxf::add_line(doc.modelspace(), {0, 0, 0}, {1000, 500, 0}, {{"layer", std::string("壁")}});
    w->scene().refresh();

    pelmio::LayerPropertiesDialog dialog(doc, w.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.table->setCurrentCell(4, 0);
    QTest::qWait(200);
    dialog.grab().save(out);
    dialog.hide();

    pelmio::TransparencyDialog trans(doc, hatch, w.get());
    trans.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trans));
    QTest::qWait(300);
    const QFileInfo info(out);
    trans.grab().save(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_transparency.") +
                      info.suffix());
    QTest::qWait(qEnvironmentVariableIntValue("PELMIO_STYLES_SCREENSHOT_WAIT"));
}
