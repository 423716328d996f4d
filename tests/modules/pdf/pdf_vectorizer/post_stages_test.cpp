// The shape check and the dimension snap as the conversion runs them by
// default: a plan whose axes are drawn off its written dimensions is snapped
// onto them, the shape check follows its environment switch, and the maps
// and header texts come out as the modules make them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "modules/pdf/pdf_vectorizer/post_stages.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/pdf_vectorizer/pipeline_helpers.h"
#include "tests/modules/pdf/vector_dim_snap/offset_plan_pdf.h"

namespace pelmio::pdf_vectorizer {
namespace {

// Converts one small plan under different settings and reads the outcome back from the result's
// stats, its warnings, and the header and LINE entities of the drawing. The conversion tests write
// the PDF into their own temporary directory, fix the scale and go through run(). The shape check
// is steered by an environment variable, which has to be set before run() and put back afterwards.
// The last test makes no conversion: it hands prepared results to the two adapters and compares
// the texts and maps they return.
std::string plan_pdf(const test::TempDir& dir) { return dir.write("plan.pdf", test::offset_plan_pdf()); }

TEST(PdfPostStages, PlanIsSnappedOntoItsWrittenDimensions) {
    test::TempDir dir;
    const std::string pdf = plan_pdf(dir);
    ConvertOptions o;
    o.scale_override = 100;
    o.enable_dim_snap = true;
    const Converted r = run(pdf, dir.dir / "plan.dxf", o);
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    const nlohmann::json snap = r.result.stats["dim_snap"];
    EXPECT_EQ(snap.value("reason", ""), "applied");
    // The fallback 0 makes a missing key fail the comparison.
    EXPECT_EQ(snap.value("n_constraints", 0), 3);
    EXPECT_EQ(snap.value("n_records_exact", 0), 3);
    EXPECT_GT(snap.value("n_entities_moved", 0), 0);
    // the three axes now stand 3,640 apart
    double xs[3] = {0, 0, 0};
    int found = 0;
    for (const dxf::EntityPtr& e : r.doc->modelspace().query_type("LINE")) {
        const dxf::Vec3 a = vec(e, "start"), b = vec(e, "end");
        // Takes upright lines longer than 10,000 as axes. The found < 3 test keeps the write
        // inside xs, so a count of 3 means at least three.
        if (std::abs(a.x - b.x) < 1e-6 && std::abs(a.y - b.y) > 10000 && found < 3) xs[found++] = a.x;
    }
    ASSERT_EQ(found, 3);
    // Sorting frees the spacing checks from the order in which the lines were written.
    std::sort(xs, xs + 3);
    EXPECT_NEAR(xs[1] - xs[0], 3640, 1e-3);
    EXPECT_NEAR(xs[2] - xs[1], 3640, 1e-3);
    const std::string header = r.doc->header().custom_get("PELMIO_DIM_SNAP").value_or("");
    EXPECT_EQ(header.substr(0, 4), "1|3|");
    EXPECT_NE(std::find_if(r.result.warnings.begin(), r.result.warnings.end(),
                           [](const std::string& w) { return w.starts_with("寸法拘束を適用: 3 本・最大移動 7mm"); }),
              r.result.warnings.end());
}

/// Sets an environment variable for one scope.
class EnvValue {
public:
    // Keeps a copy of the old text, because setenv may invalidate the pointer getenv returned. A
    // null value unsets the variable. Only the pointer to the name is held, so the name must
    // outlive the object.
    EnvValue(const char* name, const char* value) : _name(name) {
        if (const char* was = std::getenv(name)) _was = was;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvValue() {
        if (_was) ::setenv(_name, _was->c_str(), 1);
        else ::unsetenv(_name);
    }

private:
    const char* _name;
    // Empty when the variable was not set, which the destructor must tell apart from a variable
    // set to an empty string.
    std::optional<std::string> _was;
};

TEST(PdfPostStages, ShapeCheckRunsByDefaultUnlessItsSwitchSaysZero) {
    test::TempDir dir;
    const std::string pdf = plan_pdf(dir);
    struct Case {
        const char* value;
        bool checked;
    };
    // Zero switches the check off even with blanks around it, while "no" and the empty string
    // leave it on.
    for (const Case& c : {Case{nullptr, true}, Case{"0", false}, Case{" 0 ", false}, Case{"1", true},
                          Case{"no", true}, Case{"", true}}) {
        const EnvValue env("PELMIO_SHAPE_CHECK", c.value);
        ConvertOptions o;
        o.scale_override = 100;
        const Converted r = run(pdf, dir.dir / "shape.dxf", o);
        ASSERT_TRUE(r.result.success);
        const std::string shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(r.result.stats.contains("shape_check"), c.checked) << shown;
        EXPECT_EQ(r.doc->header().custom_get("PELMIO_SHAPE").has_value(), c.checked) << shown;
        // Without the check there is no header text, and dereferencing the empty optional below
        // would be undefined.
        if (!c.checked) continue;
        EXPECT_EQ(r.result.stats["shape_check"].value("grade", ""), "high") << shown;
        // The 18 characters end at the first digit of the fourth field, so its decimals and the
        // later fields stay free.
        EXPECT_EQ(r.doc->header().custom_get("PELMIO_SHAPE")->substr(0, 18), "100.00|0.00|high|0") << shown;
    }
}

TEST(PdfPostStages, MapsAndHeaderTextsComeOutAsTheModulesMakeThem) {
    const ShapeCheckAdapter shape;
    // the pipeline's own map for a check that raised
    EXPECT_EQ(shape.header_value({{"grade", "none"}, {"recall_pct", nullptr}, {"surplus_pct", nullptr}, {"reason", "x"}}),
              "||none|||");
    // Numbers are written with two decimals: 5.714 becomes 5.71 and 3.2 becomes 3.20.
    shape_check::ShapeCheck full;
    full.grade = "high";
    full.recall_pct = 99.98;
    full.surplus_pct = 0.02;
    full.tol_mm = 0.35;
    full.px_per_mm = 5.714;
    full.masked_pct = 3.2;
    EXPECT_EQ(shape.header_value(shape_check_map(full)), "99.98|0.02|high|0.35|5.71|3.20");
    EXPECT_EQ(shape_check_map(full)["recall_pct"], 99.98);

    const DimSnapAdapter snap;
    VecSnapResult contested;
    contested.reason = "scale_contested";
    EXPECT_EQ(snap.header_value(contested), "0|0|0.0000|0|scale_contested");
    const nlohmann::json summary = snap.summary(contested);
    EXPECT_EQ(summary.value("reason", ""), "scale_contested");
    // The fallback is true, so a summary without the key fails here.
    EXPECT_FALSE(summary.value("applied", true));
    EXPECT_TRUE(summary.contains("n_records_exact"));
}

} // namespace
} // namespace pelmio::pdf_vectorizer
