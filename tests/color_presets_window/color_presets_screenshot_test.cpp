// A look at the batch recolouring dialog and the quick workflow dialog over a
// shown window. Runs only when PELMIO_PRESETS_SCREENSHOT names the picture of
// the batch dialog to write (the quick workflow dialog goes beside it with
// "_quick" before the suffix), under a real display such as Xvfb.
#include <QFileInfo>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app/color_presets/batch_color_dialog.h"
#include "app/color_presets/color_presets_controller.h"
#include "app/color_presets/quick_workflow_dialog.h"
#include "app/documents/recent_files_controller.h"
#include "documents_support.h"
#include "dxf/named/table_rows.h"

TEST(PresetsScreenshot, BatchColorAndQuickWorkflowDialogs) {
    const QString out = qEnvironmentVariable("PELMIO_PRESETS_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_PRESETS_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    pelmio::dxf::Document& doc = *w->document();
    for (const auto& [name, aci] : {std::pair{"壁", 1}, std::pair{"建具", 4}, std::pair{"寸法", 3}}) {
        pelmio::dxf::Layer(doc.layers().add(name)).set_color(aci);
    }
    pelmio::dxf::Layer(doc.layers().get("建具")).set_true_color(0x3366CC);

    pelmio::BatchColorDialog batch(doc, w->color_presets().presets(), w.get(),
                                   QStringLiteral("一時的に隠した図形も対象です（隠している 3 個）"));
    batch.layer_list->setCurrentRow(1);
    batch.hooks.color = [](const QColor&, const QString&) { return std::optional<QColor>(QColor(200, 40, 40)); };
    batch._change_color();
    batch.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&batch));
    QTest::qWait(300);
    batch.grab().save(out);
    batch.hide();

    pelmio::QuickWorkflowDialog quick(w->color_presets().presets(), w->recent_files().store(), w.get());
    quick._set_source(QStringLiteral("/図面/平面図.jww"));
    quick.status_label->setText(QStringLiteral("完了: 平面図.dxf"));
    quick.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&quick));
    QTest::qWait(300);
    const QFileInfo info(out);
    quick.grab().save(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_quick.") +
                      info.suffix());
    QTest::qWait(qEnvironmentVariableIntValue("PELMIO_PRESETS_SCREENSHOT_WAIT"));
}
