/*
 * Checks that a Windows font file is listed under its Windows family even though another installed
 * font may draw it, first in the system font records and then in the choices offered for text
 * styles.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <algorithm>

#include "core/text/text_style.h"
#include "dxf/document/document.h"
#include "render/font_list.h"
#include "render/qt_font_engine.h"

namespace pelmio {
namespace {

TEST(FontList, WindowsFilesWithAnInstalledStandInAreListedUnderTheirWindowsFamily) {
    if (!QFontDatabase::hasFamily(platform_font_family(QStringLiteral("msgothic.ttc"))))
        GTEST_SKIP() << "no stand-in for MS Gothic installed";
    const std::vector<dxf::FontRecord> records = system_font_records();
    const auto gothic = std::find_if(records.begin(), records.end(),
                                     [](const dxf::FontRecord& r) { return r.file == "msgothic.ttc"; });
    ASSERT_NE(gothic, records.end());
    EXPECT_EQ(gothic->family, "MS Gothic");
    for (const dxf::FontRecord& r : records) {
        // Records name the bare file, without any directory, because styles refer to fonts by file
        // name.
        EXPECT_FALSE(r.file.empty());
        EXPECT_EQ(r.file.find('/'), std::string::npos) << r.file;
    }

    install_render_fonts();
    const std::vector<FontChoice> choices = text_style::installed_fonts();
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices.front(), (FontChoice{"MS ゴシック", "msgothic.ttc", "MS Gothic", true}));
    auto doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    dxf::RowPtr style = doc->styles().add("Body");
    // The style spells the file in capitals while the choice has "msgothic.ttc", so the label is
    // found only if case is ignored.
    style->set("font", std::string("MSGOTHIC.TTC"));
    EXPECT_EQ(text_style::font_label(*style, choices), "MS ゴシック");
}

} // namespace
} // namespace pelmio
