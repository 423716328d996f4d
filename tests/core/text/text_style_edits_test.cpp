/*
 * Checks the undoable edits on a drawing's text styles: create, rename, delete, change the font,
 * make current and apply to texts. An edit takes effect as a whole or throws StyleEditError with a
 * message for the user. CommandHistory runs it inside a TextStyleEditCommand, and undo has to
 * bring back the exact earlier state, including spellings, handles and attributes that were
 * absent. Deleting goes through a process-wide purge service, so tests that delete install one
 * first. A font change also depends on the font engine, because aligned texts must be measured
 * again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/history/command_history.h"
#include "core/commands/text_commands.h"
#include "core/services/purge.h"
#include "core/text/text_anchor.h"
#include "core/text/text_style_edits.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "dxf/errors.h"
#include "dxf/named/table_rows.h"
#include "dxf/text/font_engine.h"
#include "modules/state/purge/purge.h"
#include "tests/core/core_fixtures.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

namespace ts = text_style;
using dxf::Vec3;

using testing::new_drawing;

// The second field becomes the font file of the style and the third the family name in its ACAD
// xdata. The file name in WIDE below is the one that WideFaceEngine stretches.
const FontChoice GOTHIC{"MS ゴシック", "msgothic.ttc", "MS Gothic", true};
const FontChoice WIDE{"Wide", "wide.ttf", "Wide", false};

// Gives "(absent)" both for a missing attribute and for one that is not a string, so a test can
// tell "no style set" from an empty name.
std::string text_of(const dxf::DxfObject& o, const char* name) {
    const auto v = o.get(name);
    const std::string* s = v ? std::get_if<std::string>(&*v) : nullptr;
    return s ? *s : std::string("(absent)");
}

std::string header(const dxf::Document& doc, const char* var) {
    return ts::header_text(doc, var).value_or("(absent)");
}

/// Runs an edit as one undoable step, as the window does.
struct Steps {
    explicit Steps(dxf::Document& d) : doc(d) {}
    // Borrowed, like the pointer given to each command, so the document must outlive the history
    // that can still undo on it.
    dxf::Document& doc;
    CommandHistory history;
    void run(std::shared_ptr<StyleEdit> edit) { history.execute(std::make_shared<TextStyleEditCommand>(&doc, edit)); }
};

// Catches refusals alone: any other exception passes through and fails the test. An edit that is
// not refused stays applied.
std::string refusal(dxf::Document& doc, const std::shared_ptr<StyleEdit>& edit) {
    try {
        edit->apply(doc);
    } catch (const StyleEditError& e) {
        return e.what();
    }
    return "(applied)";
}

TEST(TextStyleEdits, RenameInOtherLetterCaseReachesEveryTextAndHeader) {
    auto doc = new_drawing();
    doc->styles().add("Notes");
    // The table ignores letter case, so "notes", "Notes" and "NOTES" all name this one style and a
    // rename has to reach all three spellings.
    doc->header().set("$TEXTSTYLE", std::string("notes"));
    const dxf::EntityPtr a = dxf::add_text(doc->modelspace(), "a", {{"style", std::string("Notes")}});
    const dxf::EntityPtr b = dxf::add_mtext(doc->modelspace(), "b", {{"style", std::string("NOTES")}});
    const dxf::EntityPtr plain = dxf::add_text(doc->modelspace(), "c", {});
    Steps steps(*doc);
    steps.run(std::make_shared<RenameStyle>("Notes", "NoTeS"));
    EXPECT_TRUE(doc->styles().find("notes"));
    EXPECT_EQ(doc->styles().find("notes")->name(), "NoTeS");
    EXPECT_EQ(text_of(*a, "style"), "NoTeS");
    EXPECT_EQ(text_of(*b, "style"), "NoTeS");
    // A text without a style attribute must not gain one from the rename.
    EXPECT_EQ(text_of(*plain, "style"), "(absent)");
    EXPECT_EQ(header(*doc, "$TEXTSTYLE"), "NoTeS");
    EXPECT_EQ(steps.history.top()->description(), "文字スタイルの名前の変更");
    steps.history.undo();
    EXPECT_EQ(doc->styles().find("notes")->name(), "Notes");
    EXPECT_EQ(text_of(*a, "style"), "Notes");
    // Undo gives each reference its own old spelling, so the edit has to remember them one by one;
    // writing the old table name everywhere would turn "NOTES" into "Notes".
    EXPECT_EQ(text_of(*b, "style"), "NOTES");
    EXPECT_EQ(header(*doc, "$TEXTSTYLE"), "notes");
}

TEST(TextStyleEdits, RenamingTheDimensionTextStyleReachesDimensionPictures) {
    auto doc = new_drawing();
    const dxf::RowPtr entry = doc->styles().add("DimText");
    doc->header().set("$DIMTXSTY", std::string("DimText"));
    dxf::DimStyle(*doc, "Standard").set("dimtxsty", std::string("DimText"));
    // The text of a dimension picture sits in an anonymous block, outside model space, so a rename
    // that walked only the layouts would miss it.
    dxf::BlockLayoutPtr picture = doc->blocks().new_anonymous_block(dxf::AnonymousKind::D);
    const dxf::EntityPtr value = dxf::add_text(*picture, "100", {{"style", std::string("DimText")}});
    Steps steps(*doc);
    steps.run(std::make_shared<RenameStyle>("DimText", "寸法文字"));
    EXPECT_EQ(header(*doc, "$DIMTXSTY"), "寸法文字");
    EXPECT_EQ(dxf::DimStyle(*doc, "Standard").get_string("dimtxsty"), "寸法文字");
    EXPECT_EQ(text_of(*value, "style"), "寸法文字");
    // The row is renamed in place: the new name finds the same object, and pointers to it stay
    // good.
    EXPECT_EQ(doc->styles().find("寸法文字"), entry);
    steps.history.undo();
    EXPECT_EQ(header(*doc, "$DIMTXSTY"), "DimText");
    EXPECT_EQ(dxf::DimStyle(*doc, "Standard").get_string("dimtxsty"), "DimText");
    EXPECT_EQ(text_of(*value, "style"), "DimText");
}

TEST(TextStyleEdits, TheSetupDefaultStyleKeepsTheDrawTargetAtStandard) {
    purge::install_purge();
    auto doc = new_drawing(dxf::DocumentSetup::Standard);
    // The rest of the test relies on this state, in which $TEXTSTYLE still names the OpenSans
    // style that the setup put there.
    ASSERT_TRUE(ts::is_setup_default(*doc));
    Steps steps(*doc);
    // Unlike an ordinary current style, the setup default does not take the header along when
    // renamed: $TEXTSTYLE goes to Standard, and undo returns it to OpenSans.
    steps.run(std::make_shared<RenameStyle>("OpenSans", "Sample"));
    EXPECT_TRUE(doc->styles().find("Sample"));
    EXPECT_EQ(header(*doc, "$TEXTSTYLE"), "Standard");
    steps.history.undo();
    EXPECT_TRUE(doc->styles().find("OpenSans"));
    EXPECT_EQ(header(*doc, "$TEXTSTYLE"), "OpenSans");

    // Taken before the delete, because undo must bring the style back under the same handle, in
    // the table as well as in the entity database, for references by handle to hold.
    const dxf::Handle handle = doc->styles().find("OpenSans")->handle_value();
    steps.run(std::make_shared<DeleteStyle>("OpenSans"));
    EXPECT_FALSE(doc->styles().find("OpenSans"));
    EXPECT_EQ(header(*doc, "$TEXTSTYLE"), "Standard");
    steps.history.undo();
    ASSERT_TRUE(doc->styles().find("OpenSans"));
    EXPECT_EQ(doc->styles().find("OpenSans")->handle_value(), handle);
    EXPECT_EQ(doc->entitydb().get(handle), doc->styles().find("OpenSans"));
    EXPECT_EQ(header(*doc, "$TEXTSTYLE"), "OpenSans");

    // The lookup ignores case, but the message quotes the name as it was typed.
    EXPECT_EQ(refusal(*doc, std::make_shared<SetCurrentStyle>("opensans")),
              "「opensans」は見本のスタイル (書体がこの PC に無い) のままなので、作図先にできません。"
              "先に「書体を変える」で書体を選んでください。");
}

TEST(TextStyleEdits, RefusalsChangeNothing) {
    purge::install_purge();
    auto doc = new_drawing();
    doc->styles().add("Current");
    doc->header().set("$TEXTSTYLE", std::string("Current"));
    doc->styles().add("Used");
    dxf::add_text(doc->modelspace(), "x", {{"style", std::string("Used")}});
    const dxf::RowPtr linked = doc->styles().add("Linked");
    // Any existing handle will do here: having an extension dictionary is enough to make the style
    // count as referenced, though no text uses it.
    linked->set_extension_dict_handle(doc->rootdict()->handle());
    doc->styles().add("Other");
    struct Case {
        std::shared_ptr<StyleEdit> edit;
        const char* message;
    };
    // All cases share one drawing, so an edit that wrote something before refusing would upset the
    // cases after it or the checks below. Names are given in mixed case on purpose, to show that
    // "current", "used" and "other" still hit their styles.
    for (const Case& c : {
             Case{std::make_shared<DeleteStyle>("STANDARD"), "Standard は図面に必ず要る文字スタイルなので、消せません。"},
             Case{std::make_shared<DeleteStyle>("Gone"), "「Gone」という文字スタイルはありません。"},
             Case{std::make_shared<DeleteStyle>("current"),
                  "「current」は作図先の文字スタイルなので消せません。先に別のスタイルを作図先にしてください。"},
             Case{std::make_shared<DeleteStyle>("Used"), "「Used」は文字・寸法などが使っているので消せません。"},
             Case{std::make_shared<DeleteStyle>("Linked"), "「Linked」は図面の中で参照されているので消せません。"},
             Case{std::make_shared<RenameStyle>("standard", "X"), "Standard は名前を変えられません。"},
             Case{std::make_shared<RenameStyle>("Gone", "X"), "「Gone」という文字スタイルはありません。"},
             Case{std::make_shared<RenameStyle>("Other", "used"),
                  "「used」という文字スタイルは、もうあります。別の名前にしてください。"},
             Case{std::make_shared<SetStyleFont>("Gone", GOTHIC), "「Gone」という文字スタイルはありません。"},
             Case{std::make_shared<SetCurrentStyle>("Gone"), "「Gone」という文字スタイルはありません。"},
             Case{std::make_shared<NewStyle>("other", GOTHIC),
                  "「other」という文字スタイルは、もうあります。別の名前にしてください。"},
             Case{std::make_shared<ApplyStyleToTexts>(std::vector<EntityPtr>{}, "Other"), "文字が選ばれていません。"},
         }) {
        EXPECT_EQ(refusal(*doc, c.edit), c.message);
    }
    for (const char* name : {"Current", "Used", "Linked", "Other"}) EXPECT_TRUE(doc->styles().find(name)) << name;
    EXPECT_EQ(header(*doc, "$TEXTSTYLE"), "Current");
    // StyleEditError is a refusal the user acts on.
    EXPECT_THROW(DeleteStyle("Gone").apply(*doc), UserError);
}

/// The purge service failing midway, as the library would on a broken table.
class BrokenPurge : public PurgeService {
public:
    // Throws a library error and not a StyleEditError, so the delete meets a real failure after
    // its own checks have passed.
    std::pair<std::vector<DetachedRecord>, std::vector<PurgeItem>> detach(dxf::Document&, const std::vector<PurgeItem>&,
                                                                          const std::vector<std::string>&) override {
        throw dxf::DxfError("the table could not be written");
    }
};

TEST(TextStyleEdits, ADeleteFailingWhileWritingPutsTheHeaderBack) {
    // In this setup deleting OpenSans also moves $TEXTSTYLE to Standard, so a failure midway
    // leaves a header change to take back.
    auto doc = new_drawing(dxf::DocumentSetup::Standard);
    set_purge_service(std::make_shared<BrokenPurge>());
    // EXPECT and not ASSERT, so that the next line still puts the working service back for later
    // tests if this check fails.
    EXPECT_THROW(DeleteStyle("OpenSans").apply(*doc), dxf::DxfError);
    purge::install_purge();
    EXPECT_EQ(header(*doc, "$TEXTSTYLE"), "OpenSans");
    EXPECT_TRUE(doc->styles().find("OpenSans"));
}

TEST(TextStyleEdits, FontChangeWritesTheTrueTypeFormAndUndoRestoresTheEntryExactly) {
    auto doc = new_drawing();
    const dxf::RowPtr style = doc->styles().add("Lines");
    // An SHX font with a bigfont is the old form. Switching to TrueType has to drop the bigfont as
    // well as replace the font.
    style->set("font", std::string("txt.shx"));
    style->set("bigfont", std::string("extfont.shx"));
    Steps steps(*doc);
    steps.run(std::make_shared<SetStyleFont>("Lines", GOTHIC));
    EXPECT_EQ(text_of(*style, "font"), "msgothic.ttc");
    EXPECT_EQ(text_of(*style, "bigfont"), "(absent)");
    ASSERT_TRUE(style->has_xdata("ACAD"));
    EXPECT_EQ(style->get_xdata("ACAD"), (dxf::Tags{dxf::Tag(1000, "MS Gothic"), dxf::Tag(1071, "34")}));
    steps.history.undo();
    EXPECT_EQ(text_of(*style, "font"), "txt.shx");
    EXPECT_EQ(text_of(*style, "bigfont"), "extfont.shx");
    // The style had no ACAD xdata before, so undo has to remove the whole section and not leave it
    // empty.
    EXPECT_FALSE(style->has_xdata("ACAD"));
}

TEST(TextStyleEdits, FontDataIsExactlyFamilyAndFlagWord34WhateverWasThere) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = dxf::read_file(test::corpus_file("dxf/text_fonts.dxf"));
    // None of the three starts at 34, and keeping old bits would show: 49 combined with 34 gives
    // 51.
    for (const char* name : {"BOUTON", "Source Code Pro", "Arial Black"}) { // flag words 2, 49, 33554466
        const dxf::RowPtr style = doc->styles().get(name);
        // Copies, since the edit rewrites the xdata of the style.
        const dxf::Tags before = style->get_xdata("ACAD");
        const dxf::Tags annotative = style->get_xdata("AcadAnnotative");
        Steps steps(*doc);
        steps.run(std::make_shared<SetStyleFont>(name, GOTHIC));
        EXPECT_EQ(style->get_xdata("ACAD"), (dxf::Tags{dxf::Tag(1000, "MS Gothic"), dxf::Tag(1071, "34")})) << name;
        // Only the ACAD section belongs to the font; data of other applications must come through
        // both the edit and the undo.
        EXPECT_EQ(style->get_xdata("AcadAnnotative"), annotative) << name;
        steps.history.undo();
        EXPECT_EQ(style->get_xdata("ACAD"), before) << name;
        EXPECT_EQ(style->get_xdata("AcadAnnotative"), annotative) << name;
    }
}

/// Measures like the stand-in engine but draws the face of "wide.ttf" twice as wide.
class WideFaceEngine : public dxf::StandInFontEngine {
public:
    double advance(const dxf::FontFace& face, std::string_view text, double cap) const override {
        return StandInFontEngine::advance(face, text, cap) * (face.file == "wide.ttf" ? 2.0 : 1.0);
    }
};

TEST(TextStyleEdits, FontChangeRemeasuresTheStartsOfAlignedUserTexts) {
    // Registration fails when the process already has an engine. If that one is a WideFaceEngine,
    // as when the test is repeated, the test can go on; with a different engine the widths below
    // would not hold, so it is skipped.
    if (!dxf::register_font_engine(std::make_unique<WideFaceEngine>()) &&
        !dynamic_cast<const WideFaceEngine*>(&dxf::font_engine())) {
        GTEST_SKIP() << "another font engine is registered in this process";
    }
    auto doc = new_drawing();
    doc->styles().add("Body")->set("font", std::string("msgothic.ttc"));
    const auto right_aligned = [&](dxf::BlockLayout& space, const char* type) {
        // Passing the style name makes the measuring use the font of Body, so the insert is right
        // for the old font before the change.
        dxf::DxfAttribs attribs = text_anchor::text_attribs(*doc, "ABCD", 2.5, 0.0, "BR", {100, 0}, "Body");
        attribs["style"] = std::string("Body");
        attribs["height"] = 2.5;
        if (std::string(type) == "MTEXT") return dxf::add_mtext(space, "ABCD", attribs);
        return dxf::add_text(space, "ABCD", attribs);
    };
    const dxf::EntityPtr user = right_aligned(doc->modelspace(), "TEXT");
    // The same text inside a dimension picture, as a counterpart: the font change must leave its
    // insert alone.
    const dxf::EntityPtr in_picture = right_aligned(*doc->blocks().new_anonymous_block(dxf::AnonymousKind::D), "TEXT");
    const dxf::EntityPtr mtext =
        dxf::add_mtext(doc->modelspace(), "ABCD", {{"style", std::string("Body")}, {"insert", Vec3{5, 5, 0}}});
    const Vec3 user_before = std::get<Vec3>(*user->get("insert"));
    const Vec3 picture_before = std::get<Vec3>(*in_picture->get("insert"));
    const Vec3 mtext_before = std::get<Vec3>(*mtext->get("insert"));

    Steps steps(*doc);
    steps.run(std::make_shared<SetStyleFont>("Body", WIDE));
    const Vec3 user_after = std::get<Vec3>(*user->get("insert"));
    // The right end is fixed at 100 and the new face is twice as wide, so the distance to the
    // start doubles: a start at 92 would move to 84.
    EXPECT_NEAR(100.0 - user_after.x, 2.0 * (100.0 - user_before.x), 1e-9);
    EXPECT_EQ(std::get<Vec3>(*user->get("align_point")), (Vec3{100, 0, 0}));
    EXPECT_EQ(std::get<Vec3>(*in_picture->get("insert")), picture_before);
    EXPECT_EQ(std::get<Vec3>(*mtext->get("insert")), mtext_before);
    steps.history.undo();
    EXPECT_EQ(std::get<Vec3>(*user->get("insert")), user_before);
    steps.history.redo();
    // Redo has to land on exactly the same start as the first run.
    EXPECT_EQ(std::get<Vec3>(*user->get("insert")), user_after);
}

TEST(TextStyleEdits, CurrentStyleUndoRemovesAHeaderThatWasNotThere) {
    auto doc = new_drawing();
    doc->styles().add("Notes");
    // A drawing may lack the variable altogether, and undo must then remove it again, not store an
    // empty or default name.
    doc->header().discard("$TEXTSTYLE");
    Steps steps(*doc);
    steps.run(std::make_shared<SetCurrentStyle>("NOTES"));
    // The header takes the spelling of the table, not the typed "NOTES".
    EXPECT_EQ(header(*doc, "$TEXTSTYLE"), "Notes");
    steps.history.undo();
    EXPECT_FALSE(doc->header().has("$TEXTSTYLE"));
}

TEST(TextStyleEdits, RedoOfANewStyleBringsBackTheSameEntry) {
    auto doc = new_drawing();
    Steps steps(*doc);
    // Kept in a variable because the same edit is applied again at the end. The spaces around the
    // name are trimmed before it reaches the table.
    auto edit = std::make_shared<NewStyle>(" Heading ", GOTHIC);
    steps.run(edit);
    const dxf::RowPtr entry = doc->styles().find("Heading");
    ASSERT_TRUE(entry);
    const dxf::Handle handle = entry->handle_value();
    EXPECT_EQ(text_of(*entry, "font"), "msgothic.ttc");
    steps.history.undo();
    EXPECT_FALSE(doc->styles().find("Heading"));
    EXPECT_FALSE(doc->entitydb().get(handle));
    steps.history.redo();
    // Redo puts the original row back under its old handle and does not build a new one, so
    // whatever refers to the row or handle remains valid.
    EXPECT_EQ(doc->styles().find("Heading"), entry);
    EXPECT_EQ(entry->handle_value(), handle);
    EXPECT_EQ(doc->entitydb().get(handle), entry);

    steps.history.undo();
    // While the edit is undone, another style takes the name in different letter case. Applying
    // the edit again must refuse instead of replacing that style.
    doc->styles().add("HEADING");
    EXPECT_EQ(refusal(*doc, edit), "「Heading」という文字スタイルが、もうあります。");
}

TEST(TextStyleEdits, ABatchOfANewStyleAndItsUseIsOneStep) {
    auto doc = new_drawing();
    const dxf::EntityPtr gone = dxf::add_text(doc->modelspace(), "gone", {});
    // A deleted text still counts as a selection, so the batch is not refused and the new style is
    // created.
    doc->modelspace().delete_entity(gone);
    Steps steps(*doc);
    // font_plan returns a free name and the edit that would create it; the drawing stays unchanged
    // until that edit runs.
    auto [name, plan] = ts::font_plan(*doc, GOTHIC);
    steps.run(std::make_shared<EditBatch>(
        std::vector<std::shared_ptr<StyleEdit>>{plan, std::make_shared<ApplyStyleToTexts>(std::vector<EntityPtr>{gone}, name)}));
    EXPECT_TRUE(doc->styles().find(name));
    steps.history.undo();
    EXPECT_FALSE(doc->styles().find(name));

    auto [name2, plan2] = ts::font_plan(*doc, GOTHIC);
    // The refusal comes from the second edit, because its selection is empty. The style planned by
    // the first must not be left in the table, or a refused batch would have changed the drawing.
    EditBatch empty({plan2, std::make_shared<ApplyStyleToTexts>(std::vector<EntityPtr>{}, name2)});
    EXPECT_EQ(refusal(*doc, std::make_shared<EditBatch>(empty)), "文字が選ばれていません。");
    EXPECT_FALSE(doc->styles().find(name2));
}

TEST(TextStyleEdits, FontPlanTakesTheSmallestFreeNumber) {
    auto doc = new_drawing();
    EXPECT_EQ(ts::font_plan(*doc, GOTHIC).first, "PELMIO_TEXT_1");
    // Numbers count as taken whatever the letter case. With 1 and 3 in use the plan fills the gap
    // at 2 and does not go on to 4.
    doc->styles().add("pelmio_text_1");
    doc->styles().add("PELMIO_TEXT_3");
    const auto [name, edit] = ts::font_plan(*doc, GOTHIC);
    EXPECT_EQ(name, "PELMIO_TEXT_2");
    EXPECT_EQ(edit->name, "PELMIO_TEXT_2");
    EXPECT_EQ(edit->choice, GOTHIC);
    EXPECT_FALSE(doc->styles().find("PELMIO_TEXT_2"));
}

TEST(TextStyleEdits, ApplyToTextsRestoresStyleAbsenceAndStart) {
    auto doc = new_drawing();
    doc->styles().add("Body");
    const dxf::EntityPtr text = dxf::add_text(doc->modelspace(), "x", {});
    // The line is no text and is left out, hence a count of 1. "body" is looked up without regard
    // to case and written as the table spells it.
    ApplyStyleToTexts edit({text, dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0})}, "body");
    EXPECT_EQ(edit.count(), 1u);
    edit.apply(*doc);
    EXPECT_EQ(text_of(*text, "style"), "Body");
    edit.revert(*doc);
    // Reverting removes the attribute again; writing "Standard" might look the same on screen but
    // would not be the earlier state.
    EXPECT_EQ(text_of(*text, "style"), "(absent)");
}

} // namespace
} // namespace pelmio
