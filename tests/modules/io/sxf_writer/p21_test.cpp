/*
 * Exports small drawings as P21, and as P2Z, which is a P21 packed in a ZIP, then searches the
 * written text for exact pieces. The export itself runs through write_p21, which returns the text;
 * instance_of finds the number of an instance, so that references between instances can be
 * followed. For the archive, only_member takes the ZIP apart by hand with zlib. Tests that look
 * for left-over temporary files first take a private folder through own_runtime, and that object
 * must live until the check is done.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <zlib.h>

#include "modules/io/sxf_writer/p21.h"
#include "platform/program_paths.h"
#include "sxf_fixtures.h"
#include "tests/support/private_runtime.h"

namespace pelmio::sxf_writer {
namespace {

using namespace test;
using dxf::Vec3;

std::string write_p21(const dxf::Document& doc, const TempFolder& dir, SfcOptions options = {},
                      const std::string& name = "drawing.p21", SfcExportResult* out = nullptr) {
    const SfcExportResult r = export_p21(doc, dir.file(name), options);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns a string.
    EXPECT_TRUE(r.success) << r.error;
    if (out) *out = r;
    return read_cp932(dir.file(name));
}

/// The number of the first instance line that holds `what`, 0 when none.
long long instance_of(const std::string& p21, const std::string& what) {
    const std::size_t at = p21.find(what);
    if (at == std::string::npos) return 0;
    // Steps back to the line that opens the instance. This also works when the text sits on a
    // later line of a complex instance, since those component lines do not begin with #.
    const std::size_t hash = p21.rfind("\n#", at);
    // Skips the line feed and the #; stoll stops at the = behind the number.
    return std::stoll(p21.substr(hash + 2));
}

/// A private temporary folder of this test's own, so that the check for
/// left-over files sees only what this test's writer made.
pelmio::test::PrivateRuntimeFolder own_runtime() {
    // The process number keeps test processes that run side by side out of one another's folder.
    return pelmio::test::PrivateRuntimeFolder(fs::temp_directory_path() / ("pelmio_sxf_runtime_" + std::to_string(::getpid())));
}

/// Files of the private temporary folder that our writers name.
std::vector<std::string> our_temporaries() {
    std::vector<std::string> out;
    const fs::path dir = platform::private_temp_dir().toStdString();
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty range instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("~pelmio_ap202_", 0) == 0) out.push_back(e.path().string());
    return out;
}

TEST(ExportP21, WritesRealMillimetresAndTheScaleOfTheSubFigure) {
    const auto runtime = own_runtime();
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10000, 5000, 0});
    SfcExportResult r;
    const std::string p21 = write_p21(*doc, dir, {}, "drawing.p21", &r);
    EXPECT_EQ(r.scale_denom, 20.0);
    EXPECT_EQ(r.path, dir.file("drawing.p21"));
    // At 1:20 the drawing takes 500 by 250 mm on an A2 sheet of 594 by 420, which leaves margins
    // of 47 and 85. Times 20, the line's start lies at 940 and 1700 in real millimetres.
    EXPECT_NE(p21.find("CARTESIAN_POINT(' ',(940.000000,1700.000000))"), std::string::npos);
    EXPECT_NE(p21.find("SYMBOL_TARGET(' ',#"), std::string::npos);
    // 1/20 in both directions, which brings the real millimetres down to the size on the sheet.
    EXPECT_NE(p21.find(",0.05000000000000,0.05000000000000);"), std::string::npos);
    EXPECT_TRUE(p21.rfind("ISO-10303-21;\r\nHEADER;\r\nFILE_DESCRIPTION(('SCADEC level2 AP202_mode'),\r\n", 0) == 0);
    EXPECT_NE(p21.find("FILE_NAME('drawing.p21',\r\n"), std::string::npos);
    EXPECT_NE(p21.find("END-ISO-10303-21;\r\n"), std::string::npos);
    EXPECT_EQ(r.warnings.back().rfind("AP202_mode: STEPインスタンス ", 0), 0u);
    EXPECT_NE(r.warnings.back().find("(図形1)"), std::string::npos);
    EXPECT_TRUE(our_temporaries().empty());
}

TEST(ExportP21, ArcParametersRunCounterClockwiseInRadians) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_arc(doc->modelspace(), {0, 0, 0}, 10, 350, 10);
    const std::string p21 = write_p21(*doc, dir);
    // 350 degrees are 6.10865 rad. The end is taken as 10 + 360 = 370 degrees, 6.45772 rad, so it
    // stays above the start although the arc crosses zero.
    EXPECT_NE(p21.find("(PARAMETER_VALUE(6.10865238198015)),(PARAMETER_VALUE(6.45771823237902)),.T.,.PARAMETER.)"),
              std::string::npos);
}

TEST(ExportP21, RefersToPredefinedColoursAndWritesEachUserColourOnce) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, {{"color", std::int64_t{1}}});
    dxf::add_line(doc->modelspace(), {0, 5, 0}, {10, 5, 0}, {{"true_color", std::int64_t{0x010203}}});
    dxf::add_line(doc->modelspace(), {0, 9, 0}, {10, 9, 0}, {{"true_color", std::int64_t{0x010203}}});
    const std::string p21 = write_p21(*doc, dir);
    const long long red = instance_of(p21, "DRAUGHTING_PRE_DEFINED_COLOUR('red')");
    EXPECT_EQ(red, 20); // the first colour, right after the length unit
    // Captures the third reference of the first CURVE_STYLE, which is the colour.
    const std::regex first_style(R"(CURVE_STYLE\(' ',#\d+,#\d+,#(\d+)\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(p21, m, first_style));
    EXPECT_EQ(std::stoll(m[1]), red);
    // The channels are 1/255, 2/255 and 3/255 to six places. Two lines share the colour, yet one
    // definition is written.
    EXPECT_EQ(count_of(p21, "COLOUR_RGB('',0.003922,0.007843,0.011765)"), 1u);
    const long long rgb = instance_of(p21, "COLOUR_RGB('',0.003922,0.007843,0.011765)");
    // Instance numbers rise by 10, so this expects a curve style directly behind the new colour.
    EXPECT_NE(p21.find("#" + std::to_string(rgb + 10) + "=CURVE_STYLE("), std::string::npos);
    // the published values, the same the SFC table matches against
    EXPECT_NE(p21.find("COLOUR_RGB('$$SXF_deeppink',0.752941,0.000000,0.501961)"), std::string::npos);
    EXPECT_NE(p21.find("COLOUR_RGB('$$SXF_orange',1.000000,0.501961,0.000000)"), std::string::npos);
}

TEST(ExportP21, FreeSheetNameAndTextAreEscaped) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {1500, 300, 0});
    dxf::add_text(doc->modelspace(), "平面図 5,500", {{"insert", Vec3{10, 10, 0}}, {"height", 100.0}});
    // A line of 1500 mm at 1:1 is longer than A0, so the sheet becomes a free one, whose name
    // needs escaping.
    const SfcOptions o = at_scale(1);
    const std::string p21 = write_p21(*doc, dir, o);
    EXPECT_NE(p21.find("DRAWING_SHEET_REVISION('\\X2\\81EA7531\\X0\\_horizontal',"), std::string::npos);
    EXPECT_NE(p21.find("'\\X2\\5E73976256F3\\X0\\ 5,500'"), std::string::npos);
    EXPECT_NE(p21.find("BOX_HEIGHT(100.000000),BOX_WIDTH(80.000000)"), std::string::npos);
}

TEST(ExportP21, ComplexInstancesSpanOneComponentALine) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_circle(doc->modelspace(), {0, 0, 0}, 5);
    const std::string p21 = write_p21(*doc, dir);
    // Searching from DATA; on also pins the length unit as the first instance, #10, on which the
    // number 20 of the first colour rests.
    EXPECT_TRUE(p21.find("DATA;\r\n#10=(\r\nLENGTH_UNIT()\r\nNAMED_UNIT(*)\r\nSI_UNIT(.MILLI.,.METRE.)\r\n);\r\n") !=
                std::string::npos);
    EXPECT_NE(p21.find("=(\r\nANNOTATION_CURVE_OCCURRENCE()\r\nANNOTATION_OCCURRENCE()\r\n"), std::string::npos);
}

/// The single member of a ZIP archive: its name and inflated content.
std::pair<std::string, std::string> only_member(const std::string& zip) {
    // ZIP numbers are little-endian. The casts to unsigned char keep bytes above 127 from being
    // extended with their sign, and the shift binds tighter than the or.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>((unsigned char)zip[at] | (unsigned char)zip[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return static_cast<unsigned long>(u16(at)) | static_cast<unsigned long>(u16(at + 2)) << 16; };
    EXPECT_EQ(u32(0), 0x04034b50ul);
    // The end record is 22 bytes long when the archive has no comment, so it starts that far from
    // the end.
    const std::size_t eocd = zip.size() - 22;
    EXPECT_EQ(u32(eocd), 0x06054b50ul);
    EXPECT_EQ(u16(eocd + 10), 1u);
    // The sizes are read from the local header, so the writer has to fill them in there and not
    // leave them to a record behind the data.
    const unsigned long packed = u32(18), size = u32(22);
    const unsigned name_len = u16(26), extra = u16(28);
    const std::string name = zip.substr(30, name_len);
    std::string out(size, '\0');
    z_stream zs{};
    // Negative window bits select raw deflate data, the form a ZIP holds, without zlib's own
    // header and checksum.
    inflateInit2(&zs, -MAX_WBITS);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + 30 + name_len + extra));
    zs.avail_in = static_cast<uInt>(packed);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(size);
    // The output buffer has exactly the announced size, so a single call with Z_FINISH must reach
    // the end of the stream.
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    inflateEnd(&zs);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())), u32(14));
    return {name, out};
}

TEST(ExportP2z, HoldsTheP21AloneUnderItsOwnNameAndLeavesNoTemporaryFile) {
    const auto runtime = own_runtime();
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    const SfcExportResult r = export_p2z(*doc, dir.file("drawing.p2z"));
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.path, dir.file("drawing.p2z"));
    EXPECT_EQ(r.warnings.back(), "P2Z = P21 の ZIP 梱包 (v1: P21 単体格納)");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    // The P21 that went into the archive must not remain beside it.
    EXPECT_EQ(left, std::vector<std::string>{"drawing.p2z"});
    EXPECT_TRUE(our_temporaries().empty());
    std::ifstream is(dir.file("drawing.p2z"), std::ios::binary);
    const std::string zip((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    const auto [name, content] = only_member(zip);
    EXPECT_EQ(name, "drawing.p21");
    EXPECT_EQ(content.rfind("ISO-10303-21;\r\n", 0), 0u);
    EXPECT_NE(content.find("FILE_NAME('drawing.p21',"), std::string::npos);
}

TEST(ExportP2z, NothingToWriteFailsWithoutAnyFile) {
    const auto runtime = own_runtime();
    TempFolder dir;
    auto doc = empty_drawing();
    const SfcExportResult r = export_p2z(*doc, dir.file("empty.p2z"));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "書き出せる図形がありません");
    // Neither an empty archive nor an intermediate P21 may stay behind.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_TRUE(our_temporaries().empty());
}

} // namespace
} // namespace pelmio::sxf_writer
