// Writes the drawings of a batch conversion for the independent reader:
// "batch_convert_save PDF_DIR OUT_DIR" converts every page of every PDF of
// PDF_DIR, and a scanned copy of the floor plan (else of the first PDF's
// first page; noise, a turn of 1°, an image-only PDF), in one run with the
// raster mode "auto", and
// prints one manifest line "SOURCE<TAB>WRITTEN" per drawing. Exit 77 when
// PDF_DIR holds no PDF, 1 when the run or a page fails.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "modules/pdf/batch_conversion/batch_conversion.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

namespace fs = std::filesystem;
using namespace pelmio;
using nlohmann::json;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: batch_convert_save PDF_DIR OUT_DIR\n";
        return 2;
    }
    std::vector<std::string> inputs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(argv[1], ec))
        if (entry.path().extension() == ".pdf") inputs.push_back(entry.path().string());
    if (inputs.empty()) return 77;
    std::sort(inputs.begin(), inputs.end());
    const fs::path out = argv[2];
    fs::create_directories(out);
    const fs::path scan = out / "scanned_copy.pdf";
    // The floor plan when the folder has it (a scan of a dense site plan takes minutes).
    cv::Mat clean = test::clean_plan_scan(fs::path(argv[1]).parent_path().string(), 300);
    if (clean.empty()) clean = test::clean_scan(inputs.front(), 0, 300);
    const cv::Mat page = test::with_noise(test::turned_clockwise(clean, 1.0), 6.0);
    std::ofstream(scan, std::ios::binary) << test::image_only_pdf(page, 300);
    inputs.push_back(scan.string());

    const json params = {{"enable_ocr", true},        {"noise_min_pt", 0.15},     {"noise_filter", true},
                         {"extract_regions", false},  {"bridge_openings", false}, {"dim_exact_fit", false},
                         {"all_pages", true},         {"select_mode", false},     {"page_selection", json::object()},
                         {"out_dir", (out / "drawings").string()}, {"raster_mode", "auto"}, {"raster_cfg", "skeleton"},
                         {"raster_scale", 0},         {"raster_vlm", "auto"}};
    batch_conversion::BatchConversion run(inputs, params, "interop");
    json summary;
    run.result_ready.connect([&](const json& s) { summary = s; });
    run.run();
    if (summary.contains("fatal") || summary.value("ng_count", 1) != 0) {
        std::cerr << "[interop] batch run: " << summary.dump() << "\n";
        return 1;
    }
    // Each drawing's source is the PDF its name starts with.
    for (const auto& entry : fs::directory_iterator(out / "drawings")) {
        if (entry.path().extension() != ".dxf") continue;
        const std::string name = entry.path().filename().string();
        for (const std::string& pdf : inputs) {
            if (name.rfind(fs::path(pdf).stem().string() + "_p", 0) == 0) {
                std::cout << pdf << "\t" << entry.path().string() << "\n";
                break;
            }
        }
    }
    return 0;
}
