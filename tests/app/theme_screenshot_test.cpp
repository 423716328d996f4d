// A look at the themes on a shown window. Runs only when
// PELMIO_THEME_SCREENSHOTS names a folder (under a real display, e.g. Xvfb):
// the welcome page in both themes, and the light window with the accent
// panel of a build with every conversion feature (handlers stood in).
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/window/scene_controller.h"
#include "app/theme/theme_controller.h"
#include "app/menus/menus.h"
#include "documents_support.h"
#include "toolbar_rebuild.h"

namespace {

bool save_screen(const QString& folder, const QString& name) {
    QTest::qWait(300);
    return QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name));
}

} // namespace

TEST(ThemeScreenshot, WelcomePageInBothThemesAndTheLightAccentPanel) {
    const QString out = qEnvironmentVariable("PELMIO_THEME_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_THEME_SCREENSHOTS not set";
    QDir().mkpath(out);
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::window_in(dir);
    w->guide().set_show_tool_guides(false);
    w->toolbars().accent_action_hook = [](pelmio::CommandId) {};
    toolbar_test::rebuild_toolbars(*w, {true, true, true});
    w->resize(1400, 900);
    w->move(0, 0);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_TRUE(save_screen(out, QStringLiteral("welcome_dark.png")));
    w->theme().toggle_theme();
    EXPECT_TRUE(save_screen(out, QStringLiteral("welcome_light.png")));
    w->scene().scene_builder = docs_test::square_builder();
    w->new_document();
    EXPECT_TRUE(save_screen(out, QStringLiteral("light_accent_panel.png")));
}
