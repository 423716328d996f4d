/*
 * Exercises named views, the VIEW rows of a drawing that the user can save, choose, rename, delete
 * and copy. Rows are written either raw, as a foreign file might hold them, or through
 * named_views::add(), which checks them; get() then reads a row and gives the reason if it cannot
 * be used. The commands run through a history, so undo is tested on the same table. At the end a
 * saved file is read back both here and by ezdxf.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/base/user_error.h"
#include "core/history/command_history.h"
#include "core/commands/named_object_commands.h"
#include "core/services/named_views.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "modules/state/named_views/named_views.h"

namespace pelmio {
namespace {

// The shared pointer takes over the document that release() gives up, and becomes its only owner.
std::shared_ptr<dxf::Document> make_drawing(dxf::DxfVersion version = dxf::R2010) {
    return std::shared_ptr<dxf::Document>(dxf::new_document(version, dxf::DocumentSetup::Minimal).release());
}

/// A VIEW entry as another program might write it.
struct Written {
    const char* name;
    dxf::Vec3 direction{0, 0, 1};
    // In degrees, so 360 is one full turn.
    double twist = 0.0;
    double width = 100.0;
    double height = 50.0;
    // A value of 1 marks a view of paper space.
    std::int64_t flags = 0;
};

// Writes to the table directly, past the checks of named_views::add(), which is how names such as
// "plan,east" and sizes of zero get in.
dxf::RowPtr write_view(dxf::Document& doc, const Written& w) {
    dxf::RowPtr row = doc.views().add(w.name);
    row->set("direction", w.direction);
    row->set("view_twist", w.twist);
    row->set("width", w.width);
    row->set("height", w.height);
    row->set("flags", w.flags);
    return row;
}

// Provides a new drawing and history for each test. The service is installed before and cleared
// after, because it belongs to the whole process.
class NamedViews : public ::testing::Test {
protected:
    void SetUp() override {
        named_views::install_named_views();
        doc = make_drawing();
        history.doc_getter = [this] { return doc.get(); };
    }
    void TearDown() override { set_named_views_service(nullptr); }

    // Has to outlive the history, whose commands are built with a raw pointer to it; members are
    // destroyed in reverse order, so it stays first.
    std::shared_ptr<dxf::Document> doc;
    CommandHistory history;
};

TEST_F(NamedViews, OnlyStraightDownUntwistedModelViewsWithASizeCanBeChosen) {
    struct Case { Written view; std::string_view reason; };
    // The rows sit on both sides of each limit. A sideways part of 1e-10 in the direction is still
    // straight down and 1e-8 is not; a twist of 0.000001 degrees passes and 0.00001 does not.
    // Whole turns, also negative ones, count as no twist, and the length of the direction does not
    // matter. For the paper view that is also twisted, paper is the reason given.
    const Case cases[] = {
        {{"down2", {0, 0, 2}}, ""},
        {{"below", {0, 0, -1}}, named_views::REASON_OBLIQUE},
        {{"flat", {0, 0, 0}}, named_views::REASON_OBLIQUE},
        {{"tiny_tilt", {1e-10, 0, 1}}, ""},
        {{"tilt", {1e-8, 0, 1}}, named_views::REASON_OBLIQUE},
        {{"tilt_y", {0, -1e-8, 1}}, named_views::REASON_OBLIQUE},
        {{"full_turn", {0, 0, 1}, 360.0}, ""},
        {{"back_two", {0, 0, 1}, -720.0}, ""},
        {{"micro", {0, 0, 1}, 0.000001}, ""},
        {{"small_twist", {0, 0, 1}, 0.00001}, named_views::REASON_TWISTED},
        {{"half_turn", {0, 0, 1}, 180.0}, named_views::REASON_TWISTED},
        {{"paper_twisted", {0, 0, 1}, 45.0, 100, 50, 1}, named_views::REASON_PAPER},
        {{"no_width", {0, 0, 1}, 0.0, 0.0, 50.0}, named_views::REASON_NO_SIZE},
        {{"negative_height", {0, 0, 1}, 0.0, 10.0, -1.0}, named_views::REASON_NO_SIZE},
    };
    for (const Case& c : cases) write_view(*doc, c.view);
    for (const Case& c : cases) {
        const auto v = named_views::get(*doc, c.view.name);
        ASSERT_TRUE(v) << c.view.name;
        EXPECT_EQ(v->reason, c.reason) << c.view.name;
        // An empty reason and usable() have to agree, so callers may test either.
        EXPECT_EQ(v->usable(), c.reason.empty()) << c.view.name;
    }
}

TEST_F(NamedViews, MissingValuesTakeTheirFallbacks) {
    // The library keeps only finite numbers, so a value it could not read is
    // a missing one: sizes read 0, the direction straight down.
    dxf::RowPtr no_width = write_view(*doc, {"no_width"});
    // Without a width the size reads 0, and that alone makes the view unusable.
    no_width->discard("width");
    // Starts out oblique, so the view can only become usable if the missing direction really falls
    // back to straight down.
    dxf::RowPtr no_direction = write_view(*doc, {"no_direction", {1, 0, 0}});
    no_direction->discard("direction");
    no_direction->discard("center");
    const auto a = named_views::get(*doc, "NO_WIDTH");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 0.0);
    EXPECT_EQ(a->reason, named_views::REASON_NO_SIZE);
    const auto b = named_views::get(*doc, "no_direction");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->usable()) << b->reason;
    EXPECT_EQ(b->cx, 0.0);
}

TEST_F(NamedViews, TheCentreIsShiftedByTheTarget) {
    dxf::RowPtr row = write_view(*doc, {"shifted"});
    // The stored centre is relative to the target, so the centre in the drawing is their sum: 100
    // + 10 = 110 and 50 + 20 = 70.
    row->set("target", dxf::Vec3{100, 50, 0});
    row->set("center", dxf::Vec3{10, 20, 0});
    const auto v = named_views::get(*doc, "shifted");
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(v->cx, 110.0);
    EXPECT_DOUBLE_EQ(v->cy, 70.0);
}

TEST_F(NamedViews, AddStoresAStraightDownModelViewAndRefusesBadInput) {
    dxf::RowPtr row = named_views::add(*doc, "  平面  ", 5, 6, 40, 30);
    // Spaces around the name are trimmed before it is stored, and the lookup below uses the
    // trimmed form.
    EXPECT_EQ(row->name(), "平面");
    const auto v = named_views::get(*doc, "平面");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->usable());
    EXPECT_DOUBLE_EQ(v->cx, 5);
    EXPECT_DOUBLE_EQ(v->cy, 6);
    EXPECT_DOUBLE_EQ(v->width, 40);
    EXPECT_DOUBLE_EQ(v->height, 30);
    EXPECT_EQ(named_views::next_name(*doc), "ビュー1");

    struct Bad { const char* name; double w; double h; const char* message; };
    // A null message stands for the text of check_name(), used for the comma and for the name
    // already taken. NaN has a row because it is neither above nor below zero.
    for (const Bad& b : {Bad{"a,b", 1, 1, nullptr}, Bad{"平面", 1, 1, nullptr},
                         Bad{"zero", 0, 1, "表示範囲の大きさが正しくありません"},
                         Bad{"nan", std::numeric_limits<double>::quiet_NaN(), 1, "表示範囲の大きさが正しくありません"}}) {
        try {
            named_views::add(*doc, b.name, 0, 0, b.w, b.h);
            ADD_FAILURE() << b.name << " was stored";
        } catch (const UserError& e) {
            if (b.message) { EXPECT_STREQ(e.what(), b.message); }
            else EXPECT_EQ(e.what(), named_views::check_name(*doc, b.name));
        }
    }
    // None of the refused calls may leave a half-made row behind.
    EXPECT_EQ(named_views::view_names(*doc), std::vector<std::string>{"平面"});
}

TEST_F(NamedViews, UndoneDeleteBringsBackTheSameEntryWithItsHandle) {
    history.execute(std::make_shared<AddNamedViewCommand>(doc.get(), "V", AddNamedViewCommand::Rect{0, 0, 10, 10}));
    dxf::RowPtr made = doc->views().find("V");
    ASSERT_TRUE(made);
    const std::string handle = made->handle();
    history.undo();
    EXPECT_FALSE(doc->views().find("V"));
    history.redo();
    // Redo files the same row object again and does not build a new one, so pointers and handles
    // taken earlier stay valid.
    EXPECT_EQ(doc->views().find("V"), made);

    auto del = std::make_shared<DeleteNamedViewCommand>(doc.get(), "v");
    history.execute(del);
    // The command was given "v" but reports the stored spelling after it has run.
    EXPECT_EQ(del->name, "V");
    EXPECT_TRUE(named_views::view_names(*doc).empty());
    // Deleting takes the row out of the entity database as well as the table, and undo has to put
    // it back in both under its old handle.
    EXPECT_FALSE(doc->entitydb().get(handle));
    history.undo();
    EXPECT_EQ(doc->views().find("V"), made);
    EXPECT_EQ(made->handle(), handle);
    EXPECT_EQ(doc->entitydb().get(handle), made);
}

TEST_F(NamedViews, ACaseChangeKeepsTheRowAndAnotherNameIsRefused) {
    dxf::RowPtr one = named_views::add(*doc, "View1", 0, 0, 1, 1);
    named_views::add(*doc, "Other", 0, 0, 1, 1);
    // A view does not clash with itself, so changing only the letter case is allowed. The return
    // value is the old stored name.
    EXPECT_EQ(named_views::rename(*doc, "view1", "VIEW1"), "View1");
    EXPECT_EQ(doc->views().find("VIEW1"), one);
    EXPECT_EQ(one->name(), "VIEW1");
    EXPECT_THROW(named_views::rename(*doc, "VIEW1", "other"), UserError);
    // A missing view raises a key error, while a name already in use raises a UserError.
    EXPECT_THROW(named_views::rename(*doc, "nothing", "x"), dxf::DxfKeyError);
    EXPECT_THROW(named_views::detach(*doc, "nothing"), dxf::DxfKeyError);
}

TEST_F(NamedViews, UndoingARenameGivesBackANameThatCannotBeTyped) {
    dxf::RowPtr row = write_view(*doc, {"plan,east"});
    ASSERT_TRUE(named_views::get(*doc, "plan,east"));
    // The old name has a comma, which the name check refuses, so undo must go round that check or
    // the view could not get its name back.
    history.execute(std::make_shared<RenameNamedViewCommand>(doc.get(), "plan,east", "plan east"));
    EXPECT_EQ(row->name(), "plan east");
    history.undo();
    EXPECT_EQ(row->name(), "plan,east");
    EXPECT_EQ(doc->views().find("plan,east"), row);
    // The unchecked way still refuses a name that another view holds.
    named_views::add(*doc, "taken", 0, 0, 1, 1);
    EXPECT_THROW(named_views::rename(*doc, "plan,east", "TAKEN", false), UserError);
}

TEST_F(NamedViews, ACopyTakesModelViewsWithoutTheirPointersIntoTheSource) {
    dxf::RowPtr model = write_view(*doc, {"model"});
    // The first and third of these values refer to things in the source drawing and must not reach
    // the copy, while view_mode is a plain number and must.
    model->set("ucs", std::int64_t{1});
    model->set("view_mode", std::int64_t{3});
    model->set("visual_style_handle", std::string("ABC"));
    // the sun of the source drawing, a pointer the library keeps as a tag
    model->add_unknown_tag(2, dxf::Tag(361, std::string("1F")));
    // An ordinary tag of the same subclass, which shows that only the pointer is dropped and not
    // all unknown tags.
    model->add_unknown_tag(2, dxf::Tag(1001, std::string("keep")));
    write_view(*doc, {"paper", {0, 0, 1}, 0, 1, 1, 1});
    write_view(*doc, {"clash"});
    write_view(*doc, {"oblique", {1, 1, 1}});

    auto target = make_drawing(dxf::R2018);
    // The same name in another case is enough to make the copy of "clash" fail.
    target->views().add("CLASH");
    const auto [copied, failed] = named_views::copy_views(*doc, *target);
    // The paper view counts neither as copied nor as failed, and an oblique one is copied although
    // it cannot be chosen here.
    EXPECT_EQ(copied, 2); // model and oblique
    EXPECT_EQ(failed, 1); // clash
    EXPECT_FALSE(target->views().find("paper"));
    dxf::RowPtr copy = target->views().find("model");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->handle(), model->handle());
    // The ucs value is reset to 0, whereas the visual style handle is removed altogether.
    EXPECT_EQ(std::get<std::int64_t>(*copy->get("ucs")), 0);
    EXPECT_EQ(std::get<std::int64_t>(*copy->get("view_mode")), 3);
    EXPECT_FALSE(copy->has("visual_style_handle"));
    bool sun = false, kept = false;
    for (const auto& [subclass, tag] : copy->unknown_tags()) {
        sun = sun || tag.code == 361;
        kept = kept || tag.code == 1001;
    }
    EXPECT_FALSE(sun);
    EXPECT_TRUE(kept);
    // In an empty drawing nothing clashes, so model, clash and oblique all go over.
    EXPECT_EQ(named_views::copy_views(*doc, *make_drawing()), (std::pair<int, int>{3, 0}));
}

TEST_F(NamedViews, SavedViewsReadBackInThisProgramAndAnIndependentReader) {
    // A name that add() would refuse must still survive being saved and loaded.
    write_view(*doc, {"plan,east"});
    dxf::RowPtr shifted = write_view(*doc, {"shifted"});
    shifted->set("target", dxf::Vec3{100, 50, 0});
    shifted->set("center", dxf::Vec3{10, 20, 0});
    named_views::add(*doc, "ビュー1", 1, 2, 30, 40);
    const auto dir = std::filesystem::temp_directory_path() / "pelmio_named_views_test";
    std::filesystem::create_directories(dir);
    const auto path = dir / "views.dxf";
    dxf::saveas(*doc, path);

    auto back = std::shared_ptr<dxf::Document>(dxf::read_file(path).release());
    // The table keeps the order in which the views were made, and the script expects the same
    // order.
    EXPECT_EQ(named_views::view_names(*back), (std::vector<std::string>{"plan,east", "shifted", "ビュー1"}));
    const auto v = named_views::get(*back, "shifted");
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(v->cx, 110.0);
    EXPECT_DOUBLE_EQ(v->cy, 70.0);

    // Checks the file with ezdxf as well, so an error that the writer and reader here have in
    // common cannot hide. The escapes are decoded by Python and spell the name ビュー1.
    const std::string script =
        "import sys, ezdxf\n"
        "d = ezdxf.readfile(sys.argv[1])\n"
        "names = [v.dxf.name for v in d.views]\n"
        "assert names == ['plan,east', 'shifted', '\\u30d3\\u30e5\\u30fc1'], names\n"
        "v = d.views.get('\\u30d3\\u30e5\\u30fc1')\n"
        "assert tuple(v.dxf.center)[:2] == (1.0, 2.0) and v.dxf.width == 30 and v.dxf.height == 40\n"
        "assert tuple(v.dxf.direction) == (0, 0, 1) and v.dxf.view_twist == 0\n";
    std::ofstream(dir / "check.py") << script;
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no independent reader";
    // A result of 0 needs both the import of ezdxf and the script to succeed.
    const std::string command = "/usr/bin/python3 -c 'import ezdxf' 2>/dev/null && /usr/bin/python3 " +
                                (dir / "check.py").string() + " " + path.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
} // namespace pelmio
