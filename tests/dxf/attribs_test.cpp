#include <gtest/gtest.h>

#include "dxf/document.h"
#include "dxf/entity_types.h"
#include "dxf/errors.h"
#include "dxf/registry.h"
#include "dxf/writer.h"

using namespace pelmio::dxf;

namespace {

bool has_code(const Tags& tags, int code) {
    for (const Tag& t : tags) {
        if (t.code == code) return true;
    }
    return false;
}

} // namespace

TEST(AttribStore, KeepsOnlyPresentValuesAndAbsentStaysAbsent) {
    EntityPtr line = create_entity("LINE");
    EXPECT_FALSE(line->has("thickness"));
    EXPECT_FALSE(line->get("thickness").has_value());
    EXPECT_EQ(std::get<double>(line->get_or_default("thickness")), 0.0);
    EXPECT_EQ(std::get<double>(line->get_or("thickness", 7.0)), 7.0);
    line->set("thickness", 2.5);
    line->set("start", Vec3{1, 2, 3});
    EXPECT_TRUE(line->has("thickness"));
    EXPECT_EQ(std::get<Vec3>(*line->get("start")), (Vec3{1, 2, 3}));
    EntityPtr copy = line->copy_entity();
    line->discard("thickness");
    EXPECT_FALSE(line->has("thickness"));
    EXPECT_TRUE(copy->has("thickness"));
    auto all = line->all_set();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "start");
}

TEST(AttribStore, RefusesUnknownNamesAndWrongKinds) {
    EntityPtr circle = create_entity("CIRCLE");
    EXPECT_TRUE(circle->is_supported("radius"));
    EXPECT_FALSE(circle->is_supported("start"));
    EXPECT_THROW(circle->get("start"), DxfAttributeError);
    EXPECT_THROW(circle->set("start", Vec3{}), DxfAttributeError);
    EXPECT_THROW(circle->set("radius", std::string("big")), DxfValueError);
    EXPECT_THROW(circle->set("center", 1.0), DxfValueError);
    EXPECT_THROW(circle->set("color", 1.5), DxfValueError);
    circle->set("color", 3.0); // a whole double is a whole number
    EXPECT_EQ(std::get<std::int64_t>(*circle->get("color")), 3);
    EXPECT_FALSE(circle->has("nonsense"));
}

TEST(AttribStore, TypedAccessorsServeTheHotPath) {
    auto line = std::static_pointer_cast<Line>(create_entity("LINE"));
    line->set_start({1, 1, 0});
    line->set_end({4, 5, 0});
    line->set_layer("壁");
    EXPECT_EQ(line->start(), (Vec3{1, 1, 0}));
    EXPECT_EQ(line->end(), (Vec3{4, 5, 0}));
    EXPECT_EQ(line->layer(), "壁");
    EXPECT_EQ(line->color(), 256);
    EXPECT_EQ(line->linetype(), "BYLAYER");
    // interned names share one copy
    auto other = create_entity("LINE");
    other->set_layer("壁");
    EXPECT_EQ(line->layer().data(), other->layer().data());
}

TEST(ExportTags, LineWithoutThicknessHasNo39) {
    EntityPtr line = create_entity("LINE");
    line->set("start", Vec3{0, 0, 0});
    line->set("end", Vec3{1, 0, 0});
    Tags tags = export_tags(*line, R2010);
    EXPECT_FALSE(has_code(tags, 39));
    EXPECT_TRUE(has_code(tags, 10));
    line->set("thickness", 0.0);
    EXPECT_TRUE(has_code(export_tags(*line, R2010), 39));
    EXPECT_FALSE(has_code(export_tags(*line, R2010, true), 39)); // equal to its default
    // attributes newer than the version are left out
    line->set("true_color", std::int64_t{0xFF0000});
    EXPECT_TRUE(has_code(export_tags(*line, R2010), 420));
    EXPECT_FALSE(has_code(export_tags(*line, R2000), 420));
    EXPECT_FALSE(has_code(export_tags(*line, R12), 100));
}

TEST(DxfObject, XDataPerApplicationInOrder) {
    EntityPtr e = create_entity("POINT");
    e->set_xdata("ACAD", {Tag(1000, "DSTYLE")});
    e->set_xdata("PELMIO", {Tag(1070, "5")});
    EXPECT_EQ(e->xdata_apps(), (std::vector<std::string>{"ACAD", "PELMIO"}));
    e->set_xdata("ACAD", {Tag(1000, "other")});
    EXPECT_EQ(e->xdata_apps().front(), "ACAD");
    EXPECT_EQ(e->get_xdata("ACAD").front().value, "other");
    e->discard_xdata("ACAD");
    EXPECT_FALSE(e->has_xdata("ACAD"));
    EXPECT_THROW(e->get_xdata("ACAD"), DxfKeyError);
}

TEST(DxfObject, NamedXDataListsAsDstyle) {
    EntityPtr e = create_entity("LINE");
    e->set_xdata_list("ACAD", "DSTYLE", {Tag(1070, "40"), Tag(1040, "2.0")});
    auto list = e->get_xdata_list("ACAD", "DSTYLE");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].value, "2.0");
    e->set_xdata_list("ACAD", "DSTYLE", {Tag(1070, "77")});
    EXPECT_EQ(e->get_xdata("ACAD").size(), 4u); // replaced, not appended
    e->discard_xdata_list("ACAD", "DSTYLE");
    EXPECT_FALSE(e->get_xdata_list("ACAD", "DSTYLE"));
}

TEST(DxfObject, ReactorsAndExtensionDictionary) {
    auto doc = new_document(R2010);
    EntityPtr e = create_entity("LINE");
    doc->modelspace().add_entity(e);
    e->append_reactor("1F");
    e->append_reactor("20");
    e->append_reactor("1F");
    EXPECT_EQ(e->reactors(), (std::vector<std::string>{"1F", "20"}));
    e->discard_reactor("1F");
    EXPECT_EQ(e->reactors(), (std::vector<std::string>{"20"}));
    EXPECT_FALSE(e->has_extension_dict());
    ObjectPtr xdict = e->new_extension_dict();
    EXPECT_TRUE(e->has_extension_dict());
    EXPECT_EQ(e->get_extension_dict(), xdict);
    EXPECT_EQ(xdict->owner_value(), e->handle_value());
    EXPECT_TRUE(std::static_pointer_cast<Dictionary>(xdict)->is_hard_owner());
    EXPECT_EQ(e->new_extension_dict(), xdict);
    std::string h = e->detach_extension_dict();
    EXPECT_EQ(h, xdict->handle());
    EXPECT_TRUE(xdict->is_alive());
    e->set_extension_dict_handle(h);
    e->discard_extension_dict();
    EXPECT_FALSE(xdict->is_alive());
    EXPECT_FALSE(doc->entitydb().contains(h));
}

TEST(DxfObject, CopyKeepsDataButNotLinks) {
    auto doc = new_document(R2010);
    EntityPtr e = create_entity("LINE");
    doc->modelspace().add_entity(e);
    e->set_xdata("PELMIO", {Tag(1000, "x")});
    e->set_app_data("ACME", {Tag(1070, "1")});
    e->append_reactor("1F");
    e->new_extension_dict();
    EntityPtr c = e->copy_entity();
    EXPECT_EQ(c->handle_value(), 0u);
    EXPECT_EQ(c->doc(), doc.get());
    EXPECT_TRUE(c->has_xdata("PELMIO"));
    EXPECT_TRUE(c->has_app_data("ACME"));
    EXPECT_TRUE(c->reactors().empty());
    EXPECT_FALSE(c->has_extension_dict());
}
