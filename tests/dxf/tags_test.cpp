#include <gtest/gtest.h>

#include "dxf/errors.h"
#include "dxf/io/tags.h"

using namespace pelmio::dxf;

TEST(TagKind, FollowsTheStandardCodeRanges) {
    struct Case { int code; TagKind kind; };
    for (const Case& c : {Case{0, TagKind::String}, Case{5, TagKind::Handle}, Case{10, TagKind::Point},
                          Case{40, TagKind::Double}, Case{62, TagKind::Int16}, Case{90, TagKind::Int32},
                          Case{160, TagKind::Int64}, Case{290, TagKind::Bool}, Case{310, TagKind::Binary},
                          Case{330, TagKind::Handle}, Case{1004, TagKind::Binary}, Case{1010, TagKind::Point},
                          Case{1041, TagKind::Double}, Case{1071, TagKind::Int32}}) {
        EXPECT_EQ(tag_kind(c.code), c.kind) << c.code;
    }
}

TEST(Tag, ParsesNumbersAndRefusesGarbage) {
    EXPECT_DOUBLE_EQ(Tag(40, " 2.5 ").as_double(), 2.5);
    EXPECT_EQ(Tag(70, "  16").as_int(), 16);
    EXPECT_THROW(Tag(40, "nan").as_double(), DxfValueError);
    EXPECT_THROW(Tag(70, "1.0").as_int(), DxfValueError);
}
