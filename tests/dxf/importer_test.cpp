#include <gtest/gtest.h>

#include "dxf/document.h"
#include "dxf/errors.h"
#include "dxf/importer/importer.h"
#include "dxf/named/dictionaries.h"

using namespace pelmio::dxf;

namespace {

EntityPtr add_line(BlockLayout& space, std::string layer = "0") {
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
    add_line(b->space());
    src->layouts().set_active_layout("B");

    auto dst = new_document(R2010);
    Importer imp(*src, *dst);
    // the spare Layout1 takes A's name and settings, B is created from the source
    dst->layouts().rename("Layout1", "A");
    LayoutPtr a = dst->layouts().get("A");
    for (const auto& [name, value] : src->layouts().get("A")->dxf_layout()->all_set()) {
        if (name != "name" && name != "taborder" && name.find("_handle") == std::string::npos) a->dxf_layout()->set(name, value);
    }
    LayoutPtr copied_b = imp.create_paper_layout_like(*b);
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
    EXPECT_EQ(imp.imported_objects().at(b->block()->block_record()->handle()),
              dst->layouts().get("B")->block()->block_record()->handle());
    EXPECT_TRUE(dst->layouts().get("B")->space()[dst->layouts().get("B")->space().size() - 1]->in_paperspace());
}

TEST(Importer, R12TargetHasOnePaperSpace) {
    auto src = new_document(R2010);
    LayoutPtr b = src->layouts().new_layout("B");
    add_line(b->space());
    auto dst = new_document(R12);
    Importer imp(*src, *dst);
    EXPECT_THROW(imp.create_paper_layout_like(*b), DxfVersionError);
    for (const EntityPtr& e : b->space()) imp.import_entity(*e, dst->layouts().active_layout()->block().get());
    EXPECT_EQ(dst->layouts().active_layout()->space().size(), 2u); // the sheet viewport and the line
}

TEST(Importer, BlocksRowsAndSkippedTypes) {
    auto src = new_document(R2010);
    src->layers().add("壁")->set("color", std::int64_t{3});
    BlockLayoutPtr unused = src->blocks().new_block("DOOR");
    add_line(*unused, "壁");
    BlockLayoutPtr anon = src->blocks().new_anonymous_block(AnonymousKind::U);
    add_line(*anon);
    auto insert = src->new_entity("INSERT");
    insert->set("name", anon->name());
    src->modelspace().add_entity(insert);
    auto mleader = src->new_entity("MLEADER");
    src->modelspace().add_entity(mleader);

    auto dst = new_document(R2010);
    dst->layers().add("壁")->set("color", std::int64_t{5});
    Importer imp(*src, *dst);
    EXPECT_EQ(imp.import_block("DOOR"), "DOOR");
    ASSERT_TRUE(dst->blocks().find("DOOR"));
    EXPECT_EQ(dst->blocks().find("DOOR")->size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(*dst->layers().get("壁")->get("color")), 5); // never replaced
    // a clash with rename gives a new name; without it the target's block is used
    EXPECT_EQ(imp.import_block("DOOR", true), "DOOR"); // recorded already
    Importer again(*src, *dst);
    EXPECT_EQ(again.import_block("DOOR", true), "DOOR$0");
    EXPECT_THROW(imp.import_block("NOPE"), DxfKeyError);

    for (const EntityPtr& e : src->modelspace()) imp.import_entity(*e);
    EXPECT_EQ(dst->modelspace().size(), 1u); // the MLEADER is skipped
    EntityPtr copied = dst->modelspace()[0];
    const std::string new_anon = imp.imported_blocks().at(anon->name());
    EXPECT_EQ(std::get<std::string>(*copied->get("name")), new_anon);
    ASSERT_TRUE(dst->blocks().find(new_anon));
    EXPECT_TRUE(dst->blocks().find(new_anon)->is_anonymous());
}

TEST(Importer, XDataReferencesPointToCopiesOrBecomeNull) {
    auto src = new_document(R2010);
    EntityPtr copied = add_line(src->modelspace());
    EntityPtr left = add_line(src->modelspace());
    EntityPtr carrier = add_line(src->modelspace());
    src->appids().add("PELMIO");
    carrier->set_xdata("PELMIO", {Tag(1005, copied->handle()), Tag(1005, left->handle()), Tag(1005, ""), Tag(1000, "x")});
    auto dst = new_document(R2010);
    Importer imp(*src, *dst);
    EntityPtr c1 = imp.import_entity(*copied);
    EntityPtr c3 = imp.import_entity(*carrier);
    EXPECT_TRUE(c3->xdata_apps().empty()); // the copy itself carries no extended data
    EXPECT_TRUE(imp.copy_xdata(*carrier, *c3));
    const Tags& x = c3->get_xdata("PELMIO");
    EXPECT_EQ(x[0].value, c1->handle());
    EXPECT_EQ(x[1].value, "0");
    EXPECT_EQ(x[2].value, "");
    EXPECT_EQ(x[3].value, "x");
    EXPECT_TRUE(dst->appids().has("PELMIO"));
}

TEST(Importer, ExtensionDictionariesClonedToDepth64) {
    for (int deepest : {64, 65}) {
        SCOPED_TRACE(deepest);
        auto src = new_document(R2010);
        EntityPtr e = add_line(src->modelspace());
        auto xdict = std::static_pointer_cast<Dictionary>(e->new_extension_dict());
        DictionaryPtr d = add_dict(*xdict, "L0");
        for (int depth = 1; depth <= deepest; ++depth) d = add_dict(*d, "L" + std::to_string(depth));
        auto dst = new_document(R2010);
        Importer imp(*src, *dst);
        EntityPtr c = imp.import_entity(*e);
        imp.clone_extension_dict(*e, *c);
        imp.finalize();
        auto cd = std::dynamic_pointer_cast<Dictionary>(c->get_extension_dict());
        ASSERT_TRUE(cd);
        int levels = 0;
        for (ObjectPtr o = cd->get_object("L0"); o; ++levels) {
            auto dd = std::dynamic_pointer_cast<Dictionary>(o);
            o = dd->size() ? dd->get_object(dd->entries().front().first) : nullptr;
        }
        EXPECT_EQ(levels, 65); // depths 0..64
        EXPECT_EQ(imp.xdict_skipped().count("too deep"), deepest == 65 ? 1u : 0u);
    }
}
