// Text commands: content, style and height of texts, attributes and dimension
// values change in place and come back on undo exactly as they were stored,
// absent attributes and extended data included.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/history/command_history.h"
#include "core/commands/text_commands.h"
#include "core/text/text_codes.h"
#include "core_fixtures.h"
#include "tests/corpus_dir.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/blocks.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"

namespace pelmio {
namespace {

using namespace pelmio::testing;

// The entity must have a "text" value that is a string; tests that remove the attribute ask
// has("text") instead.
std::string text_content(const EntityPtr& e) { return std::get<std::string>(*e->get("text")); }

/// The drawing as saved but for the next free handle, which a style made and
/// taken away again leaves used.
std::string saved_without_handseed(const dxf::Document& doc) {
    // A header variable is written as name, group code and value on three lines, such as
    // "$HANDSEED", "5", "2F". The three searches find the ends of these lines, and the erase takes
    // "2F" with its line break, leaving the rest of the file comparable byte for byte.
    std::string saved = dxf::write_string(doc);
    const std::size_t at = saved.find("$HANDSEED");
    if (at == std::string::npos) return saved;
    const std::size_t code = saved.find('\n', at);
    const std::size_t value = saved.find('\n', code + 1);
    const std::size_t end = saved.find('\n', value + 1);
    return saved.erase(value + 1, end - value);
}

/// The field paths under which the walk of a command reaches `target`.
std::vector<std::string> paths_to(Command& cmd, const EntityPtr& target) {
    std::vector<std::string> paths;
    // The visitor hands out each entity slot by reference so that it can be rebound; here the
    // slots are only compared by identity and left as they are.
    EntityRefVisitor collect([&](std::string_view path, EntityPtr& slot) {
        if (slot == target) paths.emplace_back(path);
    }, [](Command&, int) { return true; });
    collect.walk(cmd);
    return paths;
}

/// The TEXT and MTEXT entities of a dimension's geometry block.
std::vector<EntityPtr> block_texts_of(const dxf::Document& doc, const EntityPtr& d) {
    std::vector<EntityPtr> texts;
    // The "geometry" attribute names the block, which must exist, so a dimension has to be
    // rendered before this is called.
    for (const EntityPtr& e : *doc.blocks().get(std::get<std::string>(*d->get("geometry")))) {
        if (e->dxftype() == "MTEXT" || e->dxftype() == "TEXT") texts.push_back(e);
    }
    return texts;
}

TEST(TextHelpers, ScaleMTextInlineHeights) {
    struct Case {
        const char* text;
        double ratio;
        const char* expected;
    };
    // Only absolute heights scale: a value ending in x or X is a factor of the surrounding height
    // and stays. A doubled backslash is a literal one and starts no code, so "\\\\H5;" is
    // untouched, while the code after an escaped brace is still found. Results are written in
    // short form, as 0.1 times 3 gives 0.3 and a third gives 0.3333333333. Codes without a
    // semicolon or a number, the lower-case h, and ratios of zero or below leave the text alone.
    for (const Case& c : {
             Case{"{\\H400;Title}", 0.5, "{\\H200;Title}"},
             Case{"\\\\H5;", 2.0, "\\\\H5;"},
             Case{"\\H2.5x;a", 2.0, "\\H2.5x;a"},
             Case{"\\H2.5X;a", 2.0, "\\H2.5X;a"},
             Case{"\\H2.5;", 1.2, "\\H3;"},
             Case{"\\H0.1;", 3.0, "\\H0.3;"},
             Case{"\\H1;", 1.0 / 3.0, "\\H0.3333333333;"},
             Case{"\\H1;", 1e-20, "\\H1e-20;"},
             Case{"\\H4;\\H2.5x;\\P\\H8;", 0.5, "\\H2;\\H2.5x;\\P\\H4;"},
             Case{"\\H 4 ;", 2.0, "\\H8;"},
             Case{"\\Habc;x", 2.0, "\\Habc;x"},
             Case{"\\H5", 2.0, "\\H5"},
             Case{"\\h5;", 2.0, "\\h5;"},
             Case{"\\{\\H5;", 2.0, "\\{\\H10;"},
             Case{"\\H5;", 0.0, "\\H5;"},
             Case{"\\H5;", -1.0, "\\H5;"},
             Case{"", 2.0, ""},
             Case{"tail\\", 2.0, "tail\\"},
         }) {
        EXPECT_EQ(scale_mtext_inline_heights(c.text, c.ratio), c.expected) << c.text << " x " << c.ratio;
    }
}

TEST(TextHelpers, StripInlineFonts) {
    struct Case {
        const char* content;
        const char* expected;
    };
    // Both \f and \F go, up to and including their semicolon, while braces and other codes stay.
    // Without a closing semicolon nothing is removed, since the end of the font name is unknown,
    // and a doubled backslash again starts no code.
    for (const Case& c : {
             Case{"{\\fArial|b1|i0|c0|p0;bold}", "{bold}"},
             Case{"\\FTXT.shx;abc\\fMS Gothic|b0;def", "abcdef"},
             Case{"\\\\fArial;", "\\\\fArial;"},
             Case{"\\fArial no end", "\\fArial no end"},
             Case{"\\H2x;\\C1;\\P{\\fx;y}", "\\H2x;\\C1;\\P{y}"},
         }) {
        EXPECT_EQ(strip_inline_fonts(c.content), c.expected) << c.content;
    }
}

TEST(TextHelpers, DimScaleOfReadsOverrideThenStyleAndFallsBackToOne) {
    struct Case {
        const char* what;
        std::optional<dxf::DxfValue> style_scale;
        std::optional<dxf::DxfValue> override_scale;
        double expected;
    };
    // An override wins over the style: 50 over 100. Zero, a tiny value such as 1e-10 and a
    // negative one cannot serve as a divisor or factor, so they read as 1.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, std::nullopt, 1.0},
        {"style", dxf::DxfValue(100.0), std::nullopt, 100.0},
        {"override over style", dxf::DxfValue(100.0), dxf::DxfValue(50.0), 50.0},
        {"zero", dxf::DxfValue(0.0), std::nullopt, 1.0},
        {"tiny", std::nullopt, dxf::DxfValue(1e-10), 1.0},
        {"negative", std::nullopt, dxf::DxfValue(-2.0), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = make_drawing();
        if (c.style_scale) dxf::DimStyle(*doc, "Standard").set("dimscale", *c.style_scale);
        dxf::DimStyleOverride view = dxf::add_linear_dim(doc->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
        if (c.override_scale) view.set("dimscale", *c.override_scale);
        EXPECT_DOUBLE_EQ(dim_scale_of(view), c.expected);
    }
}

TEST(TextCommands, MTextHeightScalesWidthAndInlineHeightsAndUndoRestoresThem) {
    auto doc = make_drawing();
    // The ratio is 100 / 200 = 0.5, so the width goes from 3000 to 1500 and \H400 to \H200. \H2x
    // follows the new height by itself and must not be scaled a second time.
    EntityPtr wide = dxf::add_mtext(doc->modelspace(), "{\\H400;見出し}\\P{\\H2x;本文}",
                                    {{"char_height", 200.0}, {"width", 3000.0}});
    EntityPtr narrow = dxf::add_mtext(doc->modelspace(), "本文", {{"char_height", 200.0}});
    // Without a stored width there is nothing to scale, and the command must not create one.
    narrow->discard("width");

    CommandHistory h;
    h.execute(std::make_shared<ChangeTextHeightCommand>(wide, 100.0));
    h.execute(std::make_shared<ChangeTextHeightCommand>(narrow, 100.0));
    EXPECT_DOUBLE_EQ(number(wide, "char_height"), 100.0);
    EXPECT_DOUBLE_EQ(number(wide, "width"), 1500.0);
    EXPECT_EQ(text_content(wide), "{\\H200;見出し}\\P{\\H2x;本文}");
    EXPECT_FALSE(narrow->has("width"));

    // Undo runs in reverse order: the narrow text first, then the wide one.
    h.undo();
    h.undo();
    EXPECT_DOUBLE_EQ(number(wide, "char_height"), 200.0);
    EXPECT_DOUBLE_EQ(number(wide, "width"), 3000.0);
    EXPECT_EQ(text_content(wide), "{\\H400;見出し}\\P{\\H2x;本文}");
    EXPECT_FALSE(narrow->has("width"));
    EXPECT_DOUBLE_EQ(number(narrow, "char_height"), 200.0);
}

TEST(TextCommands, AnAbsentHeightIsAbsentAgainAfterUndo) {
    auto doc = make_drawing();
    EntityPtr mtext = dxf::add_mtext(doc->modelspace(), "\\H5;a", {});
    EntityPtr plain = dxf::add_text(doc->modelspace(), "a", {});
    mtext->discard("char_height");
    plain->discard("height");
    // Taken after the attributes were removed, so the comparison at the end also catches a default
    // value that undo writes where none was stored.
    const std::string before = dxf::write_string(*doc);
    CommandHistory h;
    h.execute(std::make_shared<ChangeTextHeightCommand>(mtext, 5.0));
    h.execute(std::make_shared<ChangeTextHeightCommand>(plain, 5.0));
    // Going from 2.5 to 5 is a ratio of 2, which turns \H5 into \H10.
    EXPECT_EQ(text_content(mtext), "\\H10;a"); // the default height 2.5 is the base
    h.undo();
    h.undo();
    EXPECT_FALSE(mtext->has("char_height"));
    EXPECT_FALSE(plain->has("height"));
    EXPECT_EQ(dxf::write_string(*doc), before);
}

TEST(TextCommands, CentredTextMovesItsInsertionPointAndUndoPutsItBack) {
    auto doc = make_drawing();
    const dxf::Vec3 anchor{100, 50, 0};
    // With halign 1 the align point is the anchor, and the insertion point is only the derived
    // left end of the text. A change of content must therefore move the insertion point and leave
    // the anchor.
    EntityPtr centred = dxf::add_text(doc->modelspace(), "AB",
                                      {{"height", 10.0}, {"halign", std::int64_t{1}}, {"align_point", anchor},
                                       {"insert", dxf::Vec3{90, 50, 0}}});
    EntityPtr left = dxf::add_text(doc->modelspace(), "AB", {{"height", 10.0}, {"insert", dxf::Vec3{5, 5, 0}}});
    const dxf::Vec3 centred_insert = point(centred, "insert");

    CommandHistory h;
    h.execute(std::make_shared<ChangeTextCommand>(centred, "ABCDEFGH"));
    h.execute(std::make_shared<ChangeTextCommand>(left, "ABCDEFGH"));
    EXPECT_EQ(text_content(centred), "ABCDEFGH");
    EXPECT_EQ(point(centred, "align_point"), anchor);
    // The margin of one unit checks the direction without relying on an exact text width.
    EXPECT_LT(point(centred, "insert").x, centred_insert.x - 1.0) << "a longer centred text starts further left";
    // Left-aligned text is anchored at its insertion point, so a longer content leaves it in
    // place.
    EXPECT_EQ(point(left, "insert"), (dxf::Vec3{5, 5, 0}));

    h.undo();
    h.undo();
    EXPECT_EQ(text_content(centred), "AB");
    EXPECT_EQ(point(centred, "insert"), centred_insert);
    EXPECT_EQ(point(centred, "align_point"), anchor);
}

TEST(TextCommands, AnAbsentTextIsRememberedAsAbsent) {
    struct Case {
        const char* what;
        // Builds the entity together with the command that changes it, so that the three kinds of
        // text share one sequence of execute, undo and redo.
        std::function<std::pair<EntityPtr, CommandPtr>(dxf::Document&)> make;
    };
    const std::vector<Case> cases = {
        {"text",
         [](dxf::Document& doc) {
             EntityPtr e = dxf::add_text(doc.modelspace(), "", {});
             return std::make_pair(e, CommandPtr(std::make_shared<ChangeTextCommand>(e, "新")));
         }},
        {"attribute",
         [](dxf::Document& doc) {
             // An attribute hangs on a block reference, so the block is defined first, and the
             // command takes both the reference and the attribute.
             doc.blocks().new_block("B");
             EntityPtr ref = dxf::add_blockref(doc.modelspace(), "B", {0, 0, 0});
             EntityPtr att = dxf::add_attrib(*ref, "TAG", "", {0, 0, 0});
             return std::make_pair(att, CommandPtr(std::make_shared<ChangeAttribTextCommand>(ref, att, "新")));
         }},
        {"dimension",
         [](dxf::Document& doc) {
             EntityPtr d = dxf::add_linear_dim(doc.modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0}).dimension();
             return std::make_pair(d, CommandPtr(std::make_shared<ChangeDimTextCommand>(d, "新")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = make_drawing();
        auto [e, cmd] = c.make(*doc);
        // The command already exists when the text is removed, so it must read the old value when
        // it is executed. One that stored it on construction would bring back an empty text
        // instead of an absent one.
        e->discard("text");
        const std::string before = dxf::write_string(*doc);
        CommandHistory h;
        h.execute(cmd);
        EXPECT_EQ(text_content(e), "新");
        h.undo();
        EXPECT_FALSE(e->has("text"));
        EXPECT_EQ(dxf::write_string(*doc), before);
        // Redo starts from the absent state again and must reach the same result as the first
        // execution.
        h.redo();
        EXPECT_EQ(text_content(e), "新");
    }
}

TEST(TextCommands, DimTextChangesItsBlockTextsAndGivesThemBack) {
    auto doc = make_drawing();
    dxf::DimStyleOverride view = dxf::add_linear_dim(doc->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
    // Rendering creates the geometry block; without it there would be no block texts to update.
    dxf::render(view);
    EntityPtr d = view.dimension();
    std::vector<DimBlockTextUpdate> updates;
    for (const EntityPtr& e : block_texts_of(*doc, d)) updates.push_back({e, "十"});
    // Fatal on failure, because front() is called on this list in the next lines.
    ASSERT_FALSE(updates.empty());
    const std::string old_block_text = text_content(updates.front().text);
    auto cmd = std::make_shared<ChangeDimTextCommand>(d, "<> 以上", updates);
    // The walk must reach the block text under exactly one path. An entity the command holds but
    // does not show could not be rebound.
    EXPECT_EQ(paths_to(*cmd, updates.front().text), std::vector<std::string>{"block_updates.text"});

    CommandHistory h;
    h.execute(cmd);
    EXPECT_EQ(text_content(d), "<> 以上");
    EXPECT_EQ(text_content(updates.front().text), "十");
    h.undo();
    // "<>" is the placeholder for the measured value, and it is what the new dimension had stored.
    EXPECT_EQ(text_content(d), "<>");
    EXPECT_EQ(text_content(updates.front().text), old_block_text);
}

TEST(TextCommands, DimTextHeightWritesDimtxtByTheDimensionsScale) {
    struct Case {
        const char* what;
        std::optional<double> dimscale;
        bool block;
        double expected;
    };
    // dimtxt is multiplied by dimscale when drawn, so a height of 300 is stored as 300 / 100 = 3.
    // A scale of 0 or none counts as 1 and stores 300 unchanged.
    for (const Case& c : {Case{"dimscale 100", 100.0, true, 3.0}, Case{"dimscale 0", 0.0, true, 300.0},
                          Case{"no dimscale", std::nullopt, true, 300.0},
                          Case{"no geometry block", 100.0, false, 3.0}}) {
        SCOPED_TRACE(c.what);
        auto doc = make_drawing();
        dxf::DimStyleOverride view = dxf::add_linear_dim(doc->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
        // The dimension already has overrides before the change, so undo has to bring back the old
        // dimtxt and not just delete the new one.
        view.set("dimtxt", 2.0);
        if (c.dimscale) view.set("dimscale", *c.dimscale);
        dxf::render(view);
        EntityPtr d = view.dimension();
        // Points the dimension at a block name that was not created here: the height must still be
        // written when there are no block texts to change.
        if (!c.block) d->set("geometry", std::string("*D404"));
        const std::string before = dxf::write_string(*doc);
        CommandHistory h;
        h.execute(std::make_shared<ChangeDimTextHeightCommand>(d, 300.0));
        const dxf::DimOverrideMap written = dxf::read_dstyle(*d);
        // Fatal on failure, since at() on the next line would throw for a missing key.
        ASSERT_TRUE(written.count("dimtxt"));
        EXPECT_DOUBLE_EQ(std::get<double>(written.at("dimtxt")), c.expected);
        h.undo();
        EXPECT_EQ(dxf::write_string(*doc), before) << "the overrides come back as they were written";
    }
}

TEST(TextCommands, DimTextHeightUndoLeavesNoAcadXdataWhereThereWasNone) {
    auto doc = make_drawing();
    dxf::DimStyleOverride view = dxf::add_linear_dim(doc->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
    dxf::render(view);
    EntityPtr d = view.dimension();
    // Dimension overrides are kept in the ACAD extended data. With it gone, the command has to
    // create the whole section, and undo must remove it again rather than leave an empty one.
    d->discard_xdata("ACAD");
    const std::vector<EntityPtr> block_texts = block_texts_of(*doc, d);
    ASSERT_FALSE(block_texts.empty());
    const std::string before = dxf::write_string(*doc);

    CommandHistory h;
    auto cmd = std::make_shared<ChangeDimTextHeightCommand>(d, 300.0);
    h.execute(cmd);
    EXPECT_TRUE(d->has_xdata("ACAD"));
    // Asked after the execution, when the command has changed the block texts and needs them again
    // for undo.
    EXPECT_EQ(paths_to(*cmd, block_texts.front()), std::vector<std::string>{"_block_texts.text"})
        << "the rebinding reaches the changed block texts";
    // The block texts take the requested height itself, without division by the scale. MTEXT keeps
    // it in char_height and TEXT in height.
    for (const EntityPtr& t : block_texts) {
        EXPECT_DOUBLE_EQ(number(t, t->dxftype() == "MTEXT" ? "char_height" : "height"), 300.0);
    }
    h.undo();
    EXPECT_FALSE(d->has_xdata("ACAD"));
    EXPECT_EQ(dxf::write_string(*doc), before);
}

TEST(TextCommands, FontChangeStripsInlineFontsAndUndoRestoresContentAndStyle) {
    auto doc = make_drawing();
    doc->styles().add("Mincho");
    // Holds a real font code and, after a doubled backslash, text that only looks like one; just
    // the first may go. An inline font would otherwise override the font of the new style.
    EntityPtr mtext = dxf::add_mtext(doc->modelspace(), "{\\fArial|b0|i0|c0|p0;abc}\\\\fnot a code;",
                                     {{"style", std::string("Standard")}});
    CommandHistory h;
    h.execute(std::make_shared<ChangeTextFontCommand>(mtext, "mincho"));
    EXPECT_EQ(std::get<std::string>(*mtext->get("style")), "Mincho") << "the name as the table spells it";
    EXPECT_EQ(text_content(mtext), "{abc}\\\\fnot a code;");
    h.undo();
    EXPECT_EQ(std::get<std::string>(*mtext->get("style")), "Standard");
    EXPECT_EQ(text_content(mtext), "{\\fArial|b0|i0|c0|p0;abc}\\\\fnot a code;");
}

/// Makes a text style on apply and takes it away on revert.
class NewStyleEdit : public StyleEdit {
public:
    explicit NewStyleEdit(std::string name_) : name(std::move(name_)) {}
    // Takes a new handle each time, which is why tests using this edit compare the drawing without
    // $HANDSEED.
    void apply(dxf::Document& doc) override { doc.styles().add(name); }
    void revert(dxf::Document& doc) override { doc.styles().remove(name); }
    std::string description() const override { return desc; }
    std::string name;
    // Empty until a test sets it, which lets the fallback description of the command be checked as
    // well.
    std::string desc;
};

TEST(TextCommands, FontChangeRaisesTheEditsSentenceAndLeavesTheDrawingAsItWas) {
    struct Case {
        const char* what;
        bool text_entity;
        const char* style;
        bool with_edit;
        const char* message;
    };
    // The first case fails because the edit adds NEWSTYLE while the command asks for a style that
    // is still not in the table. The second fails on the entity, which is a line.
    for (const Case& c : {Case{"unknown style", true, "無い", true, "「無い」という文字スタイルはありません。"},
                          Case{"not a text", false, "Standard", true, "文字が選ばれていません。"}}) {
        SCOPED_TRACE(c.what);
        auto doc = make_drawing();
        EntityPtr e = c.text_entity ? dxf::add_text(doc->modelspace(), "a", {})
                                    : add_line(*doc, {0, 0, 0}, {1, 0, 0});
        const std::string before = saved_without_handseed(*doc);
        auto cmd = std::make_shared<ChangeTextFontCommand>(
            e, c.style, c.with_edit ? std::make_shared<NewStyleEdit>("NEWSTYLE") : nullptr);
        CommandHistory h;
        try {
            h.execute(cmd);
            // Reached only when no error was raised; without it a command that silently succeeds
            // would skip the message check.
            ADD_FAILURE() << "no error";
        } catch (const StyleEditError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // A command that throws must not enter the history, or a later undo would revert something
        // that was never done.
        EXPECT_FALSE(h.can_undo());
        // Whether or not the edit had been applied before the error, its style must not stay
        // behind.
        EXPECT_FALSE(doc->styles().find("NEWSTYLE"));
        EXPECT_EQ(saved_without_handseed(*doc), before);
    }
}

TEST(TextCommands, FontChangeWithAFontEditCreatesTheStyleAndUndoRemovesIt) {
    auto doc = make_drawing();
    EntityPtr e = dxf::add_text(doc->modelspace(), "a", {});
    // The text starts without a style attribute, so undo has to remove the attribute and not set
    // it to Standard.
    e->discard("style");
    const std::string before = saved_without_handseed(*doc);
    // The style exists only once the edit has run, so the command must look the name up after
    // applying the edit. Undo needs the style gone from the table as well as from the text.
    auto cmd = std::make_shared<ChangeTextFontCommand>(e, "NEWSTYLE", std::make_shared<NewStyleEdit>("NEWSTYLE"));
    // The text is held twice, by the command itself and by an edit inside its batch. Both slots
    // must be reachable, or a rebinding would leave one of them on the old entity.
    EXPECT_EQ(paths_to(*cmd, e), (std::vector<std::string>{"e", "batch.edits.texts"}));

    CommandHistory h;
    h.execute(cmd);
    EXPECT_TRUE(doc->styles().find("NEWSTYLE"));
    EXPECT_EQ(std::get<std::string>(*e->get("style")), "NEWSTYLE");
    h.undo();
    EXPECT_FALSE(doc->styles().find("NEWSTYLE"));
    EXPECT_FALSE(e->has("style"));
    EXPECT_EQ(saved_without_handseed(*doc), before);
    h.redo();
    EXPECT_EQ(std::get<std::string>(*e->get("style")), "NEWSTYLE");
}

/// An edit that always fails.
class FailingEdit : public StyleEdit {
public:
    void apply(dxf::Document&) override { throw StyleEditError("失敗しました。"); }
    // An edit whose apply threw has nothing to take back, so a call to its revert is itself a
    // failure.
    void revert(dxf::Document&) override { ADD_FAILURE() << "reverted without an apply"; }
};

TEST(TextCommands, EditBatchRevertsWhatItAppliedWhenOneEditFails) {
    auto doc = make_drawing();
    auto first = std::make_shared<NewStyleEdit>("ONE");
    auto second = std::make_shared<NewStyleEdit>("TWO");
    // The failing edit comes last, so two edits are already applied when the error occurs and both
    // must be reverted.
    EditBatch batch({first, second, std::make_shared<FailingEdit>()});
    // The batch cleans up and still passes the error on, so its caller learns of the failure.
    EXPECT_THROW(batch.apply(*doc), StyleEditError);
    EXPECT_FALSE(doc->styles().find("ONE"));
    EXPECT_FALSE(doc->styles().find("TWO"));
}

TEST(TextCommands, StyleEditCommandRunsTheEditAndTakesItsDescription) {
    auto doc = make_drawing();
    auto edit = std::make_shared<NewStyleEdit>("ONE");
    // The command gets a plain pointer to the document, which has to outlive the command and the
    // history holding it.
    TextStyleEditCommand cmd(doc.get(), edit);
    EXPECT_EQ(cmd.description(), "文字スタイル");
    // Set after the command was built: the description is asked of the edit on each call and not
    // copied on construction. While it is empty the general caption is used.
    edit->desc = "文字スタイルの追加";
    EXPECT_EQ(cmd.description(), "文字スタイルの追加");
    CommandHistory h;
    h.execute(std::make_shared<TextStyleEditCommand>(doc.get(), edit));
    EXPECT_TRUE(doc->styles().find("ONE"));
    h.undo();
    EXPECT_FALSE(doc->styles().find("ONE"));
}

/// Every entity of a type in every block record, model space included.
std::vector<EntityPtr> entities_of(const dxf::Document& doc, std::initializer_list<std::string_view> types) {
    std::vector<EntityPtr> out;
    // Goes through the block table and not just model space, so texts and dimensions inside block
    // definitions are found too.
    for (const dxf::BlockLayoutPtr& block : doc.blocks()) {
        for (const EntityPtr& e : *block) {
            for (std::string_view t : types) {
                if (e->dxftype() == t) out.push_back(e);
            }
        }
    }
    return out;
}

TEST(TextCommands, UndoOnRealDrawingsGivesBackTheSameFile) {
    PELMIO_REQUIRE_CORPUS();
    using Make = std::function<CommandPtr(const EntityPtr&)>;
    struct Case {
        const char* file;
        std::vector<std::string_view> types;
        const char* what;
        Make make;
    };
    // These makers pass only the entity and the new value, so the dimension command runs without
    // block updates and the font command without an edit.
    const Make new_text = [](const EntityPtr& e) { return std::make_shared<ChangeTextCommand>(e, "変更後の文字 ABC"); };
    const Make new_height = [](const EntityPtr& e) { return std::make_shared<ChangeTextHeightCommand>(e, 7.5); };
    // Works only because the style is added to every drawing beforehand; an unknown name would
    // raise an error.
    const Make new_font = [](const EntityPtr& e) { return std::make_shared<ChangeTextFontCommand>(e, "NEWSTYLE"); };
    const Make dim_text = [](const EntityPtr& e) { return std::make_shared<ChangeDimTextCommand>(e, "<> 以上"); };
    const Make dim_height = [](const EntityPtr& e) { return std::make_shared<ChangeDimTextHeightCommand>(e, 300.0); };
    const std::vector<Case> cases = {
        {"mtext_complex_inline_codes.dxf", {"MTEXT"}, "content", new_text},
        {"mtext_complex_inline_codes.dxf", {"MTEXT"}, "height", new_height},
        {"mtext_complex_inline_codes.dxf", {"MTEXT"}, "style", new_font},
        {"text_alignments.dxf", {"TEXT", "MTEXT"}, "content", new_text},
        {"text_alignments.dxf", {"TEXT", "MTEXT"}, "height", new_height},
        {"text_alignments.dxf", {"TEXT", "MTEXT"}, "style", new_font},
        {"dimension_in_block.dxf", {"DIMENSION"}, "dimension text", dim_text},
        {"dimension_in_block.dxf", {"DIMENSION"}, "dimension height", dim_height},
        {"dimension_in_block.dxf", {"MTEXT", "TEXT"}, "height in a block", new_height},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.what);
        auto doc = corpus_drawing(c.file);
        // Added before the reference copy is written, so the style is part of the state that undo
        // must return to.
        doc->styles().add("NEWSTYLE");
        const std::string before = dxf::write_string(*doc);
        std::vector<EntityPtr> targets;
        // Collects type by type, so with two types all TEXT entities come before the MTEXT ones.
        for (std::string_view t : c.types) {
            for (const EntityPtr& e : entities_of(*doc, {t})) targets.push_back(e);
        }
        // A corpus file without matching entities would otherwise let the round trip pass without
        // testing anything.
        ASSERT_FALSE(targets.empty());
        CommandHistory h(1000);
        for (const EntityPtr& e : targets) h.execute(c.make(e));
        // Shows that the commands changed the file at all; if they did nothing, the comparison
        // after undo would be worthless.
        EXPECT_NE(dxf::write_string(*doc), before);
        while (h.can_undo()) h.undo();
        // Equal only if every executed command could still be undone, so the history must hold as
        // many steps as there are targets.
        EXPECT_EQ(dxf::write_string(*doc), before);
    }
}

} // namespace
} // namespace pelmio
