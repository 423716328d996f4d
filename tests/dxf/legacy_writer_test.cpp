#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/document.h"
#include "dxf/entity_types.h"
#include "dxf/loader.h"
#include "dxf/tag_reader.h"
#include "dxf/writer.h"

using namespace pelmio::dxf;

namespace {

/// The value of a header variable in written tags ("" when absent).
std::string header_value(const Tags& tags, const std::string& name) {
    for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
        if (tags[i].code == 9 && tags[i].value == name) return tags[i + 1].value;
    }
    return {};
}

bool has_value(const Tags& tags, int code, const std::string& value) {
    return std::any_of(tags.begin(), tags.end(), [&](const Tag& t) { return t.code == code && t.value == value; });
}

struct Drawing {
    std::unique_ptr<Document> doc;
    Handle arrow_record = 0;
};

/// A drawing with a Japanese layer, an extra paper-space viewport and a
/// dimension whose first arrow is overridden by a block of the drawing.
Drawing make_drawing(DxfVersion v) {
    Drawing d;
    d.doc = new_document(v);
    if (v < R2007) d.doc->set_encoding("cp932");
    d.doc->layers().add("壁");
    BlockLayoutPtr arrow = d.doc->blocks().new_block("MYARROW");
    d.arrow_record = arrow->record_handle();
    BlockLayout& paper = d.doc->layouts().active_layout()->space();
    auto vp = d.doc->new_entity("VIEWPORT");
    vp->set("center", Vec3{100, 100, 0});
    vp->set("width", 80.0);
    vp->set("height", 60.0);
    vp->set("status", std::int64_t{2});
    vp->set("id", std::int64_t{2});
    vp->set("view_center_point", Vec3{5, 6, 0});
    vp->set("view_height", 60.0);
    vp->set("ucs_origin", Vec3{1, 2, 3});
    vp->set_layer("壁");
    paper.add_entity(vp);
    DimOptions options;
    options.dxfattribs["layer"] = std::string("壁");
    DimStyleOverride dim = add_linear_dim(d.doc->modelspace(), Vec3{0, 10, 0}, Vec3{0, 0, 0}, Vec3{100, 0, 0}, 0.0, options);
    dim.set("dimblk1", std::string("MYARROW"));
    dim.commit();
    return d;
}

EntityPtr first_of(const BlockLayout& space, const std::string& type) {
    for (const EntityPtr& e : space) {
        if (e->dxftype() == type) return e;
    }
    return nullptr;
}

} // namespace

TEST(LegacyWriter, R12SaveHasNoLaterCodesAndReopens) {
    Drawing d = make_drawing(R12);
    const std::string bytes = write_string(*d.doc);
    const Tags tags = read_tags(bytes, "cp932");

    const std::set<int> later = {100, 102, 330, 360, 370, 390, 420, 430, 440};
    for (const Tag& t : tags) {
        EXPECT_FALSE(later.count(t.code)) << "code " << t.code << " value " << t.value;
    }
    EXPECT_FALSE(has_value(tags, 2, "CLASSES"));
    EXPECT_FALSE(has_value(tags, 2, "OBJECTS"));
    EXPECT_FALSE(has_value(tags, 2, "BLOCK_RECORD"));
    EXPECT_TRUE(has_value(tags, 0, "POLYLINE") || !has_value(tags, 0, "LWPOLYLINE"));
    EXPECT_EQ(header_value(tags, "$ACADVER"), "AC1009");
    EXPECT_EQ(header_value(tags, "$HANDLING"), "1");
    EXPECT_EQ(header_value(tags, "$DWGCODEPAGE"), "ANSI_932");
    EXPECT_TRUE(has_value(tags, 2, "*Model_Space"));
    EXPECT_TRUE(has_value(tags, 2, "*Paper_Space"));
    EXPECT_TRUE(has_value(tags, 1000, "MVIEW"));
    EXPECT_TRUE(has_value(tags, 8, "壁"));

    auto again = read_bytes(bytes);
    EXPECT_EQ(again->dxfversion(), R12);
    EXPECT_TRUE(again->layers().has("壁"));
    EXPECT_FALSE(again->blocks().find("$MODEL_SPACE"));
    ASSERT_TRUE(again->blocks().find("*Model_Space"));
    EXPECT_TRUE(again->blocks().find("*Model_Space")->is_modelspace());
    EntityPtr dim = first_of(again->modelspace(), "DIMENSION");
    ASSERT_TRUE(dim);
    EXPECT_EQ(dim->layer(), "壁");
    auto list = dim->get_xdata_list("ACAD", "DSTYLE");
    ASSERT_TRUE(list);
    EXPECT_TRUE(has_value(*list, 1070, "6"));
    EXPECT_TRUE(has_value(*list, 1000, "MYARROW"));
    EXPECT_FALSE(std::any_of(list->begin(), list->end(), [](const Tag& t) { return t.code == 1005; }));
    EXPECT_EQ(std::get<std::string>(dim_override(dim).get("dimblk1")), "MYARROW");
    // the paper space keeps both viewports; their "MVIEW" data become attributes again
    BlockLayoutPtr paper = again->blocks().find("*Paper_Space");
    ASSERT_TRUE(paper);
    std::vector<EntityPtr> viewports = paper->query_type("VIEWPORT");
    ASSERT_EQ(viewports.size(), 2u);
    const EntityPtr& vp = viewports[1];
    EXPECT_TRUE(vp->in_paperspace());
    EXPECT_FALSE(vp->get_xdata_list("ACAD", "MVIEW"));
    EXPECT_EQ(std::get<Vec3>(*vp->get("view_center_point")).x, 5.0);
    EXPECT_EQ(std::get<Vec3>(*vp->get("view_center_point")).y, 6.0);
    EXPECT_DOUBLE_EQ(std::get<double>(*vp->get("view_height")), 60.0);
    EXPECT_FALSE(vp->has("ucs_origin")); // no R12 place
}

TEST(LegacyWriter, R2010KeepsTheArrowAsHandle) {
    Drawing d = make_drawing(R2010);
    const Tags tags = read_tags(write_string(*d.doc), "utf-8");
    EXPECT_EQ(header_value(tags, "$DWGCODEPAGE"), "ANSI_1252");
    auto again = read_bytes(write_string(*d.doc));
    EntityPtr dim = first_of(again->modelspace(), "DIMENSION");
    ASSERT_TRUE(dim);
    auto list = dim->get_xdata_list("ACAD", "DSTYLE");
    ASSERT_TRUE(list);
    EXPECT_TRUE(has_value(*list, 1070, "343"));
    EXPECT_TRUE(has_value(*list, 1005, handle_hex(d.arrow_record)));
    EXPECT_FALSE(has_value(*list, 1000, "MYARROW"));
}

TEST(LegacyWriter, R12WritesHandleFormOverridesByName) {
    // overrides copied raw from a newer drawing still hold handles
    auto doc = new_document(R12);
    BlockLayoutPtr arrow = doc->blocks().new_block("TICK");
    auto line = doc->new_entity("LINE");
    doc->modelspace().add_entity(line);
    line->set_xdata_list("ACAD", "DSTYLE",
                         {Tag(1070, "342"), Tag(1005, handle_hex(arrow->record_handle())), Tag(1070, "340"), Tag(1005, "1F"),
                          Tag(1070, "41"), Tag(1040, "3.5")});
    const Tags tags = read_tags(write_string(*doc), "cp1252");
    EXPECT_TRUE(has_value(tags, 1070, "5"));
    EXPECT_TRUE(has_value(tags, 1000, "TICK"));
    EXPECT_FALSE(has_value(tags, 1070, "340"));
    EXPECT_TRUE(has_value(tags, 1040, "3.5"));
    EXPECT_FALSE(std::any_of(tags.begin(), tags.end(), [](const Tag& t) { return t.code == 1005; }));
}

TEST(LegacyWriter, TypesNewerThanTheVersionAreLeftOut) {
    struct Case {
        DxfVersion version;
        const char* type;
        bool written;
    };
    const Case cases[] = {{R12, "LWPOLYLINE", false}, {R12, "ELLIPSE", false},       {R12, "LINE", true},
                          {R2000, "ARC_DIMENSION", false}, {R2004, "ARC_DIMENSION", true}, {R2004, "MLEADER", false},
                          {R2007, "MLEADER", true},      {R2000, "ELLIPSE", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + version_code(c.version));
        auto doc = new_document(c.version);
        doc->modelspace().add_entity(doc->new_entity(c.type));
        const Tags tags = read_tags(write_string(*doc), c.version >= R2007 ? "utf-8" : "cp1252");
        EXPECT_EQ(has_value(tags, 0, c.type), c.written);
    }
}
