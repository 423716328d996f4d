// The internal clipboard on a window: copy and paste between tabs, also after
// the source tab closed, block names in the target, R12 targets, mirrored
// texts and circles, the base-point tools, cut with locked layers, and the
// text keys of a focused number field.
#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/clipboard/clipboard_controller.h"
#include "core/history/document_context.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/tables.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/model/registry.h"
#include "modules/io/clipboard/clipboard_state.h"
#include "modules/io/clipboard/paste_repair.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/corpus_files.h"
#include "tests/support/shell_word.h"
#include "tools_support.h"

namespace {

using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;
using pelmio::ToolMode;
using pelmio::test::shell_word;
using tools_test::ToolWindow;
namespace dxf = pelmio::dxf;

/// Opens `doc` in a new tab of the window and makes it active.
void open_tab(ToolWindow& w, std::shared_ptr<dxf::Document> doc) {
    // The parameter is a shared pointer taken by value, so moving it into the context leaves the
    // caller's own pointer usable. Tests rely on that to keep reading a drawing while another tab
    // is active.
    w->add_or_replace_document(std::make_unique<pelmio::DocumentContext>(std::move(doc)));
}

// The result can be null, so callers assert on it before use and first run the corpus check that
// guards the test.
std::shared_ptr<dxf::Document> corpus(const std::string& name) {
    return dxf::test::read_corpus_drawing(pelmio::test::corpus_file("dxf/" + name));
}

// Sets the selection directly instead of clicking. The order given here matters: some tests later
// compare the pasted entities with the selected ones index by index.
void select_entities(ToolWindow& w, std::vector<EntityPtr> entities) {
    w->context()->selected_entities = std::move(entities);
}

// Returns a snapshot of the model space, in its order. A paste or undo that follows changes the
// drawing but not a list taken earlier.
std::vector<EntityPtr> model(const dxf::Document& doc) {
    return {doc.modelspace().begin(), doc.modelspace().end()};
}

// The name must belong to the entity's schema; where the type varies, callers test is_supported
// first.
Vec3 clip_point_of(const EntityPtr& e, const char* name) { return e->get_point(e->schema().index_of(name), {}); }

// Follows a layer, a text style and a linetype through a paste whose source document is no longer
// open, then through undo and redo. The three names are custom ones, so finding them in the target
// shows that the paste brought them along.
TEST(ClipboardWindow, CopyCloseSourcePasteBringsStylesAndOneUndoTakesItBack) {
    ToolWindow w;
    // This reference points into the first tab's document. Once that tab is closed, only its
    // address is compared and nothing is read through it.
    dxf::Document& source = w.doc();
    source.styles().add("明朝");
    source.linetypes().add("DASHX");
    auto line = dxf::add_line(source.modelspace(), {0, 0}, {100, 0},
                              {{"layer", std::string("壁")}, {"linetype", std::string("DASHX")}});
    auto text = dxf::add_text(source.modelspace(), "文字", {{"style", std::string("明朝")}, {"insert", Vec3{5, 5}}});
    // The layer row is added after the line that names it; only the state at the time of the copy
    // counts here.
    source.layers().add("壁");
    select_entities(w, {line, text});
    w->clipboard().copy_selection();
    EXPECT_EQ(w.message(), "[コピー] 2 件をクリップボードへ — Ctrl+V で貼り付け (別タブでも可)");

    // The second tab has to exist before the first one closes, so that the window ends up with
    // exactly this one document, which becomes the paste target.
    w->new_document();
    // Closing a changed drawing asks a question, so the answer must be in place before the close
    // call below.
    w.boxes.answer = QMessageBox::Discard;
    w->on_doc_tab_close(0);  // the source tab goes, unsaved
    ASSERT_EQ(w->open_documents().size(), 1u);
    dxf::Document& target = w.doc();
    ASSERT_NE(&target, &source);
    // Proves the starting point: without it, the layer checks after the paste could pass on a
    // layer the new drawing already had.
    EXPECT_FALSE(target.layers().has("壁"));
    w->clipboard().paste_clipboard();
    EXPECT_EQ(w.message(), "[貼り付け] 2 件 (選択済み / Ctrl+Z で取消)");
    ASSERT_EQ(w.all("LINE").size(), 1u);
    ASSERT_EQ(w.all("TEXT").size(), 1u);
    EXPECT_EQ(w.all("LINE")[0]->layer(), "壁");
    EXPECT_EQ(w.all("TEXT")[0]->get_text(w.all("TEXT")[0]->schema().index_of("style")), "明朝");
    EXPECT_TRUE(target.styles().has("明朝")) << "the text style came from the closed source";
    EXPECT_TRUE(target.linetypes().has("DASHX"));
    EXPECT_EQ(w->context()->selected_entities.size(), 2u);

    w->undo();
    EXPECT_TRUE(model(target).empty()) << "one undo removes the whole paste";
    EXPECT_TRUE(target.layers().has("壁")) << "the layer it brought stays";
    // Redo must bring back both entities, which still name the layer and styles that undo left in
    // the target.
    w->redo();
    EXPECT_EQ(model(target).size(), 2u);
}

// Contrasts two copies that yield nothing: with no selection the earlier clipboard content
// survives, while a selection made only of uncopyable entities replaces it with an empty one.
TEST(ClipboardWindow, NothingSelectedKeepsTheClipboardAndUncopyableEmptiesIt) {
    ToolWindow w;
    auto line = dxf::add_line(w.doc().modelspace(), {0, 0}, {1, 0});
    select_entities(w, {line});
    w->clipboard().copy_selection();
    select_entities(w, {});
    w->clipboard().copy_selection();
    EXPECT_EQ(w.message(), "[コピー] 図形を先に選択してください");
    // The clipboard state is shared by the whole process, not owned by the window. The single spec
    // here is still the line from the first copy.
    EXPECT_EQ(pelmio::process_clipboard().specs.size(), 1u);

    // A viewport stands for the kinds that cannot be copied. The message then counts 0 copied and
    // 1 skipped, and the following paste finds the clipboard empty instead of offering the old
    // line.
    auto image_like = dxf::add_viewport(w.doc().modelspace(), {0, 0}, {10, 10}, {0, 0}, 10);
    select_entities(w, {image_like});
    w->clipboard().copy_selection();
    EXPECT_EQ(w.message(), "[コピー] 0 件をクリップボードへ (未対応型 1 件はスキップ) — Ctrl+V で貼り付け (別タブでも可)");
    w->clipboard().paste_clipboard();
    EXPECT_EQ(w.message(), "[貼り付け] クリップボードが空です (Ctrl+C でコピー)");
}

TEST(ClipboardWindow, MirroredTextsAndCirclesKeepPlaceAndLook) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow w;
    auto source = corpus("text_negative_extrusion.dxf");
    ASSERT_TRUE(source);
    open_tab(w, source);
    std::vector<EntityPtr> picked;
    for (const EntityPtr& e : source->modelspace())
        if (e->dxftype() == "TEXT" || e->dxftype() == "MTEXT" || e->dxftype() == "CIRCLE") picked.push_back(e);
    // Appended after the loop, so that it is the last entity of the model space and back() on the
    // next line finds it. It guarantees one mirrored circle whatever the corpus file holds.
    dxf::add_circle(source->modelspace(), {40, 30}, 5, {{"extrusion", Vec3{0, 0, -1}}});
    picked.push_back(model(*source).back());
    select_entities(w, picked);
    w->clipboard().copy_selection();
    int copies = 0;
    // A spec either describes how to build the entity again or carries a copy of it, and is_copy
    // tells the two apart. The circle accounts for one copy at most, so a count above 1 needs a
    // text among them as well.
    for (const auto& spec : pelmio::process_clipboard().specs) copies += spec.is_copy() ? 1 : 0;
    EXPECT_GT(copies, 1) << "the -Z texts and the circle travel as copies";

    w->new_document();
    w->clipboard().paste_clipboard();
    const std::vector<EntityPtr> pasted = model(w.doc());
    ASSERT_EQ(pasted.size(), picked.size());
    // Pairs by index, which holds only because the paste keeps the order of the selection and the
    // new tab started out empty.
    for (std::size_t i = 0; i < picked.size(); ++i) {
        SCOPED_TRACE(picked[i]->dxftype() + " " + picked[i]->handle());
        EXPECT_EQ(pasted[i]->dxftype(), picked[i]->dxftype());
        for (const char* key : {"extrusion", "insert", "center"}) {
            // The types differ in their points: a circle has a centre but no insert, a text the
            // reverse. A key the type lacks is skipped rather than looked up.
            if (!picked[i]->is_supported(key)) continue;
            const Vec3 a = clip_point_of(picked[i], key), b = clip_point_of(pasted[i], key);
            EXPECT_NEAR(a.x, b.x, 1e-9) << key;
            EXPECT_NEAR(a.y, b.y, 1e-9) << key;
            EXPECT_NEAR(a.z, b.z, 1e-9) << key;
        }
    }
}

// Checks two rules for block names at once: a definition that differs from the target's block of
// the same name is imported under another name, and a repeated paste finds that import again
// instead of adding one more.
TEST(ClipboardWindow, CustomBlocksPastedTwiceBesideAnotherBlockOfThatName) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow w;
    auto source = corpus("custom_blocks.dxf");
    ASSERT_TRUE(source);
    open_tab(w, source);
    std::vector<EntityPtr> inserts;
    for (const EntityPtr& e : source->modelspace())
        if (e->dxftype() == "INSERT") inserts.push_back(e);
    ASSERT_FALSE(inserts.empty());
    select_entities(w, inserts);
    w->clipboard().copy_selection();
    // A reference into the process-wide clipboard, not a copy. It stays meaningful to the end of
    // the test because only pastes follow, no further copy.
    const auto& specs = pelmio::process_clipboard().specs;
    ASSERT_FALSE(specs.empty());
    // The first argument of an insert's spec is its block name. Taking it from the clipboard makes
    // the clash below hit a block that is really about to be pasted.
    const std::string name = std::get<std::string>(specs[0].args.at(0));

    auto target = std::shared_ptr<dxf::Document>(dxf::new_document(dxf::R2010));
    // The clashing block must be in the target before the first paste, as names are settled while
    // pasting.
    auto clash = target->blocks().new_block(name);
    dxf::add_line(*clash, {0, 0}, {12345, 678});  // another shape under the same name
    open_tab(w, target);
    w->clipboard().paste_clipboard();
    // Counted after the first paste, which may add definitions. Only growth caused by the second
    // paste would be a failure.
    const std::size_t blocks_after_first = target->blocks().size();
    w->clipboard().paste_clipboard();
    EXPECT_EQ(target->blocks().size(), blocks_after_first) << "the second paste reuses the imported definitions";
    std::vector<std::string> used;
    for (const EntityPtr& e : target->modelspace())
        used.push_back(std::string(static_cast<const dxf::Insert&>(*e).block_name()));
    // Both pastes append in the same order, so with n specs entry 0 and entry n are the same
    // insert from the first and the second paste. Comparing these two shows that both use the same
    // imported name.
    ASSERT_EQ(used.size(), 2 * specs.size());
    EXPECT_NE(used[0], name) << "the clashing definition is not taken";
    EXPECT_EQ(used[0], used[specs.size()]);
    const auto& ours = *target->blocks().get(used[0]);
    const auto& theirs = *source->blocks().get(name);
    // Compares entity counts, as a simple sign that the imported block has the source's content
    // and not the single line of the clashing one.
    EXPECT_EQ(ours.size(), theirs.size());
}

// The two markers keep a failed comparison readable: an attribute the type does not have looks
// different from one that was merely not set.
std::string attr_text(const EntityPtr& e, const char* name) {
    if (!e->is_supported(name)) return "<unsupported>";
    return std::string(e->get_text(e->schema().index_of(name), "<unset>"));
}

// An empty string is a valid override value, used below for the closed filled arrow. A missing key
// therefore returns a marker of its own and not an empty text.
std::string override_text(const dxf::DimOverrideMap& map, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) return "<absent>";
    const std::string* s = std::get_if<std::string>(&it->second);
    return s ? *s : "<not text>";
}

/// A linear dimension in `doc` whose overrides name `arrow`, the text style
/// "明朝" and the linetype "DIMLT" (all of `doc`), drawn with them.
EntityPtr dimension_with_overrides(dxf::Document& doc, const std::string& arrow, double x) {
    // The helper runs twice on the same drawing, so each row is added only when it is not there
    // yet.
    if (!doc.styles().has("明朝")) doc.styles().add("明朝");
    if (!doc.linetypes().has("DIMLT")) doc.linetypes().add("DIMLT");
    // Measures 1000 units along x with the dimension line at y 500. Calls with x 0 and 2000 span 0
    // to 1000 and 2000 to 3000, so the two dimensions stay apart.
    dxf::DimStyleOverride ovr = dxf::add_linear_dim(doc.modelspace(), {x, 500, 0}, {x, 0, 0}, {x + 1000, 0, 0});
    ovr.set("dimblk", arrow);
    ovr.set("dimtxsty", std::string("明朝"));
    ovr.set("dimltype", std::string("DIMLT"));
    ovr.set("dimasz", 100.0);
    // Must follow the set calls: rendering draws the picture from the overrides present at this
    // moment, and tests compare that picture's arrow with the override.
    dxf::render(ovr);
    return ovr.dimension();
}

/// The block references drawn in a dimension's picture.
std::set<std::string> picture_arrows(const dxf::Document& doc, const EntityPtr& dim) {
    // A set, because both ends of a dimension usually refer to the same arrow block, and the tests
    // care about which blocks are used, not how often. A dimension whose picture block cannot be
    // found gives an empty set.
    std::set<std::string> names;
    if (const dxf::BlockLayoutPtr picture = doc.blocks().find(attr_text(dim, "geometry")))
        for (const EntityPtr& part : *picture)
            if (part->dxftype() == "INSERT") names.emplace(static_cast<const dxf::Insert&>(*part).block_name());
    return names;
}

/// Runs the independent reader over `path`: strict load and audit without
/// errors, then `checks` (Python, with `d` the drawing and `arg` as
/// sys.argv[2]). 0 when it passes or the reader is missing.
int independent_reader(const std::filesystem::path& path, const std::string& checks, const std::string& arg) {
    // The script is written next to the drawing, so callers pass a path inside a temporary
    // directory, and both files disappear with it.
    const std::filesystem::path script = path.parent_path() / "check.py";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before Python opens it. In the script, dstyle reads the list as pairs of key and value: four
    // tags give the pairs at 0 and 2. row_name turns a handle into the name of its table row, with
    // handle 0 as the empty name.
    std::ofstream(script) << "import sys, ezdxf\n"
                             "d = ezdxf.readfile(sys.argv[1])\n"
                             "a = d.audit()\n"
                             "assert not a.has_errors, [str(e.message) for e in a.errors]\n"
                             "def dstyle(e):\n"
                             "    out = {}\n"
                             "    if not e.has_xdata_list('ACAD', 'DSTYLE'): return out\n"
                             "    tags = list(e.get_xdata_list('ACAD', 'DSTYLE'))\n"
                             "    for k in range(0, len(tags) - 1, 2):\n"
                             "        out[tags[k].value] = tags[k + 1].value\n"
                             "    return out\n"
                             "def row_name(h):\n"
                             "    return '' if h == '0' else d.entitydb[h].dxf.name\n"
                          << checks;
    if (!std::filesystem::exists("/usr/bin/python3")) return 0;
    // The first command only tries the import; if it fails, exit 0 ends the shell with success and
    // the real check is not run. The paths and the argument are quoted because a block name may
    // hold characters the shell would interpret.
    const std::string command = "/usr/bin/python3 -c 'import ezdxf' 2>/dev/null || exit 0; /usr/bin/python3 " +
                                shell_word(script.string()) + " " + shell_word(path.string()) + " " + shell_word(arg);
    return std::system(command.c_str());
}

// Pastes two dimensions, a leader and a hatch whose references each fail in a different way: one
// arrow clashes with a block of the target, one is gone from the clipboard, and the styles exist
// nowhere. The outcome is checked in memory, after undo and redo, after reading the saved file
// back, and by the independent reader.
TEST(ClipboardWindow, PastedDimensionsKeepTheirArrowsAndFallBackInAnotherDrawing) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow w;
    auto source = corpus("custom_blocks.dxf");
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->blocks().exists("CustomBlock1"));
    source->blocks().new_block("LOST");
    dxf::add_line(*source->blocks().get("LOST"), {0, 0}, {-1, 1});
    // Created before the lost one, and both are selected in this order. Below, index 0 is
    // therefore the dimension with the clashing arrow and index 1 the one whose arrow is missing.
    const EntityPtr renamed = dimension_with_overrides(*source, "CustomBlock1", 0);
    const EntityPtr lost = dimension_with_overrides(*source, "LOST", 2000);
    auto leader = dxf::add_leader(source->modelspace(), {{0, 0, 0}, {100, 100, 0}}, "Standard");
    leader.dimension()->set("dimstyle", std::string("無い寸法スタイル"));  // the source lacks it as well
    source->layers().add("網掛け");
    const EntityPtr hatch = dxf::add_hatch(source->modelspace(), 7, {{"layer", std::string("網掛け")}});
    open_tab(w, source);
    select_entities(w, {renamed, lost, leader.dimension(), hatch});
    w->clipboard().copy_selection();
    // The clipboard cannot provide a block it does not hold.
    pelmio::clipboard::ClipboardState& state = pelmio::process_clipboard();
    // The clipboard keeps block definitions in a drawing of its own. Deleting the block there is
    // what makes the arrow unavailable; the source drawing still has it, and the paste must not
    // depend on that.
    ASSERT_TRUE(state.blocks && state.blocks->blocks().exists("LOST"));
    state.blocks->blocks().delete_block("LOST");
    // Nor bring along a text style and a linetype the source dropped after the copy.
    source->styles().remove("明朝");
    // The copy was taken while both rows existed, so the names are still requested at paste time
    // but can no longer be resolved. The checks further down expect Standard and Continuous in
    // their place.
    source->linetypes().remove("DIMLT");

    auto target = std::shared_ptr<dxf::Document>(dxf::new_document(dxf::R2010));
    dxf::add_line(*target->blocks().new_block("CustomBlock1"), {0, 0}, {12345, 678});  // another shape
    open_tab(w, target);
    w->clipboard().paste_clipboard();
    ASSERT_EQ(w.all("DIMENSION").size(), 2u) << w.message().toStdString();
    // The name the clashing block received in the target. It is read from the pasted override
    // instead of being assumed, and serves as the expected value in all later checks.
    const std::string given = override_text(dxf::read_dstyle(*w.all("DIMENSION")[0]), "dimblk");
    EXPECT_NE(given, "CustomBlock1") << "the clashing definition is not taken";
    EXPECT_TRUE(target->blocks().exists(given)) << given;
    // The override and the drawn picture are separate data. Renaming the arrow only in the
    // override would leave the picture referring to the target's unrelated block.
    EXPECT_EQ(picture_arrows(*target, w.all("DIMENSION")[0]), std::set<std::string>{given});
    EXPECT_EQ(picture_arrows(*target, w.all("DIMENSION")[1]), std::set<std::string>{"_CLOSEDFILLED"});
    EXPECT_TRUE(target->layers().has("網掛け"));

    // Undo takes the entities back; the blocks and layers the repair made
    // stay, for the redo.
    w->context()->cmd_history.undo();
    EXPECT_TRUE(w.all("DIMENSION").empty());
    EXPECT_TRUE(target->blocks().exists(given));
    EXPECT_TRUE(target->blocks().exists("_CLOSEDFILLED"));
    EXPECT_TRUE(target->layers().has("網掛け"));
    w->context()->cmd_history.redo();
    ASSERT_EQ(w.all("DIMENSION").size(), 2u);

    // Owns the drawing and the check script, and must live until the independent reader has
    // finished with them.
    QTemporaryDir dir;
    const std::filesystem::path path = dir.filePath("pasted_dims.dxf").toStdString();
    dxf::saveas(*target, path);
    const std::shared_ptr<dxf::Document> back = dxf::read_file(path);
    ASSERT_TRUE(back);
    std::vector<EntityPtr> dims, leaders, hatches;
    for (const EntityPtr& e : back->modelspace()) {
        if (e->dxftype() == "DIMENSION") dims.push_back(e);
        if (e->dxftype() == "LEADER") leaders.push_back(e);
        if (e->dxftype() == "HATCH") hatches.push_back(e);
    }
    ASSERT_EQ(dims.size(), 2u);
    ASSERT_EQ(leaders.size(), 1u);
    ASSERT_EQ(hatches.size(), 1u);
    // Overrides are stored as handles in the file, so reading names back shows that the handles
    // point to rows that were really saved.
    const dxf::DimOverrideMap first = dxf::read_dstyle(*dims[0]), second = dxf::read_dstyle(*dims[1]);
    EXPECT_EQ(override_text(first, "dimblk"), given);
    EXPECT_EQ(override_text(second, "dimblk"), "") << "closed filled";
    for (const dxf::DimOverrideMap* m : {&first, &second}) {
        EXPECT_EQ(override_text(*m, "dimtxsty"), "Standard");
        EXPECT_EQ(override_text(*m, "dimltype"), "Continuous");
    }
    EXPECT_EQ(picture_arrows(*back, dims[1]), std::set<std::string>{"_CLOSEDFILLED"}) << "still drawn after reopening";
    EXPECT_EQ(attr_text(leaders[0], "dimstyle"), "Standard");
    // Asks for the layer the hatch names after reopening, so the check holds for whatever name the
    // file gave back.
    EXPECT_TRUE(back->layers().has(hatches[0]->layer()));

    // Repeats the checks on the raw handles: 342 must lead to the arrow block, 340 to the text
    // style and 345 to the linetype. The second dimension has handle 0 for its arrow, which
    // row_name reports as empty. Every block reference inside the pictures must also have its
    // definition in the file.
    EXPECT_EQ(independent_reader(path, "dims = d.modelspace().query('DIMENSION')\n"
                                       "assert len(dims) == 2\n"
                                       "first, second = dstyle(dims[0]), dstyle(dims[1])\n"
                                       "assert row_name(first[342]) == sys.argv[2], first\n"
                                       "assert row_name(second[342]) == '', second\n"
                                       "for o in (first, second):\n"
                                       "    assert row_name(o[340]) == 'Standard', o\n"
                                       "    assert row_name(o[345]) == 'Continuous', o\n"
                                       "for dim in dims:\n"
                                       "    for part in d.blocks.get(dim.dxf.geometry):\n"
                                       "        if part.dxftype() == 'INSERT': assert part.dxf.name in d.blocks\n"
                                       "assert d.modelspace().query('LEADER')[0].dxf.dimstyle == 'Standard'\n"
                                       "assert d.modelspace().query('HATCH')[0].dxf.layer in d.layers\n",
                                 given),
              0);
}

// Only the keys are compared between drawings, since a value such as a block name may rightly
// change when it is pasted elsewhere.
std::set<std::string> keys_of(const dxf::DimOverrideMap& map) {
    std::set<std::string> keys;
    for (const auto& [key, value] : map) keys.insert(key);
    return keys;
}

// Runs whole corpus drawings through copy, paste, save and reload, where the test above builds its
// cases by hand.
TEST(ClipboardWindow, CorpusDimensionsPastedIntoANewTabSaveAndReadBack) {
    PELMIO_REQUIRE_CORPUS();
    // Dimensions and leaders with override lists; dimensions drawn inside a block.
    const struct {
        // With dimensions_only set, only dimensions and leaders are picked and their overrides are
        // compared one by one. Otherwise the whole model space is copied and only the counts are
        // checked.
        const char* file;
        bool dimensions_only;
    } cases[] = {{"uncommon.dxf", true}, {"dimension_in_block.dxf", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ToolWindow w;
        auto source = corpus(c.file);
        ASSERT_TRUE(source);
        open_tab(w, source);
        std::vector<EntityPtr> picked;
        for (const EntityPtr& e : source->modelspace())
            if (!c.dimensions_only || e->dxftype() == "DIMENSION" || e->dxftype() == "LEADER") picked.push_back(e);
        ASSERT_FALSE(picked.empty());
        select_entities(w, picked);
        w->clipboard().copy_selection();
        // Taken from the clipboard because an uncopyable entity gets no spec. The paste has to
        // place as many entities as were copied, which can be fewer than were picked.
        const std::size_t copied = pelmio::process_clipboard().specs.size();
        w->new_document();
        dxf::Document& target = w.doc();
        w->clipboard().paste_clipboard();
        const std::vector<EntityPtr> pasted = model(target);
        ASSERT_EQ(pasted.size(), copied) << w.message().toStdString();
        if (c.dimensions_only) {
            // In this mode nothing may be skipped, otherwise the loop below would pair a pasted
            // entity with the wrong source entity.
            ASSERT_EQ(pasted.size(), picked.size());
            for (std::size_t i = 0; i < picked.size(); ++i) {
                // The overrides read as names in the source stand in the target too.
                EXPECT_EQ(keys_of(dxf::read_dstyle(*pasted[i])),
                          keys_of(pelmio::clipboard::dim_override_names(*picked[i])))
                    << i;
                // A leader has overrides but no picture block, so the arrow check applies to
                // dimensions alone.
                if (pasted[i]->dxftype() != "DIMENSION") continue;
                for (const std::string& arrow : picture_arrows(target, pasted[i]))
                    EXPECT_TRUE(target.blocks().exists(arrow)) << arrow;
            }
        }

        QTemporaryDir dir;
        const std::filesystem::path path = dir.filePath("pasted.dxf").toStdString();
        dxf::saveas(target, path);
        const std::shared_ptr<dxf::Document> back = dxf::read_file(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->modelspace().size(), pasted.size());
        // The argument arrives in Python as text, hence the conversion to int before the
        // comparison.
        EXPECT_EQ(independent_reader(path, "assert len(d.modelspace()) == int(sys.argv[2])\n",
                                     std::to_string(pasted.size())),
                  0);
    }
}

// The opposite of the tests above: when source and target are the same drawing, the override list
// must come through tag by tag, even with a handle that leads nowhere.
TEST(ClipboardWindow, APasteIntoTheSameDrawingGetsNoRepair) {
    ToolWindow w;
    dxf::Document& doc = w.doc();
    dxf::DimStyleOverride ovr = dxf::add_linear_dim(doc.modelspace(), {0, 500, 0}, {0, 0, 0}, {1000, 0, 0});
    dxf::render(ovr);
    const EntityPtr dim = ovr.dimension();
    // A dangling handle: a repair would drop it, a same-drawing paste leaves the list as it is.
    const dxf::Tags list = {{1070, "341"}, {1005, "FFFFF"}, {1070, "40"}, {1040, "2.0"}};
    // Set after rendering, so that it replaces whatever the dimension carried and the list
    // compared below is exactly this one.
    dim->set_xdata_list("ACAD", "DSTYLE", list);
    select_entities(w, {dim});
    w->clipboard().copy_selection();
    w->clipboard().paste_clipboard();
    const std::vector<EntityPtr> dims = w.all("DIMENSION");
    // The original stays first and the paste is appended, so index 1 is the pasted dimension.
    ASSERT_EQ(dims.size(), 2u);
    const auto pasted = dims[1]->get_xdata_list("ACAD", "DSTYLE");
    ASSERT_TRUE(pasted);
    ASSERT_EQ(pasted->size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ((*pasted)[i].value, list[i].value) << i;
}

TEST(ClipboardWindow, MultipleAttributedInsertsAreSkippedAndCounted) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow w;
    auto source = corpus("multi_insert_with_attribs.dxf");
    ASSERT_TRUE(source);
    open_tab(w, source);
    // The expected number is counted from the file instead of being written down. It equals the
    // skipped count only if no insert of this drawing can be copied and everything else in it can.
    int inserts = 0;
    for (const EntityPtr& e : source->modelspace()) inserts += e->dxftype() == "INSERT" ? 1 : 0;
    ASSERT_GT(inserts, 0);
    select_entities(w, model(*source));
    w->clipboard().copy_selection();
    // The entities left out are remembered by the controller as well as counted in the message;
    // both have to agree.
    EXPECT_EQ(static_cast<int>(w->clipboard().clipboard_left_entities().size()), inserts);
    EXPECT_TRUE(w.message().contains(QStringLiteral("(未対応型 %1 件はスキップ)").arg(inserts))) << w.message().toStdString();
}

TEST(ClipboardWindow, UncommonIntoR12NamesWhatWasLeftOutAndWritesAReadableFile) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow w;
    auto source = corpus("uncommon.dxf");
    auto target = corpus("ASCII_R12.dxf");
    ASSERT_TRUE(source && target);
    // A precondition on the corpus file. In a newer target nothing would be left out for its
    // version and the test would prove little.
    ASSERT_EQ(target->dxfversion(), dxf::R12);
    open_tab(w, source);
    select_entities(w, model(*source));
    w->clipboard().copy_selection();
    open_tab(w, target);
    // The target already has content, so success means growth and not a fixed number.
    const std::size_t before = target->modelspace().size();
    w->clipboard().paste_clipboard();
    const QString text = w.message();
    EXPECT_GT(target->modelspace().size(), before) << text.toStdString();
    // Covers the target's own entities along with the pasted ones: no entity may need a newer
    // format than the one the file will be saved in.
    for (const EntityPtr& e : target->modelspace())
        EXPECT_LE(dxf::min_version(e->dxftype()), dxf::R12) << e->dxftype();
    // The message can name leaders only if the source has some, so the check below depends on what
    // the corpus file holds.
    bool leader = false;
    for (const EntityPtr& e : source->modelspace()) leader = leader || e->dxftype() == "LEADER";
    if (leader) {
        EXPECT_TRUE(text.contains(QStringLiteral("引出線"))) << text.toStdString();
    }

    QTemporaryDir dir;
    const std::filesystem::path path = dir.filePath("pasted_r12.dxf").toStdString();
    dxf::saveas(*target, path);
    auto back = dxf::read_file(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->modelspace().size(), target->modelspace().size());
    // Skips only the reader part; the checks on the paste and on our own reading of the file have
    // already run by this point.
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no independent reader";
    // R12 writes characters outside the file's code page as \U+ escapes, also
    // in layer names; the reader's strict mode refuses a backslash in a name,
    // so the file is read in its recovering mode and must need no repair.
    const std::string command = "/usr/bin/python3 -c 'import ezdxf' 2>/dev/null || exit 0; /usr/bin/python3 -c "
                                "'import sys; from ezdxf import recover; d, a = recover.readfile(sys.argv[1]); "
                                "assert d.dxfversion == \"AC1009\"; assert not a.has_errors, a.errors; "
                                "assert len(d.modelspace()) == int(sys.argv[2]), len(d.modelspace())' " +
                                shell_word(path.string()) + " " + std::to_string(target->modelspace().size());
    // The command returns 0 also when the reader's module is not installed, so a nonzero result
    // means that the file was refused or its entity count differs.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// A leader is the only entity and R12 cannot hold it, so nothing is placed. Comparing the whole
// message shows that it gives this reason and adds no words about missing blocks.
TEST(ClipboardWindow, EmptyPasteNamesMissingBlocksOnlyWhenThereAreSome) {
    ToolWindow w;
    auto leader = dxf::add_leader(w.doc().modelspace(), {{0, 0, 0}, {10, 10, 0}});
    select_entities(w, {leader});
    w->clipboard().copy_selection();
    open_tab(w, std::shared_ptr<dxf::Document>(dxf::new_document(dxf::R12)));
    w->clipboard().paste_clipboard();
    EXPECT_EQ(w.message(), "[貼り付け] 貼り付けられる図形がありません — R12 形式の図面には置けないため、引出線 1 "
                           "件は貼り付けていません");
}

// Walks through both base-point tools: the copy ends its tool after one success, while the paste
// remains active and places another copy with each click.
TEST(ClipboardWindow, BasePointCopyAndStampingPaste) {
    ToolWindow w;
    auto circle = dxf::add_circle(w.doc().modelspace(), {100, 100}, 50);
    w->set_tool(ToolMode::COPY_BASE);
    // With nothing selected the click is refused but the tool stays active, which is why the click
    // after the selection works without choosing the tool again.
    w.click(1e6, 1e6);  // nothing there to pick
    EXPECT_EQ(w.message(), "[基点コピー] 先に図形を選択してください");
    select_entities(w, {circle});
    w.click(100, 100);
    EXPECT_EQ(w->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(w.message(), "📌 基点コピー完了 (基点 100.0,100.0) — [基点貼り付け](PB)で配置できます");

    w->set_tool(ToolMode::PASTE_BASE);
    // The base point (100,100) is also the circle's centre, so each copy is centred on its click.
    // This one moves by (400,300), the next by (800,300).
    w.click(500, 400);
    w.click(900, 400);
    EXPECT_EQ(w->tool_mode(), ToolMode::PASTE_BASE) << "the tool stays for stamping";
    const auto circles = w.all("CIRCLE");
    ASSERT_EQ(circles.size(), 3u);
    EXPECT_EQ(clip_point_of(circles[1], "center").x, 500.0);
    EXPECT_EQ(clip_point_of(circles[2], "center").x, 900.0);
    EXPECT_EQ(clip_point_of(circles[2], "center").y, 400.0);
    // Takes back the second stamp only: of three circles, the original and the first stamp remain.
    w->undo();
    EXPECT_EQ(w.all("CIRCLE").size(), 2u) << "each stamp is its own step";
}

// After a plain copy there is no chosen base point, so the lower left corner of the copied points
// takes its place.
TEST(ClipboardWindow, BasePasteAfterPlainCopyPutsTheLowerLeftOnTheClick) {
    ToolWindow w;
    auto line = dxf::add_line(w.doc().modelspace(), {10, 20}, {50, 30});
    // The smallest x is 10, from the line, and the smallest y is 15, from the centre. Pasting at
    // (0,0) therefore moves the line's start from (10,20) to (0,5). Had the circle's edge counted,
    // the smallest y would be 5 and the start would land at y 15.
    auto circle = dxf::add_circle(w.doc().modelspace(), {30, 15}, 10);  // its centre counts, not its edge
    select_entities(w, {line, circle});
    w->clipboard().copy_selection();
    w->set_tool(ToolMode::PASTE_BASE);
    w.click(0, 0);
    const auto lines = w.all("LINE");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(clip_point_of(lines[1], "start").x, 0.0);
    EXPECT_EQ(clip_point_of(lines[1], "start").y, 5.0);
    EXPECT_EQ(clip_point_of(w.all("CIRCLE")[1], "center").y, 0.0);
    w->set_tool(ToolMode::SELECT);
    // Empties the shared clipboard directly, as no user action in this test would do so. The next
    // click must report that instead of placing anything.
    pelmio::process_clipboard().specs.clear();
    w->set_tool(ToolMode::PASTE_BASE);
    w.click(0, 0);
    EXPECT_EQ(w.message(), "[基点貼り付け] クリップボードが空です (基点コピー/Ctrl+C を先に)");
}

// Three entities show the three outcomes of a cut: the free line is copied and removed, the line
// on a locked layer stays, and the viewport stays because removing it without a copy would lose
// it.
TEST(ClipboardWindow, CutLeavesLockedAndUncopyableEntities) {
    ToolWindow w;
    dxf::Document& doc = w.doc();
    auto locked = doc.layers().add("固定");
    // In DXF layer flags the bit with value 4 marks the layer as locked; the layer's name has no
    // influence.
    locked->set("flags", std::int64_t{4});
    auto free_line = dxf::add_line(doc.modelspace(), {0, 0}, {1, 0});
    auto locked_line = dxf::add_line(doc.modelspace(), {0, 1}, {1, 1}, {{"layer", std::string("固定")}});
    auto viewport = dxf::add_viewport(doc.modelspace(), {0, 0}, {10, 10}, {0, 0}, 10);
    select_entities(w, {free_line, locked_line, viewport});
    w->clipboard().cut_selection();
    // A deleted entity leaves the model space but lives on for undo.
    const auto in_model = [&doc](const EntityPtr& e) {
        for (const EntityPtr& x : doc.modelspace())
            if (x == e) return true;
        return false;
    };
    EXPECT_FALSE(in_model(free_line));
    EXPECT_TRUE(in_model(locked_line));
    EXPECT_TRUE(in_model(viewport));
    // Only the free line reached the clipboard. The locked line is not copied either, so a later
    // paste does not duplicate it.
    EXPECT_EQ(pelmio::process_clipboard().specs.size(), 1u);
    // The selection shrinks to what could not be copied, so the user sees which entities the
    // message means. The locked line drops out of it.
    EXPECT_EQ(w->context()->selected_entities, std::vector<EntityPtr>{viewport});
    EXPECT_EQ(w.message(), "[切り取り] 1 件を切り取りました。コピーできない種類の 1 件は切り取らずに図面に残しています (選択中)");

    // With nothing cuttable in the selection the cut changes nothing and reports so in a message
    // of its own.
    select_entities(w, {viewport});
    w->clipboard().cut_selection();
    EXPECT_TRUE(viewport->is_alive());
    EXPECT_EQ(w.message(), "[切り取り] 選んだ 1 件はコピーできない種類のため、切り取らずに図面に残しました");
}

// The paste command must go to the focused field when there is one. A copied line waits in the
// internal clipboard throughout, so a paste into the drawing would show up as a second entity.
TEST(ClipboardWindow, CtrlVInANumberFieldPastesText) {
    ToolWindow w;
    // Keyboard focus needs a window that is really on screen, so the test shows it and waits
    // before creating the field.
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.w.get()));
    auto line = dxf::add_line(w.doc().modelspace(), {0, 0}, {1, 0});
    select_entities(w, {line});
    w->clipboard().copy_selection();
    auto* field = new QDoubleSpinBox(w.w.get());
    field->setRange(0, 1000);
    field->show();
    QApplication::setActiveWindow(w.w.get());
    field->setFocus();
    QApplication::processEvents();
    if (QApplication::focusWidget() != field) GTEST_SKIP() << "the platform gives no keyboard focus";
    // The spin box starts with a value in its editor. Clearing it first makes the expected text
    // exactly the pasted one.
    field->findChild<QLineEdit*>()->clear();
    // Set after the entity copy, so that this text is what the system clipboard holds when the
    // paste runs.
    QApplication::clipboard()->setText(QStringLiteral("12.5"));
    w->clipboard().paste_clipboard();
    EXPECT_EQ(field->findChild<QLineEdit*>()->text(), "12.5");
    EXPECT_EQ(model(w.doc()).size(), 1u) << "the drawing is left alone";
}

} // namespace
