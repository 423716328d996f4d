// The guide panel: what a tool entry shows in it, the picture's size at a
// width, the group row's columns and clicks, and the first-time guides.
#include <QDockWidget>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <string>

#include "app/guide/guide_content.h"
#include "app/guide/guide_controller.h"
#include "app/guide/guide_diagrams.h"
#include "app/guide/guide_panel.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::GuidePanel;

namespace {

/// A panel whose picture maker counts its calls and remembers the last size.
struct CountedPanel {
    GuidePanel panel;
    int draws = 0;
    QSize last;
    QString last_theme;
    CountedPanel() {
        // The maker holds a pointer to this object, so a CountedPanel must stay where it was built
        // and not be copied or moved.
        panel.diagram_maker = [this](const QString& name, int w, int h, const QString& theme) {
            // Counted before drawing, so a request for an unknown picture counts too.
            ++draws;
            last = QSize(w, h);
            last_theme = theme;
            return pelmio::make_diagram(name, w, h, theme);
        };
    }
    // Qt holds back the resize event of a widget that is not shown, so the event is sent by hand;
    // without it the panel would not react to the new width.
    void width(int w) {
        panel.resize(w, 500);
        // The event carries the size the panel really took, which a minimum size could make larger
        // than the one asked for.
        QResizeEvent event(panel.size(), panel.size());
        QApplication::sendEvent(&panel, &event);
    }
};

/// The window's panel after entering `mode`.
struct PanelView {
    QString title, text, caption;
    QStringList buttons;
    // Empty when no button of the row is checked.
    QString pressed;
    bool picture = false;
};

PanelView view_of(const pelmio::MainWindow& w) {
    const GuidePanel& p = *w.guide().panel();
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also be
    // false while a parent window is not shown. The view holds copies, so it stays valid when a
    // later tool entry rebuilds the row.
    PanelView v{p._title->text(), p._text->text(), p._group_caption->text(), {}, {}, !p._diagram->isHidden()};
    for (const QToolButton* b : p._group_buttons) {
        v.buttons << b->text();
        if (b->isChecked()) v.pressed = b->text();
    }
    return v;
}

/// Sets `plain` up as a plain label showing what the guide's text shows.
void show_like(const QLabel& text, QLabel& plain) {
    // Format, wrapping, alignment, sheet, font and margins all bear on the measured size; one left
    // out would make the comparison with the guide's label meaningless.
    plain.setTextFormat(Qt::RichText);
    plain.setWordWrap(true);
    plain.setAlignment(text.alignment());
    plain.setStyleSheet(text.styleSheet());
    plain.setFont(text.font());
    plain.setContentsMargins(text.contentsMargins());
    plain.setText(text.text());
}

} // namespace

TEST(GuidePanel, EachToolEntryShowsItsNameHelpGroupAndPicture) {
    ToolWindow win;
    // The two-point circle has a title and help of its own but no button of its own: the row
    // presses "円", the button it shares with the plain circle.
    win->set_tool(ToolMode::CIRCLE_2P);
    PanelView v = view_of(*win.w);
    EXPECT_EQ(v.title, QStringLiteral("円 (2 点)"));
    EXPECT_EQ(v.text, pelmio::guide_body(ToolMode::CIRCLE_2P)) << "its own help, not that of CIRCLE";
    EXPECT_EQ(v.caption, QStringLiteral("■ 描画ツール (クリックで切替)"));
    EXPECT_EQ(v.buttons.size(), 9);
    EXPECT_EQ(v.pressed, QStringLiteral("円"));
    EXPECT_FALSE(v.picture);

    // SELECT has a picture but no group, so the row left by the circle must be emptied and hidden.
    win->set_tool(ToolMode::SELECT);
    v = view_of(*win.w);
    EXPECT_TRUE(v.picture) << "the overview picture";
    EXPECT_TRUE(v.buttons.isEmpty());
    EXPECT_TRUE(win->guide().panel()->_group_row->isHidden());
    EXPECT_EQ(win->guide().panel()->_diagram_name, QStringLiteral("overview"));

    // A tool with neither picture nor group: what the earlier entries showed must be gone.
    win->set_tool(ToolMode::MEASURE_DIST);
    v = view_of(*win.w);
    EXPECT_FALSE(v.picture);
    EXPECT_TRUE(v.buttons.isEmpty());
    EXPECT_TRUE(v.caption.isEmpty());

    // Pictures can be shared between tools: COPY shows the one named "move", while the row still
    // tells the two apart.
    win->set_tool(ToolMode::COPY);
    v = view_of(*win.w);
    EXPECT_EQ(win->guide().panel()->_diagram_name, QStringLiteral("move"));
    EXPECT_EQ(v.caption, QStringLiteral("■ 修正ツール (クリックで切替)"));
    EXPECT_EQ(v.pressed, QStringLiteral("複写"));

    // Entering the tool already in force must give the same row, not a second set of buttons added
    // to the first.
    win->set_tool(ToolMode::COPY);
    const PanelView again = view_of(*win.w);
    EXPECT_EQ(again.buttons, v.buttons);
    EXPECT_EQ(again.pressed, v.pressed);
}

TEST(GuidePanel, TheWindowStartsOnSelectWithoutPictureOrRow) {
    ToolWindow win(false);
    EXPECT_EQ(win->guide().panel()->_title->text(), QStringLiteral("選択"));
    EXPECT_EQ(win->guide().panel()->_text->text(), pelmio::guide_body(ToolMode::SELECT));
    // The start state differs from entering SELECT through set_tool, which brings up the overview
    // picture.
    EXPECT_TRUE(win->guide().panel()->_diagram->isHidden());
    EXPECT_TRUE(win->guide().panel()->_group_buttons.empty());
    EXPECT_EQ(win->guide().dock()->objectName(), QStringLiteral("GuideDock"));
    EXPECT_EQ(win->guide().dock()->windowTitle(), QStringLiteral("ガイド"));
}

TEST(GuidePanel, ThePictureFollowsTheWidthInProportion) {
    struct Case { int width; QSize picture; };
    CountedPanel p;
    p.width(300);
    p.panel.set_diagram(QStringLiteral("overview"));
    // The picture is 20 px narrower than the panel, held between 120 and 226 px, with its height
    // in the ratio 138 / 226. A panel of 205 gives 185 and 185 × 138 / 226 = 113; one of 130 would
    // give 110, which is raised to 120 by 73.
    for (const Case& c : {Case{205, {185, 113}}, Case{175, {155, 95}}, Case{246, {226, 138}}, Case{600, {226, 138}},
                          Case{130, {120, 73}}}) {
        p.width(c.width);
        ASSERT_EQ(p.panel.width(), c.width) << "nothing in the panel holds it wider";
        EXPECT_EQ(p.panel._diagram_image.size(), c.picture) << c.width;
    }
    // At 600, 246 and 1000 the wanted picture width is 226 each time, since 246 - 20 just reaches
    // the upper bound.
    p.width(600);
    const int before = p.draws;
    p.width(246);
    p.width(1000);
    EXPECT_EQ(p.draws, before) << "the wanted width did not change";
    // The picture is drawn 185 px wide here. Panels of 207 and 203 want 187 and 183, close enough
    // to keep it; 210 wants 190, which is drawn anew, once.
    p.width(205);
    const int at_205 = p.draws;
    p.width(207);
    p.width(203);
    EXPECT_EQ(p.draws, at_205) << "2 px either way draws nothing";
    p.width(210);
    EXPECT_EQ(p.draws, at_205 + 1);
}

TEST(GuidePanel, AThemeSwitchRedrawsThePictureAtItsSize) {
    CountedPanel p;
    p.width(205);
    p.panel.set_diagram(QStringLiteral("overview"));
    // Taken before the switch, so that the size asked of the maker afterwards can be compared with
    // it.
    const QSize size = p.panel._diagram_image.size();
    p.panel.set_theme(QStringLiteral("light"));
    EXPECT_EQ(p.last_theme, QStringLiteral("light"));
    EXPECT_EQ(p.last, size);
    // Checks the image held by the panel, not just the request: (5, 5) is bare background in the
    // overview picture.
    EXPECT_EQ(p.panel._diagram_image.pixelColor(5, 5), QColor("#f6f7fa"));
}

TEST(GuidePanel, AMissingOrFailingPictureHidesTheLabel) {
    CountedPanel p;
    p.width(205);
    // The first way to fail: the maker returns no image for an unknown name.
    p.panel.set_diagram(QStringLiteral("no_such_picture"));
    EXPECT_TRUE(p.panel._diagram->isHidden());
    // The second way: the maker throws. The panel has to catch this itself, as an exception
    // leaving set_diagram would fail the test.
    p.panel.diagram_maker = [](const QString&, int, int, const QString&) -> std::optional<QImage> {
        throw std::runtime_error("broken painter");
    };
    p.panel.set_diagram(QStringLiteral("overview"));
    EXPECT_TRUE(p.panel._diagram->isHidden());
    EXPECT_TRUE(p.panel._diagram->pixmap().isNull());
}

TEST(GuidePanel, TheTextHeightFollowsTheTextFontAndMarginsItWasAskedFor) {
    // The text's height at a width is kept between questions; every change
    // of what it depends on must give the height a fresh label gives.
    GuidePanel panel;
    QLabel* text = panel._text;
    // Reads the label's state at each call, so the expected height follows every change made
    // further down.
    const auto fresh_height = [text](int width) {
        QLabel plain;
        show_like(*text, plain);
        return plain.heightForWidth(width);
    };
    panel.set_mode(QStringLiteral("選択"), pelmio::guide_body(pelmio::ToolMode::SELECT));
    const int long_text = text->heightForWidth(180);
    EXPECT_EQ(long_text, fresh_height(180));
    // The same question twice in a row: a kept height must equal the one first measured.
    EXPECT_EQ(text->heightForWidth(180), long_text);
    EXPECT_GT(text->heightForWidth(120), long_text) << "narrower wraps into more lines";
    EXPECT_EQ(text->heightForWidth(120), fresh_height(120));

    panel.set_mode(QStringLiteral("線"), QStringLiteral("短い"));
    EXPECT_LT(text->heightForWidth(180), long_text) << "a new text is measured anew";
    EXPECT_EQ(text->heightForWidth(180), fresh_height(180));

    // Back to the first text, so that long_text is again the height to compare with.
    panel.set_mode(QStringLiteral("選択"), pelmio::guide_body(pelmio::ToolMode::SELECT));
    // Only the bottom margin is set, so the lines wrap as before and the height grows by exactly
    // 40.
    text->setContentsMargins(0, 0, 0, 40);
    EXPECT_EQ(text->heightForWidth(180), fresh_height(180));
    EXPECT_EQ(text->heightForWidth(180), long_text + 40);

    // Text and margins stay as they are; the font changes through the style sheet alone, and that
    // too must discard the kept height.
    text->setStyleSheet(QStringLiteral("font-size: 20pt; background: transparent;"));
    EXPECT_GT(text->heightForWidth(180), long_text + 40) << "a larger font from the sheet";
    EXPECT_EQ(text->heightForWidth(180), fresh_height(180));
}

TEST(GuidePanel, TheTextMeasuresAsAPlainLabelOfTheSameText) {
    // The text is measured apart from the label's own layout; every size a
    // layout asks must be the one a plain label gives.
    struct Case {
        const char* name;
        QString text;
        QMargins margins;
    };
    // The margins of the second case all differ, so leaving one out changes a size. The run of 60
    // letters has no place to break, which tests the minimum width.
    const Case cases[] = {
        {"select", pelmio::guide_body(pelmio::ToolMode::SELECT), {}},
        {"line with margins", pelmio::guide_body(pelmio::ToolMode::LINE), {3, 5, 7, 40}},
        {"short", QStringLiteral("短い"), {}},
        {"one long word", QStringLiteral("<b>x</b> ") + QString(60, QLatin1Char('w')) + QStringLiteral(" 終わり"), {}},
        {"empty", QString(), {2, 2, 2, 2}},
    };
    const auto same_as_plain = [](QLabel* text, const std::string& name) {
        QLabel plain;
        show_like(*text, plain);
        EXPECT_EQ(text->sizeHint(), plain.sizeHint()) << name;
        EXPECT_EQ(text->minimumSizeHint(), plain.minimumSizeHint()) << name;
        // From widths smaller than some of the margins up to QWIDGETSIZE_MAX, Qt's limit for a
        // widget's size.
        for (const int width : {0, 1, 60, 180, 272, 1000, QWIDGETSIZE_MAX})
            EXPECT_EQ(text->heightForWidth(width), plain.heightForWidth(width)) << name << " at " << width;
    };
    for (const Case& c : cases) {
        // A new panel for each case, so that no size kept from the case before can play a part.
        GuidePanel panel;
        QLabel* text = panel._text;
        panel.set_mode(QStringLiteral("選択"), c.text);
        text->setContentsMargins(c.margins);
        same_as_plain(text, c.name);
    }
    // Sizes kept from before a change of text or font are not given again.
    GuidePanel panel;
    // Here one panel is used throughout, on purpose: each change follows a full round of
    // questions, so outdated sizes would be there to be returned.
    QLabel* text = panel._text;
    panel.set_mode(QStringLiteral("選択"), pelmio::guide_body(pelmio::ToolMode::SELECT));
    same_as_plain(text, "select");
    panel.set_mode(QStringLiteral("円"), pelmio::guide_body(pelmio::ToolMode::CIRCLE));
    same_as_plain(text, "then another text");
    text->setStyleSheet(QStringLiteral("font-size: 14pt; background: transparent;"));
    same_as_plain(text, "then a larger font");
}

TEST(GuidePanel, TheGroupRowHasTwoToFiveColumns) {
    CountedPanel p;
    // Index 2 is the "修正" group; the order of the groups is pinned by the table test below.
    const pelmio::GuideToolGroup& modify = pelmio::tool_groups()[2];
    p.panel.set_group(modify.name, modify.tools, ToolMode::MOVE);
    // A very wide and a very narrow panel reach the two bounds of the column count, 5 and 2.
    p.width(1000);
    EXPECT_EQ(p.panel._group_cols, 5);
    p.width(60);
    EXPECT_EQ(p.panel._group_cols, 2);
    // Stops the test before the buttons are indexed. The two tips after it pin the order of the
    // row to that of the group's table.
    ASSERT_EQ(p.panel._group_buttons.size(), 14u);
    EXPECT_EQ(p.panel._group_buttons[0]->toolTip(), QStringLiteral("伸縮"));
    EXPECT_EQ(p.panel._group_buttons[4]->toolTip(), QStringLiteral("鏡像 (反転)"));
}

TEST(GuidePanel, TheGroupTablesCoverEachToolOnce) {
    std::map<ToolMode, int> seen;
    QStringList names;
    std::vector<std::size_t> sizes;
    for (const pelmio::GuideToolGroup& group : pelmio::tool_groups()) {
        names << group.name;
        sizes.push_back(group.tools.size());
        for (const pelmio::GuideGroupTool& tool : group.tools) ++seen[tool.mode];
    }
    EXPECT_EQ(names, QStringList({"描画", "寸法", "修正"}));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{9, 6, 14}));
    // 9 + 6 + 14 = 29 entries with 29 different modes leave no room for a repeat; the loop after
    // it names the tool if there is one.
    EXPECT_EQ(seen.size(), 29u);
    for (const auto& [mode, count] : seen) EXPECT_EQ(count, 1) << pelmio::tool_name(mode).toStdString();
    EXPECT_EQ(pelmio::group_tool_tip(ToolMode::LINE), QStringLiteral("直線"));
}

TEST(GuidePanel, AClickInTheRowEntersThatToolAndTheRebuiltRowPressesIt) {
    ToolWindow win;
    win->set_tool(ToolMode::LINE);
    // The button is looked up by its text, and the pointer is good only until the click replaces
    // the row.
    QToolButton* arc = nullptr;
    for (QToolButton* b : win->guide().panel()->_group_buttons)
        if (b->text() == QStringLiteral("円弧")) arc = b;
    ASSERT_TRUE(arc);
    arc->click();  // the row is rebuilt inside this very click
    EXPECT_EQ(win->tool_mode(), ToolMode::ARC);
    // Buttons handed to deleteLater() go only when deferred deletions are processed. No event loop
    // runs here, so they are flushed by hand before the new row is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view_of(*win.w).pressed, QStringLiteral("円弧"));
}

TEST(FirstTimeGuide, OfferedOncePerRunAndNeverForSelectOrToolsWithoutOne) {
    ToolWindow win;
    win->guide().set_show_tool_guides(true);
    // Of these five entries only the first one of LINE opens a box: ERASE has no guide, SELECT
    // never offers one, and the second LINE is a repeat.
    win->set_tool(ToolMode::ERASE);
    win->set_tool(ToolMode::SELECT);
    win->set_tool(ToolMode::LINE);
    win->set_tool(ToolMode::LINE);
    win->set_tool(ToolMode::ERASE);
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("ガイド: 直線"));
    // A tool without a guide is still marked as seen, though no box appeared for it.
    EXPECT_TRUE(win->guide().seen_guides().contains(QStringLiteral("ERASE")));

    win->guide().set_show_tool_guides(false);
    win->set_tool(ToolMode::CIRCLE);
    EXPECT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_FALSE(win->guide().seen_guides().contains(QStringLiteral("CIRCLE"))) << "not marked while switched off";
    win->guide().set_show_tool_guides(true);
    // CIRCLE is already in force, so the offer depends on the tool being entered, not on a change
    // of tool.
    win->set_tool(ToolMode::CIRCLE);
    EXPECT_EQ(win.boxes.seen.size(), 2u);

    // The first window is still alive with LINE marked as seen, so the marks must belong to each
    // window and not be shared.
    ToolWindow next_run;
    next_run->guide().set_show_tool_guides(true);
    next_run->set_tool(ToolMode::LINE);
    EXPECT_EQ(next_run.boxes.seen.size(), 1u) << "a new window offers them again";
}
