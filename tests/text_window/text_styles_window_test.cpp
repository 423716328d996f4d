// The text style dialog and the window's style glue on a shown window: every
// button one undo step, the buttons' states, the proposed names, the style
// given to selected texts with its locked-layer stop, the canvas menu's list,
// and the pending text's planned style after an undo.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTableWidget>

#include "app/text/text_pending.h"
#include "core/commands/add_commands.h"
#include "core/text/text_style_edits.h"
#include "text_window_support.h"
#include "tools_support.h"

using namespace pelmio;
using text_window_test::GOTHIC_CHOICE;
using text_window_test::MINCHO_CHOICE;
using text_window_test::stored_style;
using text_window_test::TextWindow;

namespace {

/// A drawing with the style "abc" used by one TEXT, an unused style "spare" and an SHX style "lines".
std::shared_ptr<dxf::Document> styled_drawing() {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    // These edits go straight into the document and not through the window's command history, so a
    // window opened on this drawing starts at undo depth 0 and the tests can count from there.
    NewStyle("abc", MINCHO_CHOICE).apply(*doc);
    NewStyle("spare", MINCHO_CHOICE).apply(*doc);
    doc->styles().add("lines")->set("font", std::string("romans.shx"));
    dxf::add_text(doc->modelspace(), "used", {{"insert", dxf::Vec3{0, 0, 0}}, {"height", 2.5}, {"style", std::string("abc")}});
    return doc;
}

} // namespace

// The style names, the current style and the text's own style are noted before each click. The
// click must add one history entry, and undoing it must bring all three back, so each case starts
// from the same styles as the first.
TEST(TextStyleWindow, EveryButtonIsOneUndoStepThatUndoTakesBack) {
    TextWindow win(styled_drawing());
    const EntityPtr used = win.ms().query_type("TEXT").front();
    // The last case needs a selected text, because the button that gives a style to texts is
    // disabled without one.
    win->set_selection({used}, {});
    struct Case {
        const char* button;
        std::string row;
        std::optional<QString> answer;
        std::string description;
    };
    // Deleting uses "spare" because "abc" is held by the text and so cannot be deleted. Giving a
    // style to the text uses "spare" too, as the text has "abc" already.
    const std::vector<Case> cases = {
        {"新規...", "abc", QStringLiteral("新しい書体"), "文字スタイルの新規作成"},
        {"名前の変更...", "abc", QStringLiteral("def"), "文字スタイルの名前の変更"},
        {"削除", "spare", std::nullopt, "文字スタイルの削除"},
        {"書体を変える", "abc", std::nullopt, "文字スタイルの書体の変更"},
        {"作図先にする", "abc", std::nullopt, "作図先の文字スタイル"},
        {"選んでいる文字に使う", "spare", std::nullopt, "文字スタイルの変更"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> names_before = text_style::style_names(win.doc());
        const std::string current_before = text_style::current_style(win.doc());
        const std::string style_before = stored_style(used);
        const std::size_t depth = win.undo_depth();
        // Queued just for the cases that ask for a name; a leftover answer would be handed to the
        // next case's input box.
        if (c.answer) win.answers.push_back(c.answer);
        win.with_style_dialog([&](TextStyleDialog& dialog) {
            dialog.select_name(c.row);
            // "abc" uses MS 明朝, the second choice, so index 0 gives the font button a real change
            // to make.
            if (std::string(c.button) == "書体を変える") dialog.font_list()->setCurrentIndex(0);
            QPushButton* button = nullptr;
            for (QPushButton* b : dialog.findChildren<QPushButton*>())
                if (b->text() == QString::fromUtf8(c.button)) button = b;
            // A failed ASSERT returns from the lambda and not from the test. The dialog then
            // closes with nothing done, and the depth check below ends the test.
            ASSERT_NE(button, nullptr) << c.button;
            ASSERT_TRUE(button->isEnabled()) << c.button;
            button->click();
        });
        ASSERT_EQ(win.undo_depth(), depth + 1) << c.button;
        EXPECT_EQ(win->context()->cmd_history.top()->description(), c.description) << c.button;
        // Giving a style to texts reports how many were changed instead of this general line; the
        // mixed selection test checks that wording.
        if (c.description != "文字スタイルの変更") {
            EXPECT_EQ(win.message(), QStringLiteral("[文字スタイル] %1: 済み (Ctrl+Z で戻せます)")
                                         .arg(QString::fromStdString(c.description)))
                << c.button;
        }
        win->undo();
        EXPECT_EQ(text_style::style_names(win.doc()), names_before) << c.button;
        EXPECT_EQ(text_style::current_style(win.doc()), current_before) << c.button;
        EXPECT_EQ(stored_style(used), style_before) << c.button;
    }
}

// The typed name is trimmed before it is compared, so " abc " counts as the same name, while "ABC"
// counts as a new one. The renaming case has to come last: the label check expects the style to be
// called "abc" when each box opens.
TEST(TextStyleWindow, RenamingToTheSameNameDoesNothingButAnotherCaseRenames) {
    TextWindow win(styled_drawing());
    struct Case { QString answer; bool renames; };
    for (const Case& c : {Case{QStringLiteral("abc"), false}, Case{QStringLiteral(" abc "), false},
                          Case{QStringLiteral("ABC"), true}}) {
        const std::size_t depth = win.undo_depth();
        win.answers.push_back(c.answer);
        win.with_style_dialog([&](TextStyleDialog& dialog) {
            dialog.select_name("abc");
            dialog.rename_button()->click();
            if (c.renames) {
                EXPECT_EQ(dialog.selected_name(), "ABC");
            }
        });
        EXPECT_EQ(win.undo_depth(), depth + (c.renames ? 1 : 0)) << c.answer.toStdString();
        EXPECT_EQ(win.asked.back().title, QStringLiteral("文字スタイルの名前の変更"));
        EXPECT_EQ(win.asked.back().label, QStringLiteral("「abc」の新しい名前:"));
    }
    EXPECT_TRUE(win.doc().find_style("ABC"));
    // Lookup ignores case, so the old spelling still finds the row; the stored name is what shows
    // that the rename happened.
    EXPECT_EQ(win.doc().find_style("abc")->name(), "ABC");
}

TEST(TextStyleWindow, WithoutFontsTheFontButtonWaitsAndNewSaysSo) {
    TextWindow win(styled_drawing());
    win->text_styles().font_choices = std::vector<FontChoice>{};
    win.with_style_dialog([&](TextStyleDialog& dialog) {
        dialog.select_name("abc");
        EXPECT_FALSE(dialog.font_button()->isEnabled());
        EXPECT_TRUE(dialog.new_button()->isEnabled());
        // The button stays enabled so that it can explain itself. The click ends in a message box
        // before a name is asked for, which is why `asked` stays empty.
        dialog.new_button()->click();
    });
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("文字スタイル"));
    EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("選べる書体が見つかりません。"));
    EXPECT_TRUE(win.asked.empty());
    EXPECT_EQ(win.undo_depth(), 0u);
}

TEST(TextStyleWindow, TheProposedNameIsTheLabelWithoutBlanksNumberedWhenTaken) {
    TextWindow win;
    // One answer for each click on the new button: cancel, accept, cancel. Three boxes are asked
    // but one style is made, hence the undo depth of 1 at the end.
    win.answers = {std::nullopt, QStringLiteral("MSゴシック"), std::nullopt};
    win.with_style_dialog([&](TextStyleDialog& dialog) {
        EXPECT_EQ(dialog.suggest_name(GOTHIC_CHOICE), "MSゴシック");
        EXPECT_EQ(dialog.suggest_name(FontChoice{"\u3000 ", "x.ttf", "X", false}), "文字スタイル");
        dialog.font_list()->setCurrentIndex(0);
        dialog.new_button()->click();  // cancelled
        dialog.new_button()->click();  // made
        EXPECT_EQ(dialog.selected_name(), "MSゴシック");
        EXPECT_EQ(dialog.suggest_name(GOTHIC_CHOICE), "MSゴシック2");
        dialog.new_button()->click();
    });
    ASSERT_EQ(win.asked.size(), 3u);
    EXPECT_EQ(win.asked[0].title, QStringLiteral("文字スタイルの新規作成"));
    EXPECT_EQ(win.asked[0].label, QStringLiteral("新しい文字スタイルの名前 (書体: MS ゴシック):"));
    EXPECT_EQ(win.asked[0].text, QStringLiteral("MSゴシック"));
    EXPECT_EQ(win.asked[2].text, QStringLiteral("MSゴシック2"));
    EXPECT_EQ(win.undo_depth(), 1u);
}

TEST(TextStyleWindow, ANameProblemIsShownInABoxAndChangesNothing) {
    TextWindow win(styled_drawing());
    // "ABC" goes to the new button and clashes with "abc", since case makes no difference between
    // names. The empty name goes to the rename button. Both are refused after the input box was
    // answered.
    win.answers = {QStringLiteral("ABC"), QStringLiteral("")};
    win.with_style_dialog([&](TextStyleDialog& dialog) {
        dialog.new_button()->click();
        dialog.select_name("spare");
        dialog.rename_button()->click();
    });
    ASSERT_EQ(win.boxes.seen.size(), 2u);
    for (const auto& seen : win.boxes.seen) {
        EXPECT_EQ(seen.title, QStringLiteral("文字スタイル"));
        EXPECT_FALSE(seen.text.isEmpty());
    }
    EXPECT_EQ(win.undo_depth(), 0u);
}

TEST(TextStyleWindow, ButtonStatesFollowTheSelectedRow) {
    TextWindow win(styled_drawing());
    const EntityPtr line = dxf::add_line(win.ms(), {0, 0, 0}, {10, 0, 0});
    struct Case {
        std::string row;
        bool rename, remove, current;
        QString delete_tip;
    };
    // Standard is required and is also the current style here, so none of the three buttons works
    // on it. "abc" has a text using it, which blocks deleting but not renaming. "spare" is free
    // for all three.
    const std::vector<Case> cases = {
        {"Standard", false, false, false, QStringLiteral("Standard は図面に必ず要るので消せません")},
        {"abc", true, false, true, QStringLiteral("文字・寸法などが使っているので消せません")},
        {"spare", true, true, true, QStringLiteral("使っていない文字スタイルを消します")},
    };
    // The line is the whole selection, so the disabled apply button shows that the kind of entity
    // counts and not just that something is selected.
    win->set_selection({line}, {});
    win.with_style_dialog([&](TextStyleDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("文字スタイル"));
        EXPECT_EQ(dialog.table()->columnCount(), 6);
        EXPECT_EQ(dialog.current_line()->text(), QStringLiteral("作図先の文字スタイル (これから置く文字に使う): Standard"));
        EXPECT_EQ(dialog.selected_name(), "Standard") << "the first row is selected at first";
        for (const Case& c : cases) {
            dialog.select_name(c.row);
            EXPECT_EQ(dialog.rename_button()->isEnabled(), c.rename) << c.row;
            EXPECT_EQ(dialog.delete_button()->isEnabled(), c.remove) << c.row;
            EXPECT_EQ(dialog.delete_button()->toolTip(), c.delete_tip) << c.row;
            EXPECT_EQ(dialog.current_button()->isEnabled(), c.current) << c.row;
            EXPECT_FALSE(dialog.apply_button()->isEnabled()) << c.row << ": a line is no text";
        }
        // The current style can be neither made current again nor deleted.
        dialog.select_name("spare");
        dialog.current_button()->click();
        // The dialog is still open, so it must bring its buttons, tip and heading line up to date
        // itself while the row stays selected.
        EXPECT_EQ(dialog.selected_name(), "spare");
        EXPECT_FALSE(dialog.current_button()->isEnabled());
        EXPECT_FALSE(dialog.delete_button()->isEnabled());
        EXPECT_EQ(dialog.delete_button()->toolTip(),
                  QStringLiteral("作図先の文字スタイルは消せません (先に別のスタイルを作図先に)"));
        EXPECT_EQ(dialog.current_line()->text(), QStringLiteral("作図先の文字スタイル (これから置く文字に使う): spare"));
    });
}

TEST(TextStyleWindow, TheFontListFollowsTheRowButALineFontLeavesItWhereItWas) {
    TextWindow win(styled_drawing());
    win.with_style_dialog([&](TextStyleDialog& dialog) {
        dialog.select_name("abc");
        EXPECT_EQ(dialog.font_list()->currentText(), QStringLiteral("MS 明朝"));
        // Moved by hand away from the font of "abc". "lines" matches none of the offered choices,
        // so the value set here must still be there after the row changes.
        dialog.font_list()->setCurrentIndex(0);
        dialog.select_name("lines");
        EXPECT_EQ(dialog.font_list()->currentText(), QStringLiteral("MS ゴシック"));
        const QTableWidgetItem* font = dialog.table()->item(dialog.table()->currentRow(), 1);
        ASSERT_NE(font, nullptr);
        EXPECT_TRUE(font->toolTip().startsWith(QStringLiteral("SHX の書体です")));
        EXPECT_EQ(dialog.font_list()->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("MS Gothic (msgothic.ttc)"));
    });
}

// One locked text refuses the whole call: the first text, on an unlocked layer, keeps its empty
// style too, and no undo step is left behind.
TEST(TextStyleWindow, ALockedSecondTextStopsTheStyleForBoth) {
    TextWindow win(styled_drawing());
    tools_test::add_layer(win.doc(), "固定", true);
    const EntityPtr first = dxf::add_text(win.ms(), "a", {{"insert", dxf::Vec3{0, 0, 0}}, {"height", 2.5}});
    const EntityPtr second = dxf::add_mtext(win.ms(), "b", {{"insert", dxf::Vec3{0, 10, 0}}, {"layer", std::string("固定")}});
    EXPECT_FALSE(win->text_styles().apply_text_style_to({first, second}, "abc"));
    EXPECT_EQ(win.message(), QStringLiteral("[文字スタイルの変更] レイヤ「固定」がロックされているので、その文字は変えられません"
                                            "（レイヤのロックを外してから、もう一度）"));
    EXPECT_EQ(stored_style(first), "");
    EXPECT_EQ(stored_style(second), "");
    EXPECT_EQ(win.undo_depth(), 0u);

    EXPECT_FALSE(win->text_styles().apply_text_style_to({dxf::add_line(win.ms(), {0, 0, 0}, {1, 0, 0})}, "abc"));
    EXPECT_EQ(win.message(), QStringLiteral("[文字スタイルの変更] 先に［選択］で文字を選んでください"));
}

// Entities that are no text are passed over without stopping the edit. Of the line and the MTEXT
// one is changed, so the message counts 1 and the line gains no style attribute.
TEST(TextStyleWindow, OnlyTheTextsOfAMixedSelectionTakeTheStyle) {
    TextWindow win(styled_drawing());
    const EntityPtr line = dxf::add_line(win.ms(), {0, 0, 0}, {10, 0, 0});
    const EntityPtr mtext = dxf::add_mtext(win.ms(), "b", {{"insert", dxf::Vec3{0, 10, 0}}});
    win->set_selection({line, mtext}, {});
    win.with_style_dialog([&](TextStyleDialog& dialog) {
        dialog.select_name("spare");
        ASSERT_TRUE(dialog.apply_button()->isEnabled());
        dialog.apply_button()->click();
        EXPECT_EQ(dialog.selected_name(), "spare");
    });
    EXPECT_EQ(stored_style(mtext), "spare");
    EXPECT_FALSE(line->has("style"));
    EXPECT_EQ(win.message(), QStringLiteral("[文字スタイルの変更] 1 個の文字を「spare」にしました (Ctrl+Z で戻せます)"));
    EXPECT_EQ(win.undo_depth(), 1u);
}

TEST(TextStyleWindow, TheCanvasMenuOffersTheStylesWithTheFirstTextsOwnChosen) {
    TextWindow win(styled_drawing());
    const EntityPtr used = win.ms().query_type("TEXT").front();
    const EntityPtr plain = dxf::add_text(win.ms(), "p", {{"insert", dxf::Vec3{0, 10, 0}}, {"height", 2.5}});

    win->commands().call(CommandId::change_selected_text_style)();
    EXPECT_EQ(win.message(), QStringLiteral("[文字スタイルの変更] 先に［選択］で文字を選んでください"));
    EXPECT_TRUE(win.asked.empty());

    win->set_selection({used, plain}, {});
    win.answers = {std::nullopt, QStringLiteral("spare")};
    win->commands().call(CommandId::change_selected_text_style)();
    ASSERT_EQ(win.asked.size(), 1u);
    EXPECT_EQ(win.asked[0].title, QStringLiteral("文字スタイルの変更"));
    EXPECT_EQ(win.asked[0].label,
              QStringLiteral("選んでいる文字 2 個に使う文字スタイル\n(書体は 編集 → 文字スタイル... で作れます):"));
    // Standard comes first and the others follow in order regardless of case, so "OpenSans" stands
    // between "lines" and "spare". That puts "abc", the style of the first selected text, at index
    // 1.
    EXPECT_EQ(win.asked[0].items, (QStringList{"Standard", "abc", "lines", "OpenSans", "spare"}));
    EXPECT_EQ(win.asked[0].current, 1);
    EXPECT_EQ(win.undo_depth(), 0u) << "cancelled";

    // The same two texts in reverse order: the preselected style comes from the first one, and
    // `plain` has none.
    win->set_selection({plain, used}, {});
    win->commands().call(CommandId::change_selected_text_style)();
    EXPECT_EQ(win.asked[1].current, 0) << "no style reads as Standard";
    EXPECT_EQ(stored_style(used), "spare");
    EXPECT_EQ(stored_style(plain), "spare");
    EXPECT_EQ(win.undo_depth(), 1u);
}

TEST(TextStyleWindow, WithoutADrawingTheDialogStaysShut) {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w = docs_test::window_in(dir);
    bool shown = false;
    // The handler is set although it should not run: if the dialog did open, `shown` would report
    // it and the test would not wait for input.
    pelmio::answer_dialogs<TextStyleDialog>(*w, [&](TextStyleDialog&) {
        shown = true;
        return 0;
    });
    w->commands().call(CommandId::open_text_styles)();
    EXPECT_FALSE(shown);
    EXPECT_EQ(w->status_line()->currentMessage(), QStringLiteral("[文字スタイル] 図面を開いてから使ってください"));
}

// `text_draw_style` reads the drawing's current style and gives no value for Standard. The other
// two functions go by the pending text: "abc" is current during all the cases below, yet a pending
// text without a style gets no attribute.
TEST(TextStyleGlue, DrawStyleAttributesAndNoteFollowThePendingText) {
    std::shared_ptr<dxf::Document> doc = styled_drawing();
    EXPECT_EQ(text_draw_style(nullptr), std::nullopt);
    EXPECT_EQ(text_draw_style(doc.get()), std::nullopt) << "Standard";
    SetCurrentStyle("abc").apply(*doc);
    EXPECT_EQ(text_draw_style(doc.get()), "abc");

    struct Case {
        std::optional<std::string> style;
        bool planned;
        dxf::DxfAttribs attribs;
        QString note;
    };
    // "ABC" is found as "abc": the attribute takes the stored spelling and the note keeps the
    // typed one. "standard" gives an attribute but no note. "gone" is not in the drawing, so it
    // gives a note but no attribute. The planned name is not there either, but it has an edit that
    // will make it, so the attribute is given.
    const std::vector<Case> cases = {
        {std::nullopt, false, {}, QString()},
        {"ABC", false, {{"style", std::string("abc")}}, QStringLiteral(" (文字スタイル: ABC)")},
        {"standard", false, {{"style", std::string("Standard")}}, QString()},
        {"gone", false, {}, QStringLiteral(" (文字スタイル: gone)")},
        {"PELMIO_TEXT_1", true, {{"style", std::string("PELMIO_TEXT_1")}}, QStringLiteral(" (文字スタイル: PELMIO_TEXT_1)")},
    };
    for (const Case& c : cases) {
        TextPending pending;
        pending.style = c.style;
        if (c.planned) pending.font_edit = std::make_shared<NewStyle>(*c.style, GOTHIC_CHOICE);
        EXPECT_EQ(text_style_attrib(doc.get(), &pending), c.attribs) << c.style.value_or("none");
        EXPECT_EQ(text_style_attrib(nullptr, &pending), dxf::DxfAttribs{});
        EXPECT_EQ(text_style_note(&pending), c.note) << c.style.value_or("none");
    }
    EXPECT_EQ(text_style_attrib(doc.get(), nullptr), dxf::DxfAttribs{});
    EXPECT_EQ(text_style_note(nullptr), QString());
}

// One pending text goes through three states: its style is planned, then placed in the drawing
// with the text, then removed by undo. The same `pending` is used throughout, because what one
// state leaves in it is what the next has to deal with.
TEST(TextStyleGlue, AfterAnUndoOfThePlacementTheSameNumberIsPlannedInAFreshScratchDrawing) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    TextPending pending;
    pending.font_choice = GOTHIC_CHOICE;
    auto [name, edit] = text_style::font_plan(*doc, GOTHIC_CHOICE);
    pending.style = name;
    pending.font_edit = edit;
    ASSERT_EQ(name, "PELMIO_TEXT_1");

    // While a plan is pending, the text is measured in a separate drawing that already has the
    // planned style. `pending` keeps that drawing, so the plain pointer is good only until
    // `measure_doc` is reset.
    dxf::Document* scratch = text_measure_doc(doc.get(), pending);
    ASSERT_NE(scratch, doc.get());
    EXPECT_TRUE(scratch->find_style("PELMIO_TEXT_1"));
    EXPECT_FALSE(doc->find_style("PELMIO_TEXT_1")) << "measuring never adds the style to the drawing";
    EXPECT_EQ(text_measure_doc(doc.get(), pending), scratch) << "made once per plan";
    // Held weakly, so that the test does not keep the scratch drawing alive itself and can check
    // later that it was let go.
    const std::weak_ptr<dxf::Document> first_scratch = pending.measure_doc;

    // The placement makes the style with the text, then the record lets go of the plan.
    RecipeKeywords keywords;
    // This has to be read before the plan is dropped: the style is not in the drawing yet, so
    // without `font_edit` there would be no attribute.
    keywords.dxfattribs = text_style_attrib(doc.get(), &pending);
    auto place = std::make_shared<AddEntityDirectCommand>(doc.get(), "add_text", RecipeArgs{std::string("a")}, keywords);
    // With the edit on the command, the style is made and undone together with the text.
    place->font_edit = pending.font_edit;
    place->execute();
    pending.font_edit.reset();
    pending.measure_doc.reset();
    pending.ghost = std::vector<dxf::Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_TRUE(doc->find_style("PELMIO_TEXT_1"));
    ensure_pending_text_font(doc.get(), pending);
    EXPECT_FALSE(pending.font_edit) << "the style is there: nothing to plan";
    EXPECT_EQ(text_measure_doc(doc.get(), pending), doc.get());

    place->undo();
    ASSERT_FALSE(doc->find_style("PELMIO_TEXT_1"));
    EXPECT_TRUE(first_scratch.expired());
    // A measuring drawing left from before the undo is not reused.
    pending.measure_doc = dxf::new_document();
    // The style is gone again but `font_choice` is still set, so the same font is planned anew.
    // Number 1 is free, so the name comes back the same, and what was measured under the old plan
    // is cleared.
    ensure_pending_text_font(doc.get(), pending);
    ASSERT_TRUE(pending.font_edit);
    EXPECT_EQ(pending.style, "PELMIO_TEXT_1");
    EXPECT_FALSE(pending.ghost) << "the ghost is measured again";
    EXPECT_FALSE(pending.measure_doc);
    dxf::Document* fresh = text_measure_doc(doc.get(), pending);
    ASSERT_NE(fresh, doc.get());
    EXPECT_TRUE(fresh->find_style("PELMIO_TEXT_1"));
    EXPECT_EQ(text_style_attrib(doc.get(), &pending), (dxf::DxfAttribs{{"style", std::string("PELMIO_TEXT_1")}}));

    // Another drawing that took number 1 meanwhile makes the plan move on.
    pending.font_edit.reset();
    // The name is taken in lower case, and its number must count as used all the same.
    // "PELMIO_TEXT_9" is neither in the drawing nor planned, so a new plan is made with the first
    // free number, which is 2.
    NewStyle("pelmio_text_1", MINCHO_CHOICE).apply(*doc);
    pending.style = "PELMIO_TEXT_9";
    ensure_pending_text_font(doc.get(), pending);
    EXPECT_EQ(pending.style, "PELMIO_TEXT_2");
}
