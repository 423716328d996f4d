// Writes face-line drawings of scanned pages for the independent reader:
// "faceline_save PDF_DIR OUT_DIR" runs the derived-preset pipeline on the
// first page of every PDF of PDF_DIR (rendered at 150 dpi, as a scan would
// be) and on a blank page, and prints one manifest line
// "SOURCE<TAB>WRITTEN" per drawing. Exit 77 when PDF_DIR holds no PDF,
// 1 when a run fails.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "modules/pdf/vellumix_pipeline/vellumix_pipeline.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

namespace fs = std::filesystem;
using namespace pelmio;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: faceline_save PDF_DIR OUT_DIR\n";
        return 2;
    }
    std::vector<fs::path> inputs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(argv[1], ec))
        if (entry.path().extension() == ".pdf") inputs.push_back(entry.path());
    if (inputs.empty()) return 77;
    const fs::path out = argv[2];
    fs::create_directories(out);
    const fs::path blank = out / "blank_page.pdf";
    {
        std::ofstream(blank, std::ios::binary) << test::image_only_pdf(cv::Mat(600, 800, CV_8UC1, cv::Scalar(255)), 150);
    }
    inputs.push_back(blank);
    int status = 0;
    for (const fs::path& in : inputs) {
        vellumix_pipeline::Scenario1Options options;
        options.enable_phase_d_clean = vellumix_pipeline::CleanSwitch::automatic;
        options.enable_text_mask = options.enable_border_mask = options.enable_curve_trace = true;
        options.px_to_mm = 25.4 / options.dpi * 100.0;
        const fs::path written = out / (in.stem().string() + "_faceline.dxf");
        const vellumix_types::PipelineResult r = vellumix_pipeline::run_scenario1(in.string(), written.string(), options);
        if (!r.success) {
            std::cerr << "[interop] " << in.string() << ": " << r.error.value_or("") << "\n";
            status = 1;
            continue;
        }
        std::cout << in.string() << "\t" << written.string() << "\n";
    }
    return status;
}
