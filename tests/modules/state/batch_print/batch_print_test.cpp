/*
 * Follows a batch print from its settings to its report, without rendering a page. Settings are
 * checked first, then an extent or a saved frame becomes a PagePlan, files are gathered and given
 * output names, and a BatchResult is turned into text. The expected Japanese messages are compared
 * mostly in full, so a change of wording in the module has to be made here as well. Tests that
 * touch the disk work in a TempFolder of their own; the others build their values in memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

#include "dxf/entities/factories.h"
#include "dxf/errors.h"
#include "modules/state/batch_print/batch_print.h"

using namespace pelmio;
using namespace pelmio::batch_print;
using print_frame::Bbox;

namespace {

BatchItem file_item(std::string path) {
    BatchItem item;
    item.path = std::move(path);
    return item;
}

BatchItem open_item(std::string path, std::string label, std::shared_ptr<const dxf::Document> doc) {
    BatchItem item = file_item(std::move(path));
    item.label = std::move(label);
    item.doc = std::move(doc);
    return item;
}

PageDone done_page(std::string source, std::string output, int page, std::string detail,
                   std::vector<std::string> notes = {}) {
    PageDone d;
    d.source = std::move(source);
    d.output = std::move(output);
    d.page = page;
    d.detail = std::move(detail);
    d.notes = std::move(notes);
    return d;
}

// NaN compares false with every number, so a range check that only asks "too small or too large?"
// would let it pass. The cases below use it to rule that out.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The denominator counts only in the scale mode, so both fields are set together.
BatchSettings scaled(double denom) {
    BatchSettings s;
    s.size_mode = std::string(SIZE_SCALE);
    s.denom = denom;
    return s;
}

// Returns the refusal's text, or an empty string when the page could be planned. Only
// BatchPlanError is caught; any other exception reaches gtest and fails the test.
std::string plan_error(const std::optional<Bbox>& extent, const BatchSettings& s,
                       const std::optional<print_frame::PrintFrame>& saved = std::nullopt) {
    try {
        plan_page(extent, s, saved);
    } catch (const BatchPlanError& e) {
        return e.what();
    }
    return {};
}

/// A fresh folder under the system's temporary folder, removed at the end.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // The running test's name keeps the folders of different tests apart. Whatever an
        // interrupted run left under the same name is removed before the folder is made, so each
        // test starts empty.
        path = std::filesystem::temp_directory_path() /
               ("batch_print_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // The overload with an error code does not throw for file system errors, which matters in
        // a destructor: an exception leaving it would end the whole test program.
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::string file(const std::string& name, const std::string& text = "x") const {
        // The stream is a temporary and closes at the end of this statement, so the text is
        // written out before the path is handed back.
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
};

} // namespace

// Every field is wrong at once, so the list shows both that no problem hides another and that the
// order is output, paper, orientation, scale, margin.
TEST(BatchSettings, ProblemsNameEachWrongChoiceInOrder) {
    BatchSettings wrong;
    wrong.output = "fax";
    wrong.paper = "A0";
    wrong.orientation = "diagonal";
    wrong.size_mode = "scale";
    wrong.denom = NaN;
    wrong.margin_mm = 50.5;
    EXPECT_EQ(wrong.problems(),
              (std::vector<std::string>{"出し方を選んでください。", "用紙の大きさを選んでください。",
                                        "用紙の向きを選んでください。",
                                        "縮尺 1:N の N は 0.0001 〜 100000 の数で入れてください。",
                                        "余白は 0 〜 50 mm で入れてください。"}));
    EXPECT_TRUE(BatchSettings{}.problems().empty());
}

TEST(BatchSettings, ScaleAndMarginLimits) {
    struct Case { const char* size_mode; double denom; double margin; std::size_t problems; };
    // The last number is the count of problems. A NaN denominator is no problem for "fit", which
    // does not use it, but is one for "scale". The limits themselves, 0.0001 and 100000 for N and
    // 0 and 50 for the margin, are allowed. An unknown mode counts once.
    for (const Case& c : {Case{"fit", NaN, 10, 0}, Case{"scale", NaN, 10, 1}, Case{"scale", 0.0001, 0, 0},
                          Case{"scale", 100000, 50, 0}, Case{"scale", 100001, 10, 1}, Case{"fit", 100, -0.1, 1},
                          Case{"fit", 100, 50.5, 1}, Case{"fit", 100, NaN, 1}, Case{"other", 100, 10, 1}}) {
        BatchSettings s;
        s.size_mode = c.size_mode;
        s.denom = c.denom;
        s.margin_mm = c.margin;
        EXPECT_EQ(s.problems().size(), c.problems) << c.size_mode << " " << c.denom << " " << c.margin;
    }
}

TEST(BatchPlan, ExtentValidityAndOrientation) {
    struct Case { std::optional<Bbox> box; bool valid; const char* orient; };
    // Portrait needs a height greater than the width: 100 by 101 is portrait, the square 100 by
    // 100 landscape. A box may be flat in one direction, as a single line is, but not in both.
    // Invalid or absent boxes fall back to landscape.
    for (const Case& c : {Case{Bbox{0, 0, 100, 101}, true, "portrait"}, Case{Bbox{0, 0, 100, 100}, true, "landscape"},
                          Case{Bbox{0, 5, 100, 5}, true, "landscape"}, Case{Bbox{5, 0, 5, 30}, true, "portrait"},
                          Case{Bbox{3, 3, 3, 3}, false, "landscape"}, Case{Bbox{0, 0, -1, 5}, false, "landscape"},
                          Case{Bbox{0, 0, NaN, 5}, false, "landscape"}, Case{std::nullopt, false, "landscape"}}) {
        EXPECT_EQ(bbox_is_valid(c.box), c.valid);
        EXPECT_EQ(auto_orientation(c.box), c.orient);
    }
    EXPECT_EQ(resolve_orientation("portrait", Bbox{0, 0, 10, 1}), "portrait");
    EXPECT_EQ(resolve_orientation("auto", Bbox{0, 0, 1, 10}), "portrait");
    EXPECT_EQ(paper_key("A4", "portrait"), "A4 縦");
    // With no extent to look at, "auto" ends as landscape, in line with the fallback above.
    EXPECT_EQ(paper_key("A1", "auto"), "A1 横");
    EXPECT_THROW(paper_key("B5", "portrait"), BatchPlanError);
}

TEST(BatchPlan, FitPlansTheExactScaleOnTheResolvedPaper) {
    // The default settings are A3, automatic orientation, fit to paper and a margin of 10 mm.
    const PagePlan tall = plan_page(Bbox{0, 0, 100, 101}, BatchSettings{});
    EXPECT_EQ(tall.paper, "A3 縦");
    EXPECT_FALSE(tall.landscape());
    EXPECT_TRUE(tall.fitted && tall.fits);

    // A horizontal line fits: N = length / (paper width − 2 × margin).
    const PagePlan line = plan_page(Bbox{0, 0, 8000, 0}, BatchSettings{});
    EXPECT_EQ(line.paper, "A3 横");
    // A3 landscape is 420 mm wide, less 10 mm on both sides leaves 400, and 8000 / 400 gives 1:20.
    // The flat box has no height to divide by, so the width alone sets the scale.
    EXPECT_NEAR(line.denom, 8000.0 / (420 - 20), 1e-9);
    EXPECT_NEAR(line.source_rect.width(), 8000.0, 1e-6);
    EXPECT_NEAR((line.source_rect.ymin + line.source_rect.ymax) / 2, 0.0, 1e-6);
    EXPECT_EQ(line.describe(), "A3 横・1:20（用紙に収める）");
}

TEST(BatchPlan, ScaledPlanCentresTheFrameAndTellsWhetherTheDrawingFits) {
    // The box's centre is (2000, 1500). The printable area is 400 by 277 mm, which at 1:100 covers
    // 40000 by 27700 drawing units, so the left edge lies at 2000 - 20000 = -18000. The frame is
    // centred on the drawing and does not start at its corner.
    const PagePlan small = plan_page(Bbox{1000, 1000, 3000, 2000}, scaled(100));
    EXPECT_DOUBLE_EQ(small.denom, 100);
    EXPECT_NEAR(small.source_rect.xmin, 2000 - 200 * 100, 1e-6);
    EXPECT_NEAR(small.source_rect.width(), 400 * 100, 1e-6);
    EXPECT_NEAR(small.source_rect.height(), 277 * 100, 1e-6);
    EXPECT_TRUE(small.fits);
    EXPECT_FALSE(small.fitted);
    EXPECT_EQ(small.describe(), "A3 横・1:100（縮尺を指定）");

    // 50000 units are wider than the 40000 that 1:100 can show. The plan is still made, with fits
    // set to false, and nothing is thrown.
    EXPECT_FALSE(plan_page(Bbox{0, 0, 50000, 1000}, scaled(100)).fits);
    // N outside the module's limits is clamped, not refused, at planning time.
    EXPECT_DOUBLE_EQ(plan_page(Bbox{0, 0, 10, 10}, scaled(1e9)).denom, MAX_DENOM);
}

TEST(BatchPlan, RefusalsNameTheirCause) {
    EXPECT_EQ(plan_error(Bbox{3, 3, 3, 3}, BatchSettings{}), "図形がありません（空の図面か、表示される図形がありません）。");
    EXPECT_EQ(plan_error(std::nullopt, BatchSettings{}), "図形がありません（空の図面か、表示される図形がありません）。");
    BatchSettings a4;
    a4.paper = "A4";
    a4.margin_mm = 50;
    // The largest margin on the smallest side used here still leaves 210 - 100 = 110 mm, so this
    // plan goes through.
    EXPECT_EQ(plan_error(Bbox{0, 0, 10, 10}, a4), "");
    // A stored frame whose margin swallows the paper cannot print.
    print_frame::PrintFrame swallowed;
    swallowed.paper = "A4 縦";
    // Twice 120 mm is 240 mm, more than the 210 mm width of A4 portrait. The extent is absent in
    // this call, yet the message is about the margin: with a saved frame the extent is not asked
    // for.
    swallowed.margin_mm = 120;
    BatchSettings saved;
    saved.use_saved_frame = true;
    EXPECT_EQ(plan_error(std::nullopt, saved, swallowed), "余白 120 mm が用紙 A4 縦 より大きく、印刷できる範囲がありません。");
}

TEST(BatchPlan, SavedFramePrintsAsStoredWithTheOverrideMargin) {
    print_frame::PrintFrame frame;
    frame.paper = "A2 縦";
    frame.denom = 50;
    frame.x0 = -100;
    frame.y0 = 200;
    frame.margin_mm = 5;
    BatchSettings s;
    s.use_saved_frame = true;
    const PagePlan plan = plan_page(std::nullopt, s, frame, 80.0);
    EXPECT_TRUE(plan.from_saved_frame);
    EXPECT_EQ(plan.paper, "A2 縦");
    EXPECT_DOUBLE_EQ(plan.margin_mm, 50); // the override is clamped like the frame's own margin
    // The frame's x0 is the edge of the paper, not of the printable area. The margin is in paper
    // millimetres and has to be multiplied by the scale: -100 + 50 mm × 50 = 2400.
    EXPECT_NEAR(plan.source_rect.xmin, -100 + 50 * 50, 1e-9);
    EXPECT_EQ(plan.describe(), "A2 縦・1:50（保存されている印刷枠）");
    // Without the choice the frame is ignored and the extent is needed.
    s.use_saved_frame = false;
    EXPECT_FALSE(plan_page(Bbox{0, 0, 10, 10}, s, frame).from_saved_frame);
}

TEST(BatchPlan, ScaleText) {
    struct Case { double denom; const char* text; };
    // Four significant digits are kept and trailing zeros dropped: 37.5238 becomes 37.52, and
    // 100.0000004 becomes 100. Numbers too large or too small for that turn to exponent form, as
    // 12345.6 does.
    for (const Case& c : {Case{100.0000004, "1:100"}, Case{0.5, "1:0.5"}, Case{37.5238, "1:37.52"}, Case{1, "1:1"},
                          Case{12345.6, "1:1.235e+04"}, Case{0.00005, "1:5e-05"}}) {
        PagePlan p;
        p.denom = c.denom;
        EXPECT_EQ(p.scale_text(), c.text) << c.denom;
    }
}

TEST(BatchFiles, SupportedExtensionsAndNaturalOrder) {
    EXPECT_TRUE(is_supported("/x/A.DXF"));
    EXPECT_TRUE(is_supported("b.Jww"));
    EXPECT_FALSE(is_supported("c.pdf"));
    // A name that is nothing but a leading dot and letters has no extension, as in
    // std::filesystem, so this is not a drawing.
    EXPECT_FALSE(is_supported(".dxf"));
    // Runs of digits compare as numbers: 2 comes before 10, where a plain text comparison would
    // put "10" first.
    EXPECT_TRUE(natural_key("図面2.dxf") < natural_key("図面10.dxf"));
    EXPECT_TRUE(natural_key("a002") < natural_key("a10"));
    EXPECT_TRUE(natural_key("1x") < natural_key("ax")); // a number before text at the same place
    // Neither name is before the other, so the two keys are equivalent and case does not affect
    // the order.
    EXPECT_FALSE(natural_key("B.dxf") < natural_key("b.dxf"));
    EXPECT_FALSE(natural_key("b.dxf") < natural_key("B.dxf"));
}

TEST(BatchFiles, CollectFolderTakesDrawingsOnlyInNaturalOrder) {
    TempFolder dir;
    dir.file("図面10.dxf");
    dir.file("図面2.DWG");
    dir.file("note.txt");
    dir.file("a.jww");
    // A folder named like a drawing must not be listed, and the file inside it shows that
    // subfolders are not searched.
    std::filesystem::create_directories(dir.path / "sub.dxf");
    dir.file("sub.dxf/inner.dxf");
    std::vector<std::string> names;
    for (const std::string& p : collect_folder(dir.path.string())) names.push_back(std::filesystem::path(p).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"a.jww", "図面2.DWG", "図面10.dxf"}));
    // A missing folder gives an empty list and no exception.
    EXPECT_TRUE(collect_folder((dir.path / "missing").string()).empty());
}

TEST(BatchList, KeysKeepDrawingsFromBeingListedTwice) {
    std::shared_ptr<const dxf::Document> doc = dxf::new_document(dxf::R2010);
    std::shared_ptr<const dxf::Document> other = dxf::new_document(dxf::R2010);
    std::vector<BatchItem> list;
    // The pair is added and skipped. "/d/./a.dxf" is the same file as "/d/a.dxf" once the path is
    // normalised, so two are added and one is skipped.
    EXPECT_EQ(add_items(list, {file_item("/d/a.dxf"), file_item("/d/./a.dxf"), file_item("/d/b.dxf")}),
              std::make_pair(2, 1));
    // An open drawing and its file are two rows; the same open drawing once.
    EXPECT_EQ(add_items(list, {open_item("/d/a.dxf", "a.dxf", doc), open_item("", "図面1", doc),
                               open_item("", "図面1", other)}),
              std::make_pair(2, 1));
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2].name(), "a.dxf");
    EXPECT_EQ(list[3].name(), "図面1");
    EXPECT_EQ(file_item("C:/x/plan.dxf").name(), "plan.dxf");
    EXPECT_EQ(BatchItem{}.name(), "無題");

    // The return value is the row's new index, which a caller can use to keep the selection on it.
    // At either end of the list the index comes back unchanged and nothing moves.
    EXPECT_EQ(move_item(list, 0, +1), 1);
    EXPECT_EQ(list[1].path, "/d/a.dxf");
    EXPECT_EQ(move_item(list, 0, -1), 0);
    EXPECT_EQ(move_item(list, 3, +1), 3);
    EXPECT_EQ(list[3].name(), "図面1");
}

TEST(BatchFiles, SafeStem) {
    struct Case { std::string name; const char* stem; };
    // Device names reserved by Windows, such as CON and LPT9, get an underscore in front whatever
    // their case; COM10 is not reserved and stays. Only known extensions are cut, so
    // "report.final" keeps its ending. Forbidden characters and the tab become one underscore
    // each. Dots and spaces at the ends are dropped, and a name with nothing left becomes 図面.
    for (const Case& c : {Case{"CON.dxf", "_CON"}, Case{"lpt9.JWW", "_lpt9"}, Case{"a*b?.dxf", "a_b_"},
                          Case{" . . ", "図面"}, Case{"", "図面"}, Case{"report.final", "report.final"},
                          Case{"plan.old.dxf", "plan.old"}, Case{"plan.old", "plan.old"},
                          Case{"x/y/out.pdf", "out"}, Case{std::string("t\tab|\"q\".dwg"), "t_ab__q_"},
                          Case{"name. .dxf", "name"}, Case{"COM10.dxf", "COM10"}}) {
        EXPECT_EQ(safe_stem(c.name), c.stem) << c.name;
    }
}

TEST(BatchFiles, OutputPathsIgnoreCaseAndSkipExistingFiles) {
    const std::vector<std::string> names{"/p/A.dxf", "/q/a.jww", "/r/a.dwg"};
    const auto none = [](const std::string&) { return false; };
    // All three stems are "a" when case is ignored, so the later ones are numbered even though no
    // file exists yet. Without this they would overwrite each other on a file system that ignores
    // case.
    EXPECT_EQ(plan_output_paths(names, "/out", false, none),
              (std::vector<std::string>{"/out/A.pdf", "/out/a_2.pdf", "/out/a_3.pdf"}));
    // A.pdf on a file system that ignores case.
    const auto has_a = [](const std::string& p) {
        std::string lower = p;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower == "/out/a.pdf";
    };
    // a.pdf is on disk, so the first name moves to A_2. The next finds a.pdf taken on disk and a_2
    // taken by A_2 in this run, and so becomes a_3.
    EXPECT_EQ(plan_output_paths(names, "/out", false, has_a),
              (std::vector<std::string>{"/out/A_2.pdf", "/out/a_3.pdf", "/out/a_4.pdf"}));
    // Overwriting lifts only the check against the disk; names within one run are still kept
    // apart.
    EXPECT_EQ(plan_output_paths(names, "/out", true, has_a),
              (std::vector<std::string>{"/out/A.pdf", "/out/a_2.pdf", "/out/a_3.pdf"}));
    EXPECT_EQ(plan_output_paths({"CON.dxf"}, "/out", false, none, ".png"), std::vector<std::string>{"/out/_CON.png"});
}

TEST(BatchFiles, WritabilityProbeLeavesNothingBehind) {
    TempFolder dir;
    const std::string fresh = (dir.path / "new.pdf").string();
    // Whatever the probe does to find out, a path that was free must be free again afterwards.
    EXPECT_EQ(check_writable(fresh), "");
    EXPECT_FALSE(std::filesystem::exists(fresh));

    // The text is read back below because opening an existing file for plain output would empty
    // it, and a mere check must not destroy an earlier print.
    const std::string old = dir.file("old.pdf", "%PDF-1.4 kept");
    EXPECT_EQ(check_writable(old), "");
    std::ifstream in(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 kept");

    EXPECT_EQ(check_writable((dir.path / "none" / "a.pdf").string()),
              "保存先のフォルダがありません: " + (dir.path / "none").string());
    // A folder in the file's place cannot be opened as a file.
    std::filesystem::create_directories(dir.path / "taken.pdf");
    EXPECT_NE(check_writable((dir.path / "taken.pdf").string()).find("保存先に書き込めません: "), std::string::npos);
}

TEST(BatchFiles, WritabilityProbeTellsAFileHeldOpenFromAClosedFolder) {
    // The super-user can write despite the permission bits, so neither refusal below would occur.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    TempFolder dir;
    const std::string held = dir.file("held.pdf");
    // A file that may only be read stands in for one another program holds open: the folder is
    // writable but the file refuses.
    std::filesystem::permissions(held, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
    EXPECT_NE(check_writable(held).find("他のアプリ"), std::string::npos);
    const auto ro = dir.path / "ro";
    std::filesystem::create_directories(ro);
    // Read and execute let the probe look into the folder, but no new file can be made there. This
    // must give the folder's message and not the one about other programs.
    std::filesystem::permissions(ro, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::replace);
    EXPECT_EQ(check_writable((ro / "a.pdf").string()), "保存先のフォルダに書き込めません (書き込みの権限を確かめてください)。");
    std::filesystem::permissions(ro, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

TEST(BatchReport, ExplainErrorByKind) {
    // Taking the error as auto keeps its own type in the exception pointer. Through a base class
    // parameter it would be sliced, and the explanation by kind could not tell the errors apart.
    const auto explain = [](auto error, const std::string& path = {}) {
        return explain_error(std::make_exception_ptr(error), path);
    };
    EXPECT_EQ(explain(BatchPlanError("用紙「B5」は使えません。")), "用紙「B5」は使えません。");
    // A filesystem_error is also a system_error; the wording follows the error code it carries.
    EXPECT_EQ(explain(std::filesystem::filesystem_error("open", std::make_error_code(std::errc::no_such_file_or_directory))),
              "ファイルが見つかりません（移動したか、名前が変わっていませんか）。");
    EXPECT_EQ(explain(std::system_error(std::make_error_code(std::errc::permission_denied))),
              "ファイルを開けません（他のアプリが使っているか、読み取りの権限がありません）。");
    EXPECT_EQ(explain(std::bad_alloc()), "メモリが足りず、この図面を読み込めませんでした。");
    EXPECT_EQ(explain(dxf::DxfStructureError("no SECTION")),
              "図面として読めません（ファイルが壊れているか、中身が図面ではありません）。\n詳しい内容: no SECTION");
    // Fifteen bytes are the five characters 図面として in UTF-8, the start of the "not a drawing"
    // message. The general message starts differently, so a runtime_error with this text must have
    // been recognised by its words.
    EXPECT_EQ(explain(std::runtime_error("x is not a DXF file")).substr(0, 15), "図面として");
    EXPECT_EQ(explain(std::runtime_error("  bad entity  ")), "図面を読み込めません: bad entity");
}

TEST(BatchReport, ExplainErrorShortensPathsAndLongTexts) {
    const std::string path = "C:\\work\\図面\\plan.dxf";
    // The path is given with backslashes and the message has slashes; both spellings must be found
    // and shortened to the file name.
    EXPECT_EQ(explain_error(std::make_exception_ptr(std::runtime_error("cannot read C:/work/図面/plan.dxf at line 3")), path),
              "図面を読み込めません: cannot read plan.dxf at line 3");
    const std::string rel = "sub/plan.dxf";
    const std::string abs = (std::filesystem::current_path() / rel).string();
    // The absolute form has to be replaced as a whole. If the relative path inside it were
    // replaced first, the working folder would stay in front of plan.dxf.
    EXPECT_EQ(explain_error(std::make_exception_ptr(std::runtime_error(abs + " and " + rel)), rel),
              "図面を読み込めません: plan.dxf and plan.dxf");
    std::string long_text;
    for (int i = 0; i < 1000; ++i) long_text += "あ";
    const std::string cut = explain_error(std::make_exception_ptr(std::runtime_error(long_text)));
    std::string expected = "図面を読み込めません: ";
    // The limit counts characters, not bytes: 400 of them are 1200 bytes here. A cut by bytes
    // could split a character and leave broken UTF-8.
    for (int i = 0; i < 400; ++i) expected += "あ";
    EXPECT_EQ(cut, expected + "…");
}

TEST(BatchReport, HeadlineAndReportOfACancelledRun) {
    BatchResult r;
    // The parts add up to the total: 2 done, 2 failed and 1 not run make 5.
    r.total = 5;
    r.done = {done_page("a.dxf", "/out/図面5_まとめ.pdf", 1, "A3 横・1:100（縮尺を指定）", {"注意です"}),
              done_page("b.jww", "/out/図面5_まとめ.pdf", 2, "A4 縦・1:20（用紙に収める）")};
    // Further lines of a reason are indented to stand under the first, and an empty reason still
    // gets its label line.
    r.failed = {PageFailed{"c.dwg", "一行目\n二行目"}, PageFailed{"d.dxf", ""}};
    r.not_run = {"e.dxf"};
    r.outputs = {"/out/図面5_まとめ.pdf"};
    r.cancelled = true;
    EXPECT_EQ(r.headline(), "5 枚のうち 2 枚を PDF にしました・できなかった図面 2 枚・中止（残り 1 枚は出していません）");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.report_text(),
              "5 枚のうち 2 枚を PDF にしました・できなかった図面 2 枚・中止（残り 1 枚は出していません）\n"
              "\n"
              "■ できなかった図面（2 枚）\n"
              "  ・c.dwg\n"
              "      理由: 一行目\n"
              "            二行目\n"
              "  ・d.dxf\n"
              "      理由: \n"
              "\n"
              "■ 出していない図面（1 枚・中止したため）\n"
              "  ・e.dxf\n"
              "\n"
              "■ できた図面（2 枚）\n"
              "  ・a.dxf → 図面5_まとめ.pdf の 1 ページ目\u3000A3 横・1:100（縮尺を指定）\n"
              "      ※ 注意です\n"
              "  ・b.jww → 図面5_まとめ.pdf の 2 ページ目\u3000A4 縦・1:20（用紙に収める）\n"
              "\n"
              "■ 出力先\n"
              "  /out/図面5_まとめ.pdf\n");
}

TEST(BatchReport, FatalRunListsTheRestAsStoppedAndPlacesByMode) {
    BatchResult r;
    r.total = 3;
    r.output_mode = std::string(OUTPUT_PRINTER);
    r.done = {done_page("a.dxf", "Office", 1, "A3 横・1:50（縮尺を指定）")};
    r.not_run = {"b.dxf", "c.dxf"};
    r.fatal = "プリンタが止まりました。\n詳しくは管理者へ";
    // The run stopped by itself, so the headline counts the drawings not output without the word
    // for a cancelled run; the cause is given in the report's own section.
    EXPECT_EQ(r.headline(), "3 枚のうち 1 枚を印刷へ送りました・出していない図面 2 枚");
    const std::string text = r.report_text();
    EXPECT_NE(text.find("■ 途中で止めた理由\n  プリンタが止まりました。\n詳しくは管理者へ\n\n"), std::string::npos);
    EXPECT_NE(text.find("■ 出していない図面（2 枚・途中で止めたため）"), std::string::npos);
    // The place of a finished page depends on the output mode: the printer's name here, the bare
    // file name for one PDF per drawing, and file name with page number for the joined PDF above.
    EXPECT_NE(text.find("  ・a.dxf → プリンタ Office\u3000"), std::string::npos);

    BatchResult per;
    per.total = 1;
    per.output_mode = std::string(OUTPUT_PER_FILE_PDF);
    per.done = {done_page("a.dxf", "/out/a.pdf", 1, "d")};
    EXPECT_TRUE(per.ok());
    EXPECT_NE(per.report_text().find("  ・a.dxf → a.pdf\u3000d\n"), std::string::npos);
}

TEST(BatchReport, PaperBasisNoteOnlyForAChosenScaleOfAPaperDrawing) {
    // A PDF converted without a scale says in its header that it is in paper millimetres.
    auto paper = dxf::new_document(dxf::R2010);
    paper->header().custom_append("PELMIO_SCALE", "1");
    auto real = dxf::new_document(dxf::R2010);
    real->header().custom_append("PELMIO_SCALE", "100|title");
    PagePlan plan;
    plan.paper = "A3 横";
    plan.denom = 50;
    EXPECT_EQ(paper_basis_note(paper.get(), plan),
              "この図面の座標は紙の上の大きさ (用紙の mm) のようです（PDF から変換した図面（縮尺が決まらず、紙の上の大きさのままです））。"
              "1:50 で出したので、紙の上ではさらに 1/50 の大きさです。紙の大きさのまま出すには、縮尺 1:1 か「用紙に収める」で出してください。");
    EXPECT_EQ(paper_basis_note(real.get(), plan), "");
    // No document, as when only a path is at hand, means no note and no access through the
    // pointer.
    EXPECT_EQ(paper_basis_note(nullptr, plan), "");
    PagePlan one = plan;
    // So close to 1 the scale counts as 1:1, where paper millimetres already come out at their
    // true size. An exact comparison would bring up the note for a mere rounding error.
    one.denom = 1.0000000001;
    PagePlan fitted = plan;
    fitted.fitted = true;
    PagePlan saved = plan;
    saved.from_saved_frame = true;
    for (const PagePlan& p : {one, fitted, saved}) EXPECT_EQ(paper_basis_note(paper.get(), p), "");
}
