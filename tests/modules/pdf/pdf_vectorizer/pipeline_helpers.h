#pragma once
// Running a conversion in a test: the reports it made, the drawing read back
// from the saved file, and fakes of the later steps that remember what they
// were given and answer what the test sets.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "tests/test_paths.h"

namespace pelmio::pdf_vectorizer {

using Report = std::pair<std::string, int>;

struct Converted {
    ConversionResult result;
    std::vector<Report> reports;
    std::unique_ptr<dxf::Document> doc;  ///< read back from the file; null when none was saved
};

/// Converts with `options`, recording every report (and passing it on to
/// the options' own callback, whose answer counts).
inline Converted run(const std::string& pdf, const std::filesystem::path& out, ConvertOptions options = {},
               const ConversionStages& stages = {}) {
    Converted r;
    const ProgressCallback inner = options.progress_callback;
    options.progress_callback = [&r, inner](const std::string& message, int percent) {
        r.reports.emplace_back(message, percent);
        return inner && inner(message, percent);
    };
    r.result = PdfVectorizer().convert(pdf, out.string(), options, stages);
    if (r.result.success) r.doc = dxf::read_file(out);
    return r;
}

inline dxf::Vec3 vec(const dxf::EntityPtr& e, const char* name) { return std::get<dxf::Vec3>(*e->get(name)); }
inline double num(const dxf::EntityPtr& e, const char* name) { return std::get<double>(*e->get(name)); }

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Runs the independent DXF reader over a manifest of "SOURCE<TAB>WRITTEN"
/// lines: 0 when every written file passes, 77 when the reader is missing.
inline int independent_reader_status(const std::filesystem::path& manifest) {
    const std::string script =
        (std::filesystem::path(PELMIO_TEST_DATA_DIR).parent_path() / "interop" / "independent_reader.py").string();
    const int status = std::system(("/usr/bin/python3 " + script + " " + manifest.string()).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct FakeRegions : RegionStage {
    mutable RegionRequest request;
    RegionOutcome outcome;
    bool raise = false;
    /// A report the extraction makes at 79 percent, and the answer it got.
    std::string report;
    mutable std::optional<bool> report_answer;

    RegionOutcome close_regions(const RegionRequest& r) const override {
        request = r;
        if (raise) throw std::runtime_error("region boom");
        if (!report.empty()) {
            report_answer = r.progress_callback(report, 79);
            if (*report_answer) {
                RegionOutcome stopped;
                stopped.error = "stopped";
                return stopped;
            }
        }
        return outcome;
    }
    int add_regions_to_modelspace(dxf::BlockLayout&, dxf::Document&, const std::vector<Polygon>& p) const override {
        return static_cast<int>(p.size());
    }
};

struct FakeShape : ShapeCheckStage {
    bool on = false;
    bool raise = false;
    nlohmann::json answer = {{"grade", "high"}, {"recall_pct", 99.5}, {"surplus_pct", 0.5}};
    mutable ShapeCheckRequest request;
    mutable std::size_t entities_seen = 0;

    bool enabled() const override { return on; }
    nlohmann::json check_shape(const ShapeCheckRequest& r) const override {
        request = r;
        entities_seen = r.msp->size();
        if (raise) throw std::invalid_argument("shape boom");
        return answer;
    }
    std::string header_value(const nlohmann::json& result) const override {
        return "fake|" + result.value("grade", std::string("?"));
    }
};

struct FakeSnap : DimSnapStage {
    VecSnapResult answer;
    bool raise = false;
    mutable DimSnapRequest request;

    VecSnapResult snap(const DimSnapRequest& r) const override {
        request = r;
        if (raise) throw std::runtime_error("snap boom");
        return answer;
    }
    nlohmann::json summary(const VecSnapResult& result) const override { return {{"fake", result.reason}}; }
    std::string header_value(const VecSnapResult& result) const override { return "fake|" + result.reason; }
};

struct FakeAttributes : PdfAttributeStage {
    bool raise = false;
    mutable int calls = 0;
    mutable std::vector<GeometryItem> geometry;
    mutable std::vector<LayeredText> texts;
    mutable std::vector<LayeredHatch> hatches;
    mutable double units_per_pt = 0;

    /// One solid hatch of the fill's colour per filled path.
    FillOutcome emit_fill_hatch(const FillRequest& r) const override {
        auto hatch = dxf::add_hatch(r.doc->modelspace(), 7, {{"layer", std::string("PDF_FILL_FAKE")}});
        FillOutcome out;
        out.hatches = 1;
        if (r.use_pdf_layers && r.path->ocg) out.layered.push_back({hatch, *r.path->ocg});
        return out;
    }
    nlohmann::json apply_pdf_attributes(dxf::Document&, const std::vector<GeometryItem>& g,
                                        const std::vector<LayeredText>& t, const std::vector<LayeredHatch>& h,
                                        const pdf_layers::InheritFlags&, double units) const override {
        ++calls;
        geometry = g;
        texts = t;
        hatches = h;
        units_per_pt = units;
        if (raise) throw std::invalid_argument("take-over boom");
        return {{"fake_take_over", 1}};
    }
};

/// One of each fake, handed to a conversion as its later steps.
struct Fakes {
    std::shared_ptr<FakeRegions> regions = std::make_shared<FakeRegions>();
    std::shared_ptr<FakeShape> shape = std::make_shared<FakeShape>();
    std::shared_ptr<FakeSnap> snap = std::make_shared<FakeSnap>();
    std::shared_ptr<FakeAttributes> attributes = std::make_shared<FakeAttributes>();

    pdf_scale::ScaleSources scale;

    ConversionStages stages() const { return {scale, regions, shape, snap, attributes}; }
};

} // namespace pelmio::pdf_vectorizer
