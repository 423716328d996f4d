// The batch run with the real converters on the corpus PDFs, every page, and
// on a scanned copy of the floor plan (noise, a turn of 1°, an image-only
// PDF) in the raster mode "auto": each output is opened by the independent
// reader. One grouped test, since every page is converted once.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <set>

#include "modules/io/files/file_steps.h"
#include "modules/pdf/batch_conversion/batch_conversion.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/batch_conversion/text_files.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/raster_convert/independent_check.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pelmio::batch_conversion::real_tests {
namespace {

TEST(BatchRealInput, CorpusPdfsAndAScannedCopyBecomeMarkedReadableDrawings) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const fs::path root = path_from_utf8(dir.path().toStdString());
    const fs::path out = root / "out";
    const fs::path corpus = test::corpus_dir() / "pdf";
    const std::vector<std::string> names = {"ajc_01_shikichizu_site-plan.pdf", "ajc_02_kanseikei_floor-plans.pdf",
                                            "mech_edocr2_Aufspannung_Ecke.pdf", "mech_waterscope-cartridge_A3.pdf"};
    std::vector<std::string> pdfs;
    for (const std::string& name : names) pdfs.push_back(utf8_from_path(corpus / name));
    const cv::Mat scan = test::with_noise(test::turned_clockwise(test::clean_plan_scan(test::corpus_dir().string(), 300), 1.0), 6.0);
    ASSERT_FALSE(scan.empty());
    test_files::write_text(root / "scan.pdf", test::image_only_pdf(scan, 300));
    pdfs.push_back(utf8_from_path(root / "scan.pdf"));

    const json params = {{"enable_ocr", true},        {"noise_min_pt", 0.15},      {"noise_filter", true},
                         {"extract_regions", false},  {"bridge_openings", false},  {"dim_exact_fit", false},
                         {"all_pages", true},         {"select_mode", false},      {"page_selection", json::object()},
                         {"out_dir", utf8_from_path(out)}, {"raster_mode", "auto"}, {"raster_cfg", "skeleton"},
                         {"raster_scale", 0},         {"raster_vlm", "auto"},      {"make_bak", true}};
    BatchConversion batch(pdfs, params, "test");
    std::vector<std::string> log;
    json summary;
    batch.log.connect([&](const std::string& t) { log.push_back(t); });
    batch.result_ready.connect([&](const json& s) { summary = s; });
    batch.run();
    std::string all;
    for (const std::string& e : log) all += e + "\n";
    ASSERT_FALSE(summary.contains("fatal")) << summary.dump() << all;
    EXPECT_EQ(summary["ng_count"], 0) << all;
    EXPECT_EQ(summary["ok_count"].get<int>(), summary["total"].get<int>());

    std::map<std::string, std::set<std::string>> marks;  // pdf stem → marks of its pages
    std::vector<fs::path> drawings;
    for (const auto& e : fs::directory_iterator(out)) {
        if (e.path().extension() != ".dxf") continue;
        drawings.push_back(e.path());
        const std::string name = utf8_from_path(e.path().filename());
        const auto [scale, shape] = pdf_convert::parse_confidence_marker(name);
        const std::string stem = name.substr(0, name.find("_p"));
        marks[stem].insert(scale.value_or("unmarked"));
    }
    // Every page of every PDF has its file; the floor plans are sure of
    // their scale, the cartridge sheet has none.
    EXPECT_EQ(static_cast<int>(drawings.size()), summary["total"].get<int>() + summary["ras_ok"].get<int>()) << all;
    EXPECT_EQ(marks["ajc_02_kanseikei_floor-plans"], std::set<std::string>{"高"}) << all;
    EXPECT_EQ(marks["mech_waterscope-cartridge_A3"], std::set<std::string>{"ー"}) << all;
    // The scan: its empty vector file and its marked raster file side by side.
    EXPECT_TRUE(fs::exists(out / "scan_p01.dxf")) << all;
    EXPECT_EQ(summary["ras_ok"], 1) << all;
    EXPECT_EQ(summary["empty_pages"], json::array({"scan.pdf p1"}));
    bool raster_marked = false;
    for (const fs::path& p : drawings) {
        const std::string name = utf8_from_path(p.filename());
        if (name.rfind("scan_p01_(", 0) == 0) raster_marked = true;
    }
    EXPECT_TRUE(raster_marked) << all;
    // The reader's command line takes plain names: each file is copied to one.
    fs::create_directories(root / "check");
    for (const fs::path& p : drawings) {
        fs::copy_file(p, root / "check" / "page.dxf", fs::copy_options::overwrite_existing);
        const int status = test::independent_check(root / "check" / "page.dxf", "");
        EXPECT_TRUE(status == 0 || status == 77) << p << " " << status;
    }
}

// Pages side by side each read their PDF in an engine of their own: every
// file they write is, byte for byte, the one of a run of one page at a time.
TEST(BatchRealInput, PagesSideBySideWriteTheFilesOfOneByOne) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const fs::path root = path_from_utf8(dir.path().toStdString());
    const fs::path corpus = test::corpus_dir() / "pdf";
    std::vector<std::string> pdfs;
    for (const char* name : {"ajc_01_shikichizu_site-plan.pdf", "ajc_02_kanseikei_floor-plans.pdf",
                             "mech_edocr2_Aufspannung_Ecke.pdf", "mech_waterscope-cartridge_A3.pdf"})
        pdfs.push_back(utf8_from_path(corpus / name));
    std::map<int, std::map<std::string, std::string>> written;  // threads → file name → bytes
    for (const int threads : {1, 4}) {
        const fs::path out = root / std::to_string(threads);
        const json params = {{"enable_ocr", false},       {"noise_min_pt", 0.15},     {"noise_filter", true},
                             {"extract_regions", false},  {"bridge_openings", false}, {"dim_exact_fit", false},
                             {"all_pages", false},        {"select_mode", false},     {"page_selection", json::object()},
                             {"out_dir", utf8_from_path(out)}, {"raster_mode", "off"}, {"raster_cfg", "skeleton"},
                             {"raster_scale", 0},         {"raster_vlm", "off"}};
        BatchConversion batch(pdfs, params, "test");
        batch.set_threads_override(threads);
        json summary;
        batch.result_ready.connect([&](const json& s) { summary = s; });
        batch.run();
        ASSERT_EQ(summary.value("ok_count", 0), 4) << summary.dump();
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().extension() == ".dxf")
                written[threads][utf8_from_path(e.path().filename())] = test_files::read_text(e.path());
    }
    ASSERT_EQ(written[1].size(), 4u);
    ASSERT_EQ(written[4].size(), 4u);
    for (const auto& [name, bytes] : written[1]) {
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_TRUE(written[4].count(name) && written[4][name] == bytes) << name;
    }
}

} // namespace
} // namespace pelmio::batch_conversion::real_tests
