// Registering the selection as a user figure on a window: nothing selected
// opens the library, the base point from the chosen corner of the
// selection's box, an existing figure overwritten only on Yes, and the new
// figure current in the rebuilt panel; the dialog keeps a blank name open.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "app/docks/docks_controller.h"
#include "app/symbols/figure_register_dialog.h"
#include "app/symbols/symbol_library_panel.h"
#include "dxf/entities/factories.h"
#include "figure_root.h"
#include "modules/draw/symbol_library/figure_store.h"
#include "tests/support/fake_dialog_host.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::FigureRegisterDialog;
namespace dxf = pelmio::dxf;
namespace sl = pelmio::symbol_library;

namespace {

// Answers the register dialog in place of a user: a test sets the selection and, where it matters,
// base, then run() fires the command and the hook fills in the fields. asked counts the dialogs
// answered, so 0 means the command stopped before asking. Each window gets its own empty figure
// store through root, which is why a test can expect exactly one figure after one run.
struct RegisterWindow : ToolWindow {
    symbols_test::FigureRoot root;
    QString name = QStringLiteral("机");
    QString category = QStringLiteral("家具");
    int base = 0;
    int asked = 0;

    RegisterWindow() {
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            auto* reg = qobject_cast<FigureRegisterDialog*>(&dialog);
            // Other dialogs run as they would for a user; returning before ++asked keeps the count
            // to register dialogs.
            if (!reg) return pelmio::fake_dialogs(*w).show_real(dialog);
            ++asked;
            reg->name_field()->setText(name);
            reg->category_field()->setEditText(category);
            // base is a button id and must exist in the group, since button() gives null for an
            // unknown id.
            reg->base_group()->button(base)->setChecked(true);
            // The hook supplies the result itself and does not call accept(), so the blank-name
            // check is left to the last test.
            return static_cast<int>(QDialog::Accepted);
        };
    }
    void run() const { w->commands().call(pelmio::CommandId::register_figure_from_selection)(); }
};

} // namespace

TEST(FigureRegister, NothingSelectedOpensTheLibrary) {
    RegisterWindow t;
    t->show();
    t.run();
    EXPECT_EQ(t.asked, 0);
    EXPECT_EQ(t.message(), QStringLiteral("図形登録: 先に登録したい図形を選択してください (選択 → Ctrl+Shift+R)"));
    EXPECT_TRUE(t->docks().symbol_dock()->isFloating());
    EXPECT_TRUE(t->docks().symbol_dock()->isVisible());
}

TEST(FigureRegister, BasePointFromTheChosenCorner) {
    struct Case { int choice; double x, y; };
    // The line's box runs from (0, 0) to (100, 50): choice 4 is its upper right corner, 0 its
    // middle at (100 / 2, 50 / 2) = (50, 25), 2 its upper left. Choice 5 gives (0, 0), here both
    // the lower left corner and the origin.
    for (const Case& c : {Case{4, 100, 50}, Case{5, 0, 0}, Case{0, 50, 25}, Case{2, 0, 50}}) {
        RegisterWindow t;
        auto a = dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 50, 0});
        t->set_selection({a}, QString());
        t.base = c.choice;
        t.run();
        const std::vector<sl::UserFigure> figures = sl::list_user_figures();
        ASSERT_EQ(figures.size(), 1u) << c.choice;
        EXPECT_NEAR(figures[0].base.first, c.x, 1e-9) << c.choice;
        EXPECT_NEAR(figures[0].base.second, c.y, 1e-9) << c.choice;
        EXPECT_EQ(t.message(), QStringLiteral("図形登録: 「机」(家具) を 1 図形で保存 — ライブラリの「登録図形」から配置できます"));
        EXPECT_EQ(t->docks().symbol_panel()->current()->second, QString::fromStdString(figures[0].path));
    }
}

TEST(FigureRegister, OverwriteOnlyOnYes) {
    RegisterWindow t;
    auto a = dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 50, 0});
    auto b = dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {10, 10, 0});
    t->set_selection({a}, QString());
    t.run();
    const std::string path = sl::list_user_figures().at(0).path;
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are kept, so the No pass must leave the file exactly as it was.
    const QByteArray first = file.readAll();
    file.close();
    // Same name and category with a larger selection, so the second run meets the figure stored by
    // the first and has to ask.
    t->set_selection({a, b}, QString());
    t.boxes.answer = QMessageBox::No;
    t.run();
    EXPECT_EQ(t.message(), QStringLiteral("図形登録: 上書きしないで取り消しました"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), first);
    file.close();
    t.boxes.answer = QMessageBox::Yes;
    t.run();
    // Two entities under index 0 show that the new selection replaced the stored figure.
    EXPECT_EQ(sl::list_user_figures().at(0).count, 2);
}

TEST(FigureRegister, TheNewFigureIsCurrentWhateverWasSearched) {
    // A search the figure does not match is cleared; one it matches stays.
    struct Case { const char* typed; const char* left; };
    for (const Case& c : {Case{"コンセント", ""}, Case{"机", "机"}}) {
        RegisterWindow t;
        auto a = dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 50, 0});
        // Typed before registering, so the filter is already in force when the new figure arrives.
        t->docks().symbol_panel()->search_field()->setText(QString::fromUtf8(c.typed));
        t->set_selection({a}, QString());
        t.run();
        const std::vector<sl::UserFigure> figures = sl::list_user_figures();
        ASSERT_EQ(figures.size(), 1u) << c.typed;
        const auto current = t->docks().symbol_panel()->current();
        ASSERT_TRUE(current) << c.typed;
        EXPECT_EQ(current->second, QString::fromStdString(figures[0].path)) << c.typed;
        EXPECT_TRUE(t->docks().symbol_panel()->place_button()->isEnabled()) << c.typed;
        EXPECT_EQ(t->docks().symbol_panel()->search_field()->text(), QString::fromUtf8(c.left));
    }
}

TEST(FigureRegister, DialogKeepsABlankNameOpen) {
    FigureRegisterDialog dialog(nullptr, {QStringLiteral("設備"), QStringLiteral("家具")}, QString(), 3);
    QString warned;
    dialog.warn = [&](const QString&, const QString& text) { warned = text; };
    // Spaces only: the field is not empty, so the check has to look past whitespace.
    dialog.name_field()->setText(QStringLiteral("  "));
    dialog.accept();
    EXPECT_EQ(warned, QStringLiteral("名前を入れてください"));
    // 0 is the value a dialog starts with; Accepted would be 1.
    EXPECT_EQ(dialog.result(), 0);
    // Known categories first, the defaults after them without repeats.
    QStringList offered;
    for (int i = 0; i < dialog.category_field()->count(); ++i) offered << dialog.category_field()->itemText(i);
    EXPECT_EQ(offered, QStringList({"設備", "家具", "建具", "記号", "その他"}));
    dialog.category_field()->setEditText(QString());
    EXPECT_EQ(dialog.category(), QStringLiteral("その他"));
    // No button was chosen, so this is the preset; it agrees with choice 0 above giving the middle
    // of the box.
    EXPECT_EQ(dialog.base_mode(), QStringLiteral("center"));
}
