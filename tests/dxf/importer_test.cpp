/*
 * Copies entities, blocks, layouts and attached data from one document into another and checks
 * that the result stands on its own in the target. The Importer remembers what it has copied, and
 * that record turns source handles and names into those of the target. Control therefore runs in a
 * fixed order: import the entities, call finalize, bind the dimension geometry blocks, then copy
 * extended data whose handles may name any of the copies. Several tests also write the target and
 * read it back, for R12 as well as R2010.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/write_check.h"
#include "dxf/document/writer.h"
#include "dxf/entities/hatch.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/copies.h"
#include "dxf/geometry/explode.h"
#include "dxf/importer/importer.h"
#include "dxf/errors.h"
#include "dxf/io/tag_reader.h"
#include "dxf/named/dictionaries.h"
#include "dxf/named/table_rows.h"
#include "entity_reads.h"

using namespace pelmio::dxf;

namespace {

// The line is created by the document that owns the space, so its handle belongs to that document.
// A layer other than "0" is only named here; callers add it to the layer table themselves.
EntityPtr add_line_on_layer(BlockLayout& space, std::string layer = "0") {
    auto e = space.doc()->new_entity("LINE");
    e->set("end", Vec3{1, 1, 0});
    e->set_layer(layer);
    space.add_entity(e);
    return e;
}

} // namespace

TEST(Importer, LayoutsAAndBAsR2010) {
    auto src = new_document(R2010);
    src->layouts().rename("Layout1", "A");
    src->layouts().get("A")->dxf_layout()->set("paper_width", 841.0);
    LayoutPtr b = src->layouts().new_layout("B");
    add_line_on_layer(b->space());
    src->layouts().set_active_layout("B");

    auto dst = new_document(R2010);
    Importer imp(*src, *dst);
    // the spare Layout1 takes A's name and settings, B is created from the source
    dst->layouts().rename("Layout1", "A");
    LayoutPtr a = dst->layouts().get("A");
    for (const auto& [name, value] : src->layouts().get("A")->dxf_layout()->all_set()) {
        // Name and tab order belong to the target layout, and values with "_handle" in their name
        // refer to objects of the source document, so neither may be carried over as they stand.
        if (name != "name" && name != "taborder" && name.find("_handle") == std::string::npos) a->dxf_layout()->set(name, value);
    }
    LayoutPtr copied_b = imp.create_paper_layout_like(*b);
    // The target block is passed explicitly; without it the copies would go to model space.
    for (const EntityPtr& e : b->space()) imp.import_entity(*e, copied_b->block().get());
    dst->layouts().set_taborder("A", 1);
    dst->layouts().set_taborder("B", 2);
    dst->layouts().set_active_layout("B");
    imp.finalize();

    EXPECT_EQ(dst->layouts().names(), (std::vector<std::string>{"Model", "A", "B"}));
    EXPECT_DOUBLE_EQ(std::get<double>(*dst->layouts().get("A")->dxf_layout()->get("paper_width")), 841.0);
    EXPECT_EQ(dst->layouts().get("A")->taborder(), 1);
    EXPECT_EQ(dst->layouts().get("B")->taborder(), 2);
    EXPECT_EQ(dst->layouts().active_layout()->name(), "B");
    ASSERT_EQ(dst->layouts().get("B")->space().size(), b->space().size());
    // The layout's block record is recorded like any other copy, so a source handle that names the
    // layout's space can be translated.
    EXPECT_EQ(imp.imported_objects().at(b->block()->block_record()->handle()),
              dst->layouts().get("B")->block()->block_record()->handle());
    // The last entity is the imported line; it must be marked as lying in paper space.
    EXPECT_TRUE(dst->layouts().get("B")->space()[dst->layouts().get("B")->space().size() - 1]->in_paperspace());
}

TEST(Importer, R12TargetHasOnePaperSpace) {
    // three layouts, one of them empty: the active one goes into the single paper space
    auto src = new_document(R2010);
    LayoutPtr b = src->layouts().new_layout("B");
    add_line_on_layer(b->space());
    add_line_on_layer(b->space());
    src->layouts().new_layout("C");
    add_line_on_layer(src->layouts().get("Layout1")->space());
    src->layouts().set_active_layout("B");
    auto dst = new_document(R12);
    Importer imp(*src, *dst);
    // R12 has no further paper layouts, so the call is refused. The same importer is used
    // afterwards, so the refusal must not disturb it.
    EXPECT_THROW(imp.create_paper_layout_like(*b), DxfVersionError);
    LayoutPtr active = src->layouts().active_layout();
    ASSERT_EQ(active->name(), "B");
    for (const EntityPtr& e : active->space()) imp.import_entity(*e, dst->layouts().active_layout()->block().get());
    const BlockLayout& paper = dst->layouts().active_layout()->space();
    EXPECT_EQ(paper.size(), 3u); // the sheet viewport and the two lines
    EXPECT_TRUE(std::all_of(paper.begin(), paper.end(), [](const EntityPtr& e) { return e->in_paperspace(); }));
    // written as R12: one paper space holding them
    auto back = read_bytes(write_string(*dst));
    // Only lines are counted, which keeps the sheet viewport out of the result.
    EXPECT_EQ(back->blocks().get("*Paper_Space")->query_type("LINE").size(), 2u);
}

TEST(Importer, BlocksRowsAndSkippedTypes) {
    auto src = new_document(R2010);
    src->layers().add("壁")->set("color", std::int64_t{3});
    BlockLayoutPtr unused = src->blocks().new_block("DOOR");
    add_line_on_layer(*unused, "壁");
    BlockLayoutPtr anon = src->blocks().new_anonymous_block(AnonymousKind::U);
    add_line_on_layer(*anon);
    auto insert = src->new_entity("INSERT");
    insert->set("name", anon->name());
    src->modelspace().add_entity(insert);
    auto mleader = src->new_entity("MLEADER");
    src->modelspace().add_entity(mleader);

    auto dst = new_document(R2010);
    // The same layer name with another colour, 5 against 3 in the source, shows which of the two
    // survives when the block's line brings its layer along.
    dst->layers().add("壁")->set("color", std::int64_t{5});
    Importer imp(*src, *dst);
    // Both the layer "壁" and the line inside the block have to follow from this one call.
    EXPECT_EQ(imp.import_block("DOOR"), "DOOR");
    ASSERT_TRUE(dst->blocks().find("DOOR"));
    // an unused named block is copied by name; the unused anonymous one is not
    EXPECT_TRUE(std::none_of(dst->blocks().begin(), dst->blocks().end(),
                             [](const BlockLayoutPtr& blk) { return blk->is_anonymous(); }));
    EXPECT_EQ(dst->blocks().find("DOOR")->size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(*dst->layers().get("壁")->get("color")), 5); // never replaced
    // a clash with rename gives a new name; without it the target's block is used
    EXPECT_EQ(imp.import_block("DOOR", true), "DOOR"); // recorded already
    // A new importer has no record of the earlier copy, so it meets DOOR as a foreign block in the
    // target and has to pick a free name.
    Importer again(*src, *dst);
    EXPECT_EQ(again.import_block("DOOR", true), "DOOR$0");
    EXPECT_THROW(imp.import_block("NOPE"), DxfKeyError);

    // Importing the INSERT is what brings the anonymous block along; this has to come after the
    // check above that the target has none.
    for (const EntityPtr& e : src->modelspace()) imp.import_entity(*e);
    EXPECT_EQ(dst->modelspace().size(), 1u); // the MLEADER is skipped
    EntityPtr copied = dst->modelspace()[0];
    // The target gives the anonymous block a name of its own, so the test looks it up in the
    // importer's record and expects the copied INSERT to use it.
    const std::string new_anon = imp.imported_blocks().at(anon->name());
    EXPECT_EQ(std::get<std::string>(*copied->get("name")), new_anon);
    ASSERT_TRUE(dst->blocks().find(new_anon));
    EXPECT_TRUE(dst->blocks().find(new_anon)->is_anonymous());
}

TEST(Importer, XDataReferencesPointToCopiesOrBecomeNull) {
    auto src = new_document(R2010);
    EntityPtr copied = add_line_on_layer(src->modelspace());
    EntityPtr left = add_line_on_layer(src->modelspace());
    EntityPtr carrier = add_line_on_layer(src->modelspace());
    src->appids().add("PELMIO");
    // Four cases in one list: a handle whose entity is copied, one whose entity is not, an empty
    // handle and a plain string.
    carrier->set_xdata("PELMIO", {Tag(1005, copied->handle()), Tag(1005, left->handle()), Tag(1005, ""), Tag(1000, "x")});
    auto dst = new_document(R2010);
    Importer imp(*src, *dst);
    // This entity must be imported before copy_xdata runs, otherwise its handle could not be
    // translated yet.
    EntityPtr c1 = imp.import_entity(*copied);
    EntityPtr c3 = imp.import_entity(*carrier);
    EXPECT_TRUE(c3->xdata_apps().empty()); // the copy itself carries no extended data
    EXPECT_TRUE(imp.copy_xdata(*carrier, *c3));
    const Tags& x = c3->get_xdata("PELMIO");
    EXPECT_EQ(x[0].value, c1->handle());
    // The entity behind this handle stayed in the source. Its old handle could name something else
    // in the target, so the null handle takes its place; the empty value next to it stays empty.
    EXPECT_EQ(x[1].value, "0");
    EXPECT_EQ(x[2].value, "");
    EXPECT_EQ(x[3].value, "x");
    // Extended data needs its application name registered in the document that holds it.
    EXPECT_TRUE(dst->appids().has("PELMIO"));
}

TEST(Importer, ExtensionDictionariesClonedToDepth64) {
    for (int deepest : {64, 65}) {
        SCOPED_TRACE(deepest);
        auto src = new_document(R2010);
        EntityPtr e = add_line_on_layer(src->modelspace());
        auto xdict = std::static_pointer_cast<Dictionary>(e->new_extension_dict());
        DictionaryPtr d = add_dict(*xdict, "L0");
        // L0 has depth 0, so the chain holds deepest + 1 dictionaries: 65 in the first round, 66
        // in the second, each one nested in the one before.
        for (int depth = 1; depth <= deepest; ++depth) d = add_dict(*d, "L" + std::to_string(depth));
        auto dst = new_document(R2010);
        Importer imp(*src, *dst);
        EntityPtr c = imp.import_entity(*e);
        imp.clone_extension_dict(*e, *c);
        imp.finalize();
        auto cd = std::dynamic_pointer_cast<Dictionary>(c->get_extension_dict());
        ASSERT_TRUE(cd);
        int levels = 0;
        // Follows the first entry of each dictionary. The counter goes up after the body, so the
        // innermost dictionary, which has no entry, is still counted.
        for (ObjectPtr o = cd->get_object("L0"); o; ++levels) {
            auto dd = std::dynamic_pointer_cast<Dictionary>(o);
            o = dd->size() ? dd->get_object(dd->entries().front().first) : nullptr;
        }
        EXPECT_EQ(levels, 65); // depths 0..64
        // With 65 the dictionary at depth 65 is left out and recorded once; the 65 above it are
        // still copied.
        EXPECT_EQ(imp.xdict_skipped().count("too deep"), deepest == 65 ? 1u : 0u);
    }
}

namespace {

using test::first_of;

/// The copy of every entity of model space and the active paper layout, with
/// extended data and bound dimensions, as the save in another version does it.
void copy_drawing(const Document& src, Document& dst) {
    Importer imp(src, dst);
    std::vector<std::pair<EntityPtr, EntityPtr>> pairs;
    for (const EntityPtr& e : src.modelspace()) {
        // A type the importer skips gives null; only real copies are paired up for the extended
        // data.
        if (EntityPtr c = imp.import_entity(*e)) pairs.emplace_back(e, c);
    }
    BlockLayout* paper = dst.layouts().active_layout()->block().get();
    for (const EntityPtr& e : src.layouts().active_layout()->space()) {
        // Viewport 1 is the view of the sheet itself and belongs to the layout, not to its
        // content. A viewport without an id reads as 0 here and is copied.
        if (e->dxftype() == "VIEWPORT" && std::get<std::int64_t>(e->get_or("id", std::int64_t{0})) == 1) continue;
        if (EntityPtr c = imp.import_entity(*e, paper)) pairs.emplace_back(e, c);
    }
    imp.finalize();
    // The source drawing has one dimension, so one geometry block is made.
    EXPECT_EQ(bind_geometry_blocks(dst), 1);
    // Comes last because a handle in extended data may name an entity that was imported later than
    // its carrier.
    for (const auto& [from, to] : pairs) imp.copy_xdata(*from, *to);
}

/// A drawing with a Japanese layer, a paper-space viewport freezing it and a
/// dimension on it whose first arrow is a block of the drawing.
std::unique_ptr<Document> source_drawing() {
    auto src = new_document(R2010);
    src->layers().add("壁");
    BlockLayoutPtr arrow = src->blocks().new_block("MYARROW");
    // The arrow block needs some content, otherwise its copy could not be told from an empty
    // block.
    add_line_on_layer(*arrow);
    auto vp = std::static_pointer_cast<Viewport>(src->new_entity("VIEWPORT"));
    vp->set("center", Vec3{100, 100, 0});
    vp->set("width", 80.0);
    vp->set("height", 60.0);
    // With id 1 copy_drawing would take it for the sheet view and leave it out.
    vp->set("id", std::int64_t{2});
    vp->set("view_height", 60.0);
    vp->set_layer("壁");
    // The frozen layer is kept by name here; in the file it becomes a handle or a name depending
    // on the version, which the round trip below checks.
    vp->set_frozen_layer_names({"壁"});
    src->layouts().active_layout()->space().add_entity(vp);
    DimOptions options;
    options.dxfattribs["layer"] = std::string("壁");
    DimStyleOverride dim = add_linear_dim(src->modelspace(), Vec3{0, 10, 0}, Vec3{0, 0, 0}, Vec3{100, 0, 0}, 0.0, options);
    // Set before render, so that the picture is drawn with this arrow and the override is stored
    // with the dimension.
    dim.set("dimblk1", std::string("MYARROW"));
    // Rendering fills the geometry block, which the tests below read through the "geometry"
    // attribute.
    render(dim);
    return src;
}

} // namespace

TEST(Importer, ADimensionTravelsWithItsPictureAndIsBoundAfterwards) {
    auto src = source_drawing();
    EntityPtr dim = first_of(src->modelspace(), "DIMENSION");
    const std::string src_block = std::get<std::string>(*dim->get("geometry"));
    // The number of drawn parts is the measure for the copy, first for the picture in memory and
    // later for the bound block.
    const std::size_t parts = src->blocks().get(src_block)->size();
    auto dst = new_document(R2010);
    Importer imp(*src, *dst);
    EntityPtr c = imp.import_entity(*dim);
    ASSERT_TRUE(c);
    // no geometry block copied: the picture is held in memory, as parts of the target
    EXPECT_FALSE(c->has("geometry"));
    EXPECT_EQ(imp.imported_blocks().count(src_block), 0u);
    EXPECT_TRUE(std::none_of(dst->blocks().begin(), dst->blocks().end(),
                             [](const BlockLayoutPtr& b) { return b->name().rfind("*D", 0) == 0; }));
    const auto& picture = static_cast<const Dimension&>(*c).picture();
    ASSERT_EQ(picture.size(), parts);
    // The parts must already belong to the target although no block holds them yet.
    for (const EntityPtr& p : picture) EXPECT_EQ(p->doc(), dst.get());
    EXPECT_TRUE(dst->layers().has("Defpoints")) << "the picture's layers come along";
    EXPECT_TRUE(dst->blocks().find("MYARROW")) << "the override's arrow block comes along";
    imp.finalize();
    // Binding turns the picture in memory into a block of the target and enters its name in
    // "geometry".
    EXPECT_EQ(bind_geometry_blocks(*dst), 1);
    const std::string bound = std::get<std::string>(*c->get("geometry"));
    EXPECT_EQ(dst->blocks().get(bound)->size(), parts);
    EXPECT_EQ(dimension_parts(*c, false).size(), parts);
    // A dimension that already has its block is not bound again, so a second call finds nothing to
    // do.
    EXPECT_EQ(bind_geometry_blocks(*dst), 0);
}

TEST(Importer, R12CopyNamesTheArrowAndKeepsViewportAndJapaneseLayer) {
    auto src = source_drawing();
    // The source is only read by the copy, so one drawing serves both versions.
    for (DxfVersion v : {R12, R2010}) {
        SCOPED_TRACE(version_code(v));
        auto dst = new_document(v);
        if (v < R2007) {
            // Files before R2007 are written in a code page instead of UTF-8. The encoding must be
            // able to hold "壁", and the header variable has to name the same code page so that a
            // reader decodes it correctly.
            dst->set_encoding("cp932");
            dst->header().set("$DWGCODEPAGE", std::string("ANSI_932"));
        }
        copy_drawing(*src, *dst);
        const std::string bytes = write_string(*dst);
        // The raw tags are read beside the document because the loader turns handles back into
        // names and would hide how a reference was written.
        const Tags tags = read_tags(bytes, v < R2007 ? "cp932" : "utf-8");
        auto again = read_bytes(bytes);
        EntityPtr dim = first_of(again->modelspace(), "DIMENSION");
        ASSERT_TRUE(dim);
        EXPECT_EQ(dim->layer(), "壁");
        EXPECT_FALSE(dimension_parts(*dim, false).empty()) << "reopens with its geometry";
        auto list = dim->get_xdata_list("ACAD", "DSTYLE");
        ASSERT_TRUE(list);
        // The arrow reads back as a name in both versions, however the file stores it.
        EXPECT_EQ(std::get<std::string>(dim_override(dim).get("dimblk1")), "MYARROW");
        const auto viewports = again->blocks().get("*Paper_Space")->query_type("VIEWPORT");
        ASSERT_FALSE(viewports.empty());
        // The last viewport is the copied one; the view of the sheet may stand before it.
        const Viewport& vp = static_cast<const Viewport&>(*viewports.back());
        EXPECT_EQ(vp.layer(), "壁");
        EXPECT_EQ(vp.frozen_layer_names(), std::vector<std::string>{"壁"});
        if (v == R12) {
            // Group codes that the R12 file must not hold, among them subclass markers (100),
            // application groups (102), owner and other object pointers (330, 360), lineweight
            // (370) and true colour (420).
            const std::set<int> later = {100, 102, 330, 360, 370, 390, 420, 430, 440, 1005};
            for (const Tag& t : tags) EXPECT_FALSE(later.count(t.code)) << "code " << t.code << " value " << t.value;
            // Without handles for block records, the R12 override names the arrow block as a
            // string, 1000. The R2010 branch expects the block record's handle under 1005 and no
            // such string.
            EXPECT_TRUE(std::any_of(list->begin(), list->end(), [](const Tag& t) { return t.code == 1000 && t.value == "MYARROW"; }));
            EXPECT_EQ(again->header().get_or("$DWGCODEPAGE", std::string()), DxfValue(std::string("ANSI_932")));
            // Here the viewport's frozen layers are stored by name in its extended data, under
            // 1003.
            EXPECT_TRUE(std::any_of(tags.begin(), tags.end(), [](const Tag& t) { return t.code == 1003 && t.value == "壁"; }));
        } else {
            const std::string arrow = again->blocks().get("MYARROW")->block_record()->handle();
            EXPECT_TRUE(std::any_of(list->begin(), list->end(), [&](const Tag& t) { return t.code == 1005 && t.value == arrow; }));
            EXPECT_FALSE(std::any_of(list->begin(), list->end(), [](const Tag& t) { return t.code == 1000 && t.value == "MYARROW"; }));
            EXPECT_TRUE(std::any_of(tags.begin(), tags.end(), [&](const Tag& t) {
                // In R2010 the frozen layer is a pointer under 331, and it must hold the handle
                // the layer has in the reopened file, not the one from the source.
                return t.code == 331 && t.value == again->layers().get("壁")->handle();
            }));
        }
    }
}

namespace {

/// What a copy holds of one source case: the entities to copy and what the
/// target must show afterwards.
struct PointerCase {
    const char* name;
    // Prepares both documents and returns the originals in the order in which they are imported;
    // check receives the copies in that same order.
    std::function<std::vector<EntityPtr>(Document& src, Document& dst)> setup;
    std::function<void(const Document& dst, const std::vector<EntityPtr>& copies)> check;
};

std::shared_ptr<Hatch> associative_hatch(Document& src, const EntityPtr& boundary) {
    auto hatch = std::static_pointer_cast<Hatch>(src.new_entity("HATCH"));
    HatchPath path;
    path.flags = HatchPath::External | HatchPath::Polyline;
    path.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    // This handle is the only link between hatch and boundary. The triangle above does not have to
    // match the line's shape, because only the link is under test.
    path.source_handles = {boundary->handle()};
    hatch->paths.push_back(path);
    hatch->set_solid_fill(1);
    hatch->set("associative", std::int64_t{1});
    src.modelspace().add_entity(hatch);
    return hatch;
}

/// A line drawn with a linetype whose text element is written in the style "LTTEXT".
EntityPtr line_with_text_linetype(Document& src) {
    // The style has to exist before the linetype, since the text element stores the style's handle
    // and not its name.
    RowPtr style = src.styles().add("LTTEXT");
    Linetype lt(src.linetypes().add("WALLTEXT"));
    LinetypeElement dash;
    dash.length = 2.0;
    LinetypeElement text;
    // A negative length is a gap, in which the text is placed.
    text.length = -1.0;
    // Type 2 marks the element as text.
    text.type = 2;
    text.style_handle = style->handle();
    text.text = "W";
    lt.set_elements({dash, text});
    EntityPtr line = add_line_on_layer(src.modelspace());
    line->set("linetype", std::string("WALLTEXT"));
    return line;
}

std::string text_style_of_linetype(const Document& dst) {
    for (const LinetypeElement& e : Linetype(dst.table("LTYPE").get("WALLTEXT")).elements()) {
        // The dash comes first and is not complex, so the handle returned is that of the text
        // element.
        if (e.is_complex()) return e.style_handle;
    }
    return {};
}

} // namespace

TEST(Importer, CopiesPointOnlyAtObjectsOfTheTarget) {
    // Each case sets up one kind of pointer and says how it must look in the target. A copied
    // object is reached through its new handle, while a pointer at something left behind is set to
    // null or dropped.
    const PointerCase cases[] = {
        {"viewport pointer at an object not copied",
         [](Document& src, Document&) {
             auto vp = src.new_entity("VIEWPORT");
             vp->set("center", Vec3{10, 10, 0});
             vp->set("width", 8.0);
             vp->set("height", 6.0);
             vp->set("id", std::int64_t{2});
             auto sun = src.objects().add_xrecord(src.objects().rootdict()->handle_value());
             // Kept as a tag the viewport type does not interpret, so the importer can recognise
             // the pointer only by its group code, 361.
             vp->add_unknown_tag(2, Tag(361, sun->handle()));
             src.layouts().active_layout()->space().add_entity(vp);
             return std::vector<EntityPtr>{vp};
         },
         [](const Document&, const std::vector<EntityPtr>& copies) {
             int seen = 0;
             for (const auto& [sub, t] : copies[0]->unknown_tags()) {
                 if (t.code != 361) continue;
                 ++seen;
                 // The tag itself stays, once, with its pointer set to null; the counter makes
                 // sure the loop has really met it.
                 EXPECT_EQ(t.value, "0");
             }
             EXPECT_EQ(seen, 1);
         }},
        {"associative hatch whose boundary is not copied",
         [](Document& src, Document&) {
             EntityPtr boundary = add_line_on_layer(src.modelspace());
             return std::vector<EntityPtr>{associative_hatch(src, boundary)};
         },
         [](const Document&, const std::vector<EntityPtr>& copies) {
             const auto& hatch = static_cast<const Hatch&>(*copies[0]);
             ASSERT_EQ(hatch.paths.size(), 1u);
             EXPECT_TRUE(hatch.paths[0].source_handles.empty());
             // A hatch without its boundary can no longer follow it, so the flag goes to 0. The
             // fallback of -1 differs from both valid values and makes a missing attribute
             // visible.
             EXPECT_EQ(hatch.get_or("associative", std::int64_t{-1}), DxfValue(std::int64_t{0}));
         }},
        {"associative hatch copied with its boundary",
         [](Document& src, Document&) {
             EntityPtr boundary = add_line_on_layer(src.modelspace());
             // The hatch is imported first, when its boundary has no copy yet, so the link can
             // only be completed afterwards. The check therefore runs after finalize.
             return std::vector<EntityPtr>{associative_hatch(src, boundary), boundary};
         },
         [](const Document&, const std::vector<EntityPtr>& copies) {
             const auto& hatch = static_cast<const Hatch&>(*copies[0]);
             ASSERT_EQ(hatch.paths.size(), 1u);
             EXPECT_EQ(hatch.paths[0].source_handles, std::vector<std::string>{copies[1]->handle()});
             EXPECT_EQ(hatch.get_or("associative", std::int64_t{-1}), DxfValue(std::int64_t{1}));
         }},
        {"complex linetype whose text style the target lacks",
         [](Document& src, Document&) { return std::vector<EntityPtr>{line_with_text_linetype(src)}; },
         [](const Document& dst, const std::vector<EntityPtr>&) {
             ASSERT_TRUE(dst.table("STYLE").find("LTTEXT")) << "the style comes along";
             EXPECT_EQ(text_style_of_linetype(dst), dst.table("STYLE").get("LTTEXT")->handle());
         }},
        {"complex linetype whose text style the target has",
         [](Document& src, Document& dst) {
             // Here the linetype has to point at the style the target already has, whose handle is
             // its own and not the one stored in the source.
             dst.styles().add("LTTEXT");
             return std::vector<EntityPtr>{line_with_text_linetype(src)};
         },
         [](const Document& dst, const std::vector<EntityPtr>&) {
             EXPECT_EQ(text_style_of_linetype(dst), dst.table("STYLE").get("LTTEXT")->handle());
         }},
    };
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New documents for each case, so records and handles of one case cannot affect the next.
        auto src = new_document(R2010);
        // handles of the source that the target does not have, so a pointer left at one shows
        for (int i = 0; i < 64; ++i) src->layers().add("UNUSED" + std::to_string(i));
        auto dst = new_document(R2010);
        const std::vector<EntityPtr> originals = c.setup(*src, *dst);
        Importer imp(*src, *dst);
        std::vector<EntityPtr> copies;
        for (const EntityPtr& e : originals) {
            const bool paper = e->dxftype() == "VIEWPORT";
            // Null sends the copy to model space; only the viewport goes into the block of the
            // active paper layout.
            copies.push_back(imp.import_entity(*e, paper ? dst->layouts().active_layout()->block().get() : nullptr));
            // The check functions index the copies without testing them, so a skipped entity has
            // to end the test here.
            ASSERT_TRUE(copies.back());
        }
        // Must run before the check, which looks at pointers that are settled only once all
        // entities are in.
        imp.finalize();
        c.check(*dst, copies);
        const std::string bytes = write_string(*dst);
        // The written file is checked as a whole as well, so a problem outside the one pointer
        // under test also fails the case.
        EXPECT_EQ(check_written_tags(read_tags(bytes, "utf-8"), R2010), std::vector<std::string>{});
    }
}
