// The user's figure store: safe file names under the root, saving, listing,
// placing (also into R12 drawings) and what bad files and names do.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/user_error.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/types.h"
#include "modules/draw/symbol_library/figure_store.h"
#include "modules/draw/symbol_library/symbol_blocks.h"
#include "modules/edit/explode_parts/explode_parts.h"

namespace {

using namespace pelmio;
using namespace pelmio::symbol_library;
namespace fs = std::filesystem;
using dxf::Vec3;

// Saves figures into a real folder, reads them back and places them in other drawings, checking
// the disk as well as the returned values. Entities are drawn in source_, go through
// save_user_figure into one file per category and name, come back through list_user_figures, and
// end in ensure_figure_block or figure_polylines. The fixture gives each test its own root_ and a
// fresh source_, so tests share nothing on disk. SetUp only clears the root and does not create
// it; the first save has to make the folders.
class FigureStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs side by side apart, and the test name keeps tests within one
        // run apart.
        root_ = fs::temp_directory_path() /
                ("pelmio_figures_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that died before TearDown may have left a folder of
        // this very name.
        fs::remove_all(root_);
        source_ = dxf::new_document(dxf::R2018);
    }
    void TearDown() override {
        // With an error_code these calls report failure instead of throwing, which matters when a
        // test never created the root.
        std::error_code ignored;
        // Owner rights go back on the root folder itself, not on its contents, before the removal
        // needs to enter it.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }
    std::string root() const { return root_.string(); }
    // Each call draws two more lines in the modelspace of source_, so the document grows while a
    // save takes only the entities handed to it. The braces evaluate from left to right: the
    // horizontal line is always first, and the preview check relies on that.
    std::vector<dxf::EntityPtr> two_lines() {
        return {dxf::add_line(source_->modelspace(), {0, 0, 0}, {1200, 0, 0}),
                dxf::add_line(source_->modelspace(), {0, 0, 0}, {0, 700, 0})};
    }
    // Binary mode keeps the \r\n line ends that the broken-file test searches for. A file that
    // cannot be opened gives an empty string.
    std::string read(const std::string& path) const {
        std::ifstream in(fs::path(path), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path root_;
    std::unique_ptr<dxf::Document> source_;
};

// Counts what the block holds directly. The vertices of a POLYLINE hang below it as sub-entities
// and are not counted.
std::map<std::string, int> figure_kinds(const dxf::BlockLayout& block) {
    std::map<std::string, int> out;
    for (const dxf::EntityPtr& e : block) ++out[e->dxftype()];
    return out;
}

TEST_F(FigureStore, SavesListsAndPlacesANamedFigure) {
    // The root does not exist yet, and listing a missing folder gives an empty list rather than an
    // error.
    EXPECT_TRUE(list_user_figures(root()).empty());
    const UserFigure saved = save_user_figure(*source_, two_lines(), "事務机 1200", "家具", {1250, -37.5}, root(), 100.0);
    EXPECT_EQ(saved.path, (root_ / "家具" / "事務机 1200.dxf").string());
    EXPECT_EQ(saved.count, 2);
    EXPECT_EQ(saved.skipped, 0);
    auto file = dxf::read_file(saved.path);
    // The source is R2018 but the stored file is R2010, so the format of a figure does not follow
    // the drawing it came from.
    EXPECT_EQ(file->dxfversion(), dxf::R2010);
    // The comparison covers order as well as content. Numbers are stored as text with a decimal
    // point, so 1250 is expected as "1250.0".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"PELMIO_FIG_NAME", "事務机 1200"}, {"PELMIO_FIG_CATEGORY", "家具"}, {"PELMIO_FIG_BASE_X", "1250.0"},
        {"PELMIO_FIG_BASE_Y", "-37.5"},     {"PELMIO_FIG_UNIT", "real"},    {"PELMIO_FIG_DENOM", "100.0"}};
    EXPECT_EQ(file->header().custom_properties(), expected);

    const std::vector<UserFigure> listed = list_user_figures(root());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "事務机 1200");
    EXPECT_EQ(listed[0].base, (std::pair<double, double>{1250, -37.5}));
    EXPECT_EQ(listed[0].denom, 100.0);
    EXPECT_EQ(listed[0].count, 2);
    // The block name joins category, name and an eight-character tag of the file, with the space
    // of the name turned into an underscore.
    const std::string block = listed[0].block_name();
    EXPECT_EQ(block, "FIG_家具_事務机_1200_" + file_tag(saved.path));
    EXPECT_EQ(file_tag(saved.path).size(), 8u);

    // R12 and R2018 go through the same checks, so the name and the count of 2 must not depend on
    // the target version.
    for (dxf::DxfVersion version : {dxf::R12, dxf::R2018}) {
        auto target = dxf::new_document(version);
        EXPECT_EQ(ensure_figure_block(*target, listed[0]), (std::pair<std::string, int>{block, 2}));
        const std::size_t blocks = target->blocks().size();
        // A second placement finds the definition made by the first: same name, and no block
        // added.
        EXPECT_EQ(ensure_figure_block(*target, listed[0]).first, block);
        EXPECT_EQ(target->blocks().size(), blocks);
        // The block keeps the figure's own coordinates and carries the base as its base point;
        // nothing is moved on placing.
        EXPECT_EQ(target->blocks().get(block)->base_point(), (Vec3{1250, -37.5, 0}));
        // an empty definition of the name is left alone
        auto other = dxf::new_document(version);
        other->blocks().new_block(block);
        EXPECT_EQ(ensure_figure_block(*other, listed[0]).first, block + "_2");
        EXPECT_EQ(other->blocks().get(block)->size(), 0u);
    }
    const Polylines preview = figure_polylines(listed[0]);
    ASSERT_EQ(preview.size(), 2u);
    // The preview, unlike the block, is shifted so that the base lies at the origin: 0 - 1250 =
    // -1250 and 0 - (-37.5) = 37.5.
    EXPECT_EQ(preview[0].front(), (Vec2{-1250, 37.5}));
}

TEST_F(FigureStore, APreviewDrawsTheBlocksOfItsReferences) {
    // A figure made of one reference (a block placed in the drawing) shows
    // the block's lines, placed and turned as the reference is.
    dxf::BlockLayoutPtr block = source_->blocks().new_block("窓");
    dxf::add_line(*block, {0, 0, 0}, {100, 0, 0});
    const dxf::EntityPtr ref = dxf::add_blockref(source_->modelspace(), "窓", {10, 20, 0}, {{"rotation", 90.0}});
    // The base equals the insertion point, so the shift cancels the insertion and only the turn is
    // left: the line from (0,0) to (100,0) must show as (0,0) to (0,100).
    const UserFigure saved = save_user_figure(*source_, {ref}, "丸窓", "建具", {10, 20}, root());
    const Polylines preview = figure_polylines(saved);
    ASSERT_EQ(preview.size(), 1u);
    ASSERT_EQ(preview[0].size(), 2u);
    EXPECT_NEAR(preview[0][0].x, 0.0, 1e-9);
    EXPECT_NEAR(preview[0][0].y, 0.0, 1e-9);
    EXPECT_NEAR(preview[0][1].x, 0.0, 1e-9);
    EXPECT_NEAR(preview[0][1].y, 100.0, 1e-9);
}

TEST_F(FigureStore, BadNamesLandOnlyUnderTheRoot) {
    struct Case { std::string name; std::string file; };
    const std::string hundred(100, 'x');
    // A run of forbidden characters becomes one underscore, so the colon and backslash of "C:\x"
    // give "C_x". Windows device names get a leading underscore even with an extension, while
    // COM10 is no device name and stays. Names of dots and spaces alone fall back to "figure". The
    // 100-character name is cut to 80 and gets a tag of the full text. The literal with \x02 is
    // split because the b would otherwise be read as a hex digit.
    const std::vector<Case> cases = {
        {"../x", "_x.dxf"},       {"a/b", "a_b.dxf"},           {"C:\\x", "C_x.dxf"},
        {"CON", "_CON.dxf"},      {"con.backup", "_con.backup.dxf"}, {"COM10", "COM10.dxf"},
        {"a\x01\x02" "b", "a_b.dxf"}, {"x\ny", "x_y.dxf"},      {". . ..", "figure.dxf"},
        {"..", "figure.dxf"},     {hundred, std::string(80, 'x') + "_" + text_tag(hundred) + ".dxf"}};
    for (const Case& c : cases) {
        // The category "../up" tries to climb out of the root as well, so both parts of the path
        // are tested together.
        const UserFigure f = save_user_figure(*source_, two_lines(), c.name, "../up", {0, 0}, root());
        EXPECT_EQ(fs::path(f.path).filename().string(), c.file) << c.name;
    }
    // A category with nothing left after cleaning gets a fixed fallback folder; one with a colon
    // is cleaned like a file name.
    EXPECT_EQ(fs::path(figure_path("x", " . ", root())).parent_path().filename().string(), "その他");
    EXPECT_EQ(fs::path(figure_path("x", "a:b", root())).parent_path().filename().string(), "a_b");
    const UserFigure lined = save_user_figure(*source_, two_lines(), "x\ny", "c", {0, 0}, root());
    // The label and the file name are cleaned differently: a line break is a space in the label
    // but an underscore in the file.
    EXPECT_EQ(lined.name, "x y");
    // The closing slash matters: without it a sibling folder whose name merely begins with the
    // root's name would pass the prefix test.
    const std::string canonical_root = fs::weakly_canonical(root_).string() + "/";
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        // Resolving both sides first removes ".." steps and links, since the temp folder itself
        // may be a link.
        const std::string at = fs::weakly_canonical(entry.path()).string();
        EXPECT_EQ(at.rfind(canonical_root, 0), 0u) << at;
        // First folder plus file name equals the whole relative path only if exactly one folder
        // lies between the root and the file.
        EXPECT_EQ(fs::relative(entry.path(), root_).begin()->string() + "/" + entry.path().filename().string(),
                  fs::relative(entry.path(), root_).string())
            << "one level of category folders";
    }
    // Eleven cases leave nine files in one folder: "a/b" and the control-character name both
    // become a_b.dxf, and the two dot names both become figure.dxf. The file saved under category
    // "c" is the tenth, and 11 + 1 - 2 = 10.
    EXPECT_EQ(files, static_cast<int>(cases.size()) + 1 - 2) << "'. . ..' and '..' share figure.dxf, 'x\\ny' twice";
    // Joined without cleaning, root/../up/../x.dxf would end up exactly here, beside the root.
    EXPECT_FALSE(fs::exists(root_.parent_path() / "x.dxf"));
    EXPECT_EQ(clean_label(std::string(130, 'y'), "f").size(), 120u);
    EXPECT_EQ(block_safe(" a b;c* ", 48), "a_b_c");
}

TEST_F(FigureStore, DimensionsAreStoredExploded) {
    auto entities = two_lines();
    dxf::DimStyleOverride dim = dxf::add_linear_dim(source_->modelspace(), Vec3{0, 100, 0}, Vec3{0, 0, 0}, Vec3{1000, 0, 0});
    // Rendering draws the lines and texts of the dimension, and these are the parts that exploding
    // later yields.
    dxf::render(dim);
    entities.push_back(dim.dimension());
    const UserFigure saved = save_user_figure(*source_, entities, "寸法付", "c", {0, 0}, root());
    // This counts dimensions taken apart, not the parts they gave; the parts go into count, next
    // to the two plain lines.
    EXPECT_EQ(saved.exploded, 1);
    const std::size_t parts = explode_parts::dimension_parts(*dim.dimension()).size();
    ASSERT_GT(parts, 0u);
    EXPECT_EQ(saved.count, static_cast<int>(2 + parts));
    // The listing must agree with the count returned by the save, so the parts were really written
    // to the file.
    EXPECT_EQ(list_user_figures(root()).at(0).count, saved.count);
    auto file = dxf::read_file(saved.path);
    EXPECT_TRUE(file->modelspace().query_type("DIMENSION").empty());
}

TEST_F(FigureStore, RefusesNothingAndBadBasePoints) {
    struct Case { std::function<void()> run; std::string message; };
    const auto lines = two_lines();
    // The pointer outlives the deletion, as a stale selection would. A list of deleted entities is
    // refused with the same message as an empty one.
    auto gone = dxf::add_line(source_->modelspace(), {0, 0, 0}, {1, 0, 0});
    source_->modelspace().delete_entity(gone);
    // the attribute store refuses NaN; a spline's points are where one can hide
    const auto nan_spline = [&] {
        auto spline = dxf::add_spline(source_->modelspace(), {{0, 0, 0}, {5, 5, 0}, {10, 0, 0}});
        // The factory returns a general entity; the cast reaches the fit points, where NaN can be
        // set without passing the attribute store.
        auto* s = dynamic_cast<dxf::Spline*>(spline.get());
        s->fit_points[1].x = std::nan("");
        return spline;
    };
    auto xline = nan_spline();
    // Each case expects its exact message. 2e12 is finite but still refused as a base, so the
    // check has a size limit too. The spline alone gives "nothing storable" rather than "nothing
    // selected", because it is a live entity that cannot be kept.
    for (const Case& c : std::vector<Case>{
             {[&] { save_user_figure(*source_, {}, "a", "b", {0, 0}, root()); }, MSG_NOTHING_SELECTED},
             {[&] { save_user_figure(*source_, {gone}, "a", "b", {0, 0}, root()); }, MSG_NOTHING_SELECTED},
             {[&] { save_user_figure(*source_, lines, "a", "b", {std::nan(""), 0}, root()); }, MSG_BASE_NOT_FINITE},
             {[&] { save_user_figure(*source_, lines, "a", "b", {0, 2e12}, root()); }, MSG_BASE_NOT_FINITE},
             {[&] { save_user_figure(*source_, {xline}, "a", "b", {0, 0}, root()); }, MSG_NOTHING_STORABLE},
             {[&] { finite_base("abc", "1"); }, MSG_BASE_NOT_NUMBER},
             {[&] { finite_base("1", "inf"); }, MSG_BASE_NOT_FINITE}}) {
        try {
            c.run();
            // Reached only when nothing was thrown. ADD_FAILURE does not leave the test, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Not even the category folder may exist, so the refusals have to come before any folder is
    // made.
    EXPECT_FALSE(fs::exists(root_ / "b")) << "nothing written";
    EXPECT_EQ(finite_base(" 12.5 ", "-3"), (std::pair<double, double>{12.5, -3}));
    // a line with a NaN end is skipped and counted
    auto nan_line = nan_spline();
    // One storable entity is enough for a save to succeed; the bad one shows up only in skipped.
    const UserFigure saved = save_user_figure(*source_, {lines[0], nan_line}, "nan", "b", {0, 0}, root());
    EXPECT_EQ(saved.count, 1);
    EXPECT_EQ(saved.skipped, 1);
}

TEST_F(FigureStore, BrokenFilesStillListAndPlacingLeavesNoDefinition) {
    save_user_figure(*source_, two_lines(), "good", "c", {0, 0}, root());
    // This valid file is the pattern from which the damaged ones are cut and edited.
    const std::string good = read(figure_path("good", "c", root()));
    // The folder "c" exists only because the save above made it, so that save has to come first.
    const auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(root_ / "c" / name, std::ios::binary) << content;
    };
    write("not_dxf.dxf", "%PDF-1.4 not a drawing");
    write("truncated.dxf", good.substr(0, good.size() / 2));
    std::map<std::string, std::string> bases = {{"nan", "nan"}, {"huge", "1e400"}, {"abc", "abc"}};
    for (const auto& [name, x] : bases) {
        std::string text = good;
        // The Y base holds the same text 0.0, so the search for the value starts at the X
        // property's name; the first hit after it belongs to X.
        const std::size_t tag = text.find("PELMIO_FIG_BASE_X");
        ASSERT_NE(tag, std::string::npos);
        const std::string value = "$CUSTOMPROPERTY\r\n  1\r\n0.0\r\n";
        const std::size_t at = text.find(value, tag);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, value.size(), "$CUSTOMPROPERTY\r\n  1\r\n" + x + "\r\n");
        write(name + ".dxf", text);
    }
    write("ignored.txt", "x");
    std::map<std::string, UserFigure> listed;
    // Keyed by file name, since the three edited copies still carry the name "good" inside.
    for (const UserFigure& f : list_user_figures(root())) listed[fs::path(f.path).stem().string()] = f;
    // The good file and five damaged ones; the .txt file is passed over.
    ASSERT_EQ(listed.size(), 6u);
    for (const char* broken : {"not_dxf", "truncated"}) {
        // An unreadable file still appears, so the user can see it: no entities, base (0, 0), its
        // folder as category and an empty preview.
        EXPECT_EQ(listed[broken].count, 0) << broken;
        EXPECT_EQ(listed[broken].base, (std::pair<double, double>{0, 0})) << broken;
        EXPECT_EQ(listed[broken].category, "c");
        EXPECT_TRUE(figure_polylines(listed[broken]).empty());
    }
    // Text that is no number falls back to 0, while "nan" and the overflowing "1e400" keep their
    // non-finite value in the listing. Placing relies on that value to refuse them.
    EXPECT_EQ(listed["abc"].base, (std::pair<double, double>{0, 0}));
    EXPECT_TRUE(std::isnan(listed["nan"].base.first));
    EXPECT_TRUE(std::isinf(listed["huge"].base.first));
    for (const char* name : {"nan", "huge", "not_dxf", "truncated"}) {
        auto target = dxf::new_document(dxf::R2018);
        const std::size_t blocks = target->blocks().size();
        EXPECT_THROW(ensure_figure_block(*target, listed[name]), UserError) << name;
        // The block count is compared after the throw: a refused placement must not leave a
        // half-made definition in the drawing.
        EXPECT_EQ(target->blocks().size(), blocks) << name;
    }
    // Only the wording is checked here; that this call throws at all is covered by the loop above.
    try {
        auto target = dxf::new_document(dxf::R2018);
        ensure_figure_block(*target, listed["huge"]);
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), MSG_BASE_NOT_FINITE);
    }
    auto target = dxf::new_document(dxf::R2018);
    // With its base read as (0, 0), this figure can still be placed with both lines.
    EXPECT_EQ(ensure_figure_block(*target, listed["abc"]).second, 2);
}

TEST_F(FigureStore, AReadOnlyFileKeepsItsOldContent) {
    const UserFigure first = save_user_figure(*source_, two_lines(), "机", "c", {0, 0}, root());
    const std::string before = read(first.path);
    // Without an option, permissions() replaces all bits, so this removes the write right of
    // everyone.
    fs::permissions(first.path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_THROW(save_user_figure(*source_, {two_lines()[0]}, "机", "c", {5, 5}, root()), UserError);
    // The whole content is compared, so a refused save may not have cut or partly rewritten the
    // file.
    EXPECT_EQ(read(first.path), before);
    fs::permissions(first.path, fs::perms::owner_write, fs::perm_options::add);
    // a root that cannot hold folders refuses too, and lists nothing
    const fs::path file_root = root_ / "not_a_folder";
    // A plain file now stands where the root folder should be, so no category folder can be made
    // below it.
    std::ofstream(file_root) << "x";
    EXPECT_THROW(save_user_figure(*source_, two_lines(), "机", "c", {0, 0}, file_root.string()), UserError);
    EXPECT_TRUE(list_user_figures(file_root.string()).empty());
    EXPECT_TRUE(user_categories(file_root.string()).empty());
}

TEST_F(FigureStore, NewContentGetsANewBlockAndDeletingTheLastRemovesTheFolder) {
    const UserFigure a = save_user_figure(*source_, two_lines(), "机", "家具", {0, 0}, root());
    const UserFigure b = save_user_figure(*source_, two_lines(), "机", "事務", {0, 0}, root());
    // The same name in two categories must not collide in one drawing.
    EXPECT_NE(a.block_name(), b.block_name());
    auto target = dxf::new_document(dxf::R2018);
    const std::string old_name = ensure_figure_block(*target, a).first;
    // The same name and category overwrite the file in place, this time with one line instead of
    // two.
    const UserFigure again = save_user_figure(*source_, {two_lines()[0]}, "机", "家具", {0, 0}, root());
    EXPECT_EQ(again.path, a.path);
    // The path is unchanged, so the difference in the block name comes from the new content.
    EXPECT_NE(again.block_name(), old_name);
    EXPECT_EQ(ensure_figure_block(*target, again).second, 1);
    // Drawings that already hold the old figure keep it: the earlier definition still has its two
    // lines beside the new one.
    EXPECT_EQ(target->blocks().get(old_name)->size(), 2u);
    EXPECT_EQ(user_categories(root()), (std::vector<std::string>{"事務", "家具"}));
    delete_user_figure(b);
    // The deleted file was the only one in its category, and the category goes with it.
    EXPECT_EQ(user_categories(root()), (std::vector<std::string>{"家具"}));
    delete_user_figure(b); // already gone: no error
    EXPECT_EQ(list_user_figures(root()).size(), 1u);
}

TEST_F(FigureStore, TheEnvironmentMovesTheRoot) {
    const fs::path moved = root_ / "elsewhere";
    ::setenv("PELMIO_FIGURES_DIR", moved.c_str(), 1);
    // The variable holds for the whole process and is removed again at the end. A failed EXPECT
    // does not leave the test, so that line is still reached.
    EXPECT_EQ(figures_root(), moved.string());
    EXPECT_TRUE(list_user_figures().empty());
    // No root is given here or in the two listings, so they must take it from the variable.
    save_user_figure(*source_, two_lines(), "机", "家具", {0, 0});
    EXPECT_TRUE(fs::exists(moved / "家具" / "机.dxf"));
    EXPECT_EQ(list_user_figures().size(), 1u);
    ::unsetenv("PELMIO_FIGURES_DIR");
}

TEST_F(FigureStore, R12PlacementDowngradesEveryKind) {
    dxf::BlockLayout& msp = source_->modelspace();
    auto hatch = dxf::add_hatch(msp, 1);
    // A pattern hatch and a solid hatch take different ways into R12, so the figure holds one of
    // each.
    hatch->set_pattern_fill("ANSI31", 1.0, 0.0, {dxf::PatternLine{45, {0, 0}, {-2.245, 2.245}, {}}});
    hatch->add_polyline_path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    auto solid = dxf::add_hatch(msp, 2);
    solid->add_polyline_path({{20, 0, 0}, {30, 0, 0}, {30, 10, 0}});
    // The fifth value of each point is its bulge: 0.5, then -1, then 0.
    auto bulged = dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 0.5}, {10, 0, 0, 0, -1}, {20, 5, 0, 0, 0}});
    auto ellipse = dxf::add_ellipse(msp, {50, 0, 0}, {20, 0, 0}, 0.5);
    // \P is the paragraph break of MTEXT, so this is three lines of text hung from the top left
    // corner.
    auto mtext = dxf::add_mtext(msp, "one\\Ptwo\\Pthree",
                                {{"insert", Vec3{0, 0, 0}}, {"char_height", 2.5}, {"attachment_point", std::int64_t{1}}});
    auto leader = dxf::add_leader(msp, {{0, 0, 0}, {5, 5, 0}, {9, 5, 0}});
    const UserFigure f =
        save_user_figure(*source_, {hatch, solid, bulged, ellipse, mtext, leader}, "混在", "c", {0, 0}, root());
    ASSERT_EQ(f.count, 6);
    auto r12 = dxf::new_document(dxf::R12);
    const auto [name, n] = ensure_figure_block(*r12, f);
    const dxf::BlockLayout& block = *r12->blocks().get(name);
    const auto found = figure_kinds(block);
    for (const char* gone : {"HATCH", "LWPOLYLINE", "ELLIPSE", "MTEXT", "LEADER"}) EXPECT_EQ(found.count(gone), 0u) << gone;
    EXPECT_EQ(found.at("TEXT"), 3);
    EXPECT_EQ(found.at("SOLID"), 1) << "a solid fill keeps its fill";
    EXPECT_EQ(found.at("POLYLINE"), 4) << "hatch boundary, bulged polyline, ellipse, leader";
    // The returned number counts what was written after the conversion, not the six entities that
    // went in.
    EXPECT_EQ(n, static_cast<int>(block.size()));
    std::vector<double> baselines;
    std::vector<std::vector<double>> bulges;
    std::vector<bool> closed;
    for (const dxf::EntityPtr& e : block) {
        if (e->dxftype() == "TEXT") {
            // An aligned TEXT is positioned by its align point, so the height is read there and
            // not from the insertion point.
            const auto align = std::get<Vec3>(*e->get("align_point"));
            const auto valign = std::get<std::int64_t>(e->get_or("valign", std::int64_t{0}));
            // a TEXT hung by its top draws its baseline one height below
            baselines.push_back(valign == 3 ? align.y - 2.5 : align.y);
        } else if (e->dxftype() == "POLYLINE") {
            std::vector<double> b;
            // The vertices hang below the POLYLINE as sub-entities; anything there that is not a
            // VERTEX is passed over.
            for (const dxf::EntityPtr& v : e->sub_entities())
                if (v->dxftype() == "VERTEX") b.push_back(std::get<double>(v->get_or("bulge", 0.0)));
            bulges.push_back(b);
            // Bit 1 of the POLYLINE flags marks a closed outline.
            closed.push_back((std::get<std::int64_t>(e->get_or("flags", std::int64_t{0})) & 1) != 0);
        }
    }
    ASSERT_EQ(baselines.size(), 3u);
    // Lines lie 5/3 of the character height apart, 2.5 * 5/3 = 4.167: the baselines fall at -2.5,
    // -6.667 and -10.833.
    EXPECT_NEAR(baselines[0], -2.5, 1e-3);
    EXPECT_NEAR(baselines[1], -6.667, 1e-3);
    EXPECT_NEAR(baselines[2], -10.833, 1e-3);
    ASSERT_EQ(bulges.size(), 4u);
    // The indexes rely on the conversion keeping the saved order: hatch, bulged polyline, ellipse,
    // leader.
    EXPECT_TRUE(closed[0]) << "the hatch boundary";
    // R12 vertices can hold a bulge, so the arcs survive exactly, whereas the ellipse has to
    // become many short segments.
    EXPECT_EQ(bulges[1], (std::vector<double>{0.5, -1, 0}));
    EXPECT_GT(bulges[2].size(), 16u) << "the ellipse flattened";
    EXPECT_FALSE(closed[3]) << "the leader";
    EXPECT_EQ(bulges[3].size(), 3u);
    // Writing and reading the drawing again shows that the converted entities survive in a real
    // R12 file.
    auto reread = dxf::read_bytes(dxf::write_string(*r12));
    EXPECT_EQ(reread->blocks().get(name)->size(), block.size());
}

} // namespace
