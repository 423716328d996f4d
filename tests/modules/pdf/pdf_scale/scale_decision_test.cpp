// The scale decision: the order of the sources, the grades, the final check,
// the A3 note, the texts and the header records.
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/base/job_context.h"
#include "core/base/user_error.h"
#include "dxf/document/document.h"
#include "modules/state/coord_basis/coord_basis.h"
#include "tests/modules/pdf/pdf_scale/scale_fixtures.h"

namespace pelmio::pdf_scale {
namespace {

using test::add_dims;
using test::Sheet;

// Looks for a part of the text in any warning, so a test need not know the whole wording or the
// order of the warnings.
bool has_warning(const ScaleDecision& d, const std::string& part) {
    for (const auto& w : d.warnings)
        if (w.find(part) != std::string::npos) return true;
    return false;
}

/// Sources that find nothing unless told otherwise.
ScaleSources quiet() {
    // Each source is replaced, so none of the real readers runs and a test switches on just the
    // one it is about. The pair returned by `ocr` is the scale and the engine's name; an empty
    // name means that no engine could run.
    ScaleSources s;
    s.dimensions = [](const ScalePage&) { return std::optional<DimCalibration>(); };
    s.title_block = [](const ScalePage&, bool) { return TitleBlockReading{}; };
    s.grid_pitch = [](const ScalePage&) { return std::optional<double>(); };
    s.ocr = [](const ScalePage&, const JobContext*) {
        return std::make_pair(std::optional<double>(), std::string());
    };
    s.residual_check = [](const ScalePage&, double, int) { return std::optional<DimResidualCheck>(); };
    return s;
}

TEST(PdfScaleDecision, UserScales) {
    const ScalePage page = Sheet().page();
    ScaleRequest manual;
    manual.scale_override = 50;
    const ScaleDecision m = decide_scale(page, manual);
    EXPECT_EQ(m.scale_factor, 50);
    EXPECT_EQ(m.scale_confidence, "high");
    // The manual scale is written with a decimal even when it is whole, hence 50.0 and not 50.
    EXPECT_EQ(m.scale_source, "手動指定 1:50.0");
    EXPECT_FALSE(m.dim_residual_check);

    ScaleRequest two;
    two.calibration = TwoPointCalibration{0, 0, 72, 0, 2540};  // one inch on paper is 2,540 mm
    const ScaleDecision t = decide_scale(page, two);
    EXPECT_NEAR(t.scale_factor, 100, 1e-9);
    EXPECT_EQ(t.scale_source, "2点キャリブレーション 2540.0mm/25.400mm(paper)");
    // Both points are the same, so the paper distance is zero and there is nothing to divide the
    // 1,000 mm by. This has to reach the user as a UserError with a readable message, not as an
    // infinite scale.
    two.calibration = TwoPointCalibration{10, 10, 10, 10, 1000};
    try {
        decide_scale(page, two);
        ADD_FAILURE() << "coinciding points were taken";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "キャリブレーションの2点が近すぎます");
    }
}

TEST(PdfScaleDecision, TheA3NoteKeepsTheWrittenScale) {
    // The title block reader and the final check are the real ones here; just the dimension source
    // is switched off. Whatever the labels change below is therefore the work of the final check.
    ScaleSources s = ScaleSources{};
    s.dimensions = [](const ScalePage&) { return std::optional<DimCalibration>(); };
    Sheet landscape;
    landscape.text("S=1/200", 1100, 800);
    const ScaleDecision d = decide_scale(landscape.page(), {}, nullptr, s);
    EXPECT_EQ(d.scale_factor, 200);
    EXPECT_EQ(d.scale_confidence, "medium");
    EXPECT_EQ(d.scale_source, "タイトルブロック 1/200");
    // An A2 sheet printed on A3 shrinks by the square root of 2, so a written 1:200 would then
    // measure 200 * 1.41421 = 282.843. The warning offers that figure, while the decision stays at
    // 200.
    EXPECT_TRUE(has_warning(d, "1:282.843")) << d.warnings.size();

    Sheet portrait = landscape;
    // The same text on an upright sheet brings no note.
    portrait.rect = {0, 0, 841.89, 1190.55};
    const ScaleDecision p = decide_scale(portrait.page(), {}, nullptr, s);
    EXPECT_EQ(p.scale_factor, 200);
    EXPECT_TRUE(p.warnings.empty());

    // labels that measure 1:282.8 move it
    Sheet measured = landscape;
    // Six labels drawn at 1:282.8 contradict the written 1:200. The final check then takes their
    // scale and keeps the old one in `dim_residual_rescued_from`.
    add_dims(measured, 282.8, {2000, 4000, 6000, 8000, 10000, 12000});
    const ScaleDecision r = decide_scale(measured.page(), {}, nullptr, s);
    EXPECT_NEAR(r.scale_factor, 282.8, 0.01);
    EXPECT_EQ(r.dim_residual_rescued_from, 200.0);
    EXPECT_NE(r.scale_source.find(" → 最終検算で寸法優先 1:282.80 を採用 (1:200.00 は残差中央 "), std::string::npos)
        << r.scale_source;
    // Once the labels have settled the scale, the A2 suggestion must be gone, or the user would be
    // told to doubt a measured result.
    EXPECT_FALSE(has_warning(r, "A2"));
}

// A "medium" result without a snap or a nearby standard scale. The residuals 1.2 and 2.04 and the
// three distinct values come back in the source text, the warning and the record checked below.
DimCalibration weak(double scale, int pairs) {
    DimCalibration c;
    c.scale = scale;
    c.grade = "medium";
    c.pairs = pairs;
    c.residual_med_pct = 1.2;
    c.residual_max_pct = 2.04;
    c.distinct_values = 3;
    c.scale_lsq = scale;
    return c;
}

TEST(PdfScaleDecision, AWeakLabelResultAndTheTitleBlock) {
    struct Case {
        double labels, title;
        double scale;
        const char* source_start;
    };
    // The title block says 1:100 in both cases. Labels at 1:96.3 are 3.7 % away from it and are
    // kept; three pairs at 1:137, which is no standard scale, give way to the title block, and the
    // source then names the refused result and the reason.
    const Case cases[] = {
        {96.3, 100, 96.3, "寸法ラベル自動校正 n=3 残差中央1.20%/最大2.04%"},
        {137, 100, 100, "タイトルブロック 1/100 (寸法校正 1/137.0 は非標準×3組のため不採用)"},
    };
    for (const Case& c : cases) {
        ScaleSources s = quiet();
        s.dimensions = [&](const ScalePage&) { return std::optional<DimCalibration>(weak(c.labels, 3)); };
        s.title_block = [&](const ScalePage&, bool) { TitleBlockReading t;
            t.scale = c.title;
            // One entry for each written denominator, with the number of times it occurs.
            t.counts = {{int(c.title), 1}};
            return t;
        };
        Sheet sheet;
        sheet.rect = {0, 0, 595, 842};
        const ScaleDecision d = decide_scale(sheet.page(), {}, nullptr, s);
        EXPECT_NEAR(d.scale_factor, c.scale, 1e-9);
        EXPECT_EQ(d.scale_confidence, "medium");
        EXPECT_TRUE(d.scale_source.starts_with(c.source_start)) << d.scale_source;
        // The warning about the weak labels appears in both cases, also when the title block's
        // scale is the one used.
        EXPECT_TRUE(has_warning(d, "縮尺検算: 寸法ラベルの整合が弱め (採用3組, 残差最大 2.0%, 値の種類3) — 縮尺は要確認"));
        // The record is scale, grade, median residual, largest residual and a last field that is
        // empty here. The residuals are those of the labels even where the title block won:
        // "100|medium|1.2|2.04|".
        EXPECT_EQ(scale_record(d), shortest(c.scale == 100 ? 100 : c.scale) + "|medium|1.2|2.04|");
    }
}

// The fit measured 100.04 and was snapped to 100. With `dim_exact_fit` the decision goes back to
// the measured value, and the source text keeps both steps, the snap and its undoing, so that a
// reader can follow the number.
TEST(PdfScaleDecision, ExactFitTakesTheUnsnappedScale) {
    ScaleSources s = quiet();
    DimCalibration c;
    c.scale = 100;
    c.grade = "high";
    c.pairs = 8;
    c.scale_lsq = 100.04;
    c.snapped_from = 100.04;
    c.residual_med_pct_lsq = 0.012;
    s.dimensions = [&](const ScalePage&) { return std::optional<DimCalibration>(c); };
    ScaleRequest request;
    request.dim_exact_fit = true;
    const ScaleDecision d = decide_scale(Sheet().page(), request, nullptr, s);
    EXPECT_DOUBLE_EQ(d.scale_factor, 100.04);
    EXPECT_TRUE(d.dim_exact_fit_applied);
    EXPECT_NE(d.scale_source.find(" (LSQ 100.04→標準縮尺スナップ) → 寸法厳密フィット 1:100.04 を採用 "
                                  "(表記どおりの計測値・残差中央0.012%)"),
              std::string::npos)
        << d.scale_source;
    // The zeros are the residuals of the calibration, left at their defaults above. The fifth
    // field is now filled with 100.04.
    EXPECT_EQ(scale_record(d), "100.04|high|0|0|100.04");
}

TEST(PdfScaleDecision, NothingFoundAndTheRescue) {
    ScaleSources s = quiet();
    const ScaleDecision none = decide_scale(Sheet().page(), {}, nullptr, s);
    // 1.0 is a fallback and not a finding, so callers have to look at the confidence "none" to
    // tell it from a real 1:1.
    EXPECT_EQ(none.scale_factor, 1.0);
    EXPECT_EQ(none.scale_confidence, "none");
    EXPECT_EQ(none.scale_source, "自動決定失敗 (1:1)");
    EXPECT_TRUE(has_warning(none, "スケール自動決定失敗 (寸法/タイトル/グリッド)"));
    // There is no calibration, so the residual fields are empty and not 0.
    EXPECT_EQ(scale_record(none), "1|none|||");

    int asked_min_fine = 0;
    // The stub notes the smallest number of fine labels it was asked for. That number depends on
    // what was found before: 3 when there is no scale yet, 5 when there is one, as the failing
    // check further down shows.
    s.residual_check = [&](const ScalePage&, double, int min_fine) {
        asked_min_fine = min_fine;
        DimResidualCheck r;
        r.verdict = "rescue";
        r.n_wide = 6;
        r.residual_med_pct = 99.0;
        r.n_fine = 6;
        // The scale that the labels agree on; a "rescue" verdict makes it the new scale of the
        // decision.
        r.scale_new = 50;
        r.residual_med_new_pct = 0.031;
        return std::optional<DimResidualCheck>(r);
    };
    const ScaleDecision rescued = decide_scale(Sheet().page(), {}, nullptr, s);
    EXPECT_EQ(asked_min_fine, 3);
    EXPECT_EQ(rescued.scale_factor, 50);
    EXPECT_EQ(rescued.scale_confidence, "medium");
    // The median 0.031 is rounded to two decimals in the text.
    EXPECT_EQ(rescued.scale_source, "寸法優先 (最終検算) 1:50.00 (6組一致・残差中央 0.03%)");
    // The failure warning belongs to the 1:1 fallback and must not remain after a rescue.
    EXPECT_FALSE(has_warning(rescued, "スケール自動決定失敗"));
    EXPECT_EQ(rescued.dim_residual_rescued_from, 1.0);
    // The fields are verdict, median residual, largest residual, number of labels and new scale.
    // The largest residual was not set, so its place stays empty between the two bars and the
    // later fields keep their positions.
    EXPECT_EQ(dim_check_record(*rescued.dim_residual_check), "rescue|99||6|50");
}

TEST(PdfScaleDecision, AFailingCheckLowersTheGrade) {
    ScaleSources s = quiet();
    s.grid_pitch = [](const ScalePage&) { return std::optional<double>(100); };
    int asked_min_fine = 0;
    s.residual_check = [&](const ScalePage&, double, int min_fine) {
        asked_min_fine = min_fine;
        DimResidualCheck r;
        // A "fail" carries no new scale, so the grid's 1:100 and its source text stay as they are
        // and the disagreement shows up as a warning.
        r.verdict = "fail";
        r.residual_med_pct = 4.5;
        return std::optional<DimResidualCheck>(r);
    };
    const ScaleDecision d = decide_scale(Sheet().page(), {}, nullptr, s);
    // A scale is already there, so the check is asked for five fine labels before it may overrule
    // it.
    EXPECT_EQ(asked_min_fine, 5);
    EXPECT_EQ(d.scale_source, "グリッドピッチ検出 1/100");
    EXPECT_EQ(d.scale_confidence, "low");
    EXPECT_TRUE(has_warning(d, "縮尺の最終検算: 寸法文字と線長の残差中央値 4.50% (最大 0.00%)"));
}

TEST(PdfScaleDecision, OcrOutcomes) {
    struct Case {
        const char* name;
        bool defer;
        std::optional<double> found;
        std::string engine;
        const char* source;
        const char* confidence;
        const char* warning;
    };
    // The engine's name decides between the last two texts: with a name, OCR ran and read nothing;
    // without one, no engine was available and the warning says so. A deferred OCR is not a
    // failure yet, so it gives no warning.
    const Case cases[] = {
        {"deferred", true, std::nullopt, "tesseract", "自動決定失敗 (OCRは後回し) (1:1)", "none", ""},
        {"found", false, 50, "tesseract", "OCR検出 1/50", "low", ""},
        {"engine ran", false, std::nullopt, "tesseract", "自動決定失敗 (OCR試行済:tesseract) (1:1)", "none",
         "スケール自動決定失敗 (OCR含む全方式)"},
        {"no engine", false, std::nullopt, "", "自動決定失敗 (OCRエンジン未導入) (1:1)", "none",
         "OCRエンジンが利用できないため"},
    };
    for (const Case& c : cases) {
        ScaleSources s = quiet();
        // Set by the stub, to show whether OCR was really called and not just what the texts say
        // about it.
        bool ran = false;
        s.ocr = [&](const ScalePage&, const JobContext*) {
            ran = true;
            return std::make_pair(c.found, c.engine);
        };
        ScaleRequest request;
        request.enable_ocr = true;
        request.defer_ocr_scale = c.defer;
        std::vector<std::string> progress;
        // Collects the progress messages. The decision reports once before it starts OCR and not
        // at all when OCR is deferred.
        JobContext job([&](double, const std::string& m) { progress.push_back(m); }, {});
        const ScaleDecision d = decide_scale(Sheet().page(), request, &job, s);
        EXPECT_EQ(ran, !c.defer) << c.name;
        EXPECT_EQ(d.ocr_scale_deferred, c.defer) << c.name;
        EXPECT_EQ(d.scale_source, c.source) << c.name;
        EXPECT_EQ(d.scale_confidence, c.confidence) << c.name;
        if (*c.warning) {
            EXPECT_TRUE(has_warning(d, c.warning)) << c.name;
        } else {
            // An empty expected warning means that there must be none at all.
            EXPECT_TRUE(d.warnings.empty()) << c.name;
        }
        EXPECT_EQ(progress.size(), c.defer ? 0u : 1u) << c.name;
    }
    // a cancel during the progress report stops before OCR
    ScaleSources s = quiet();
    bool ran = false;
    s.ocr = [&](const ScalePage&, const JobContext*) {
        ran = true;
        return std::make_pair(std::optional<double>(), std::string());
    };
    JobContext job;
    // The job is cancelled before the decision starts. The result comes back with `cancelled` set
    // instead of an exception, and the slow OCR source is not entered.
    job.cancel();
    ScaleRequest request;
    request.enable_ocr = true;
    EXPECT_TRUE(decide_scale(Sheet().page(), request, &job, s).cancelled);
    EXPECT_FALSE(ran);
}

TEST(PdfScaleDecision, AFailingSourceIsSkippedWithItsName) {
    ScaleSources s = quiet();
    // The return type has to be written out: a body that just throws would be deduced as void and
    // would not fit the source's signature.
    s.dimensions = [](const ScalePage&) -> std::optional<DimCalibration> { throw std::runtime_error("壊れた文字"); };
    s.grid_pitch = [](const ScalePage&) { return std::optional<double>(200); };
    // The exception costs one source and not the decision. Its message goes into a warning
    // together with the source's name, and the later grid source still delivers 1:200.
    const ScaleDecision d = decide_scale(Sheet().page(), {}, nullptr, s);
    EXPECT_TRUE(has_warning(d, "寸法ラベル自動校正 で例外が発生したためスキップ: 壊れた文字"));
    EXPECT_EQ(d.scale_factor, 200);
}

TEST(PdfScaleDecision, TheTitleBlockScaleWinsOverTheViewsAndAGuessIsLow) {
    ScaleSources s = ScaleSources{};
    Sheet sheet;
    sheet.rect = {0, 0, 842, 595};
    sheet.text("SCALE:1:5", 700, 550);
    sheet.text("SCALE 1 : 2", 200, 300);
    sheet.text("SCALE 1 : 2", 500, 200);
    const ScaleDecision d = decide_scale(sheet.page(), {}, nullptr, s);
    // The heading in the lower right corner wins although 1:2 is written twice and 1:5 once; where
    // a scale stands counts for more than how often it occurs.
    EXPECT_EQ(d.scale_factor, 5);
    EXPECT_EQ(d.scale_confidence, "medium");
    EXPECT_TRUE(has_warning(d, "縮尺表記が複数: 1:5 ×1 (表題欄の縮尺欄・採用), 1:2 ×2 (図ごとの縮尺表記)"));
    EXPECT_EQ(d.written_mark, ScaleMark::title_heading);
    // Two entries for three texts, because equal scales are gathered with their count.
    ASSERT_EQ(d.written_scales.size(), 2u);

    // without a title block the view written most often is a guess
    Sheet views = sheet;
    // Removes the title block's "SCALE:1:5", which is first because it was added first. Changing
    // the order of the `text` calls above would remove a view instead.
    views.lines.erase(views.lines.begin());
    views.text("SCALE 1 : 5", 400, 100);
    const ScaleDecision v = decide_scale(views.page(), {}, nullptr, s);
    // Among views alone the count decides: 1:2 stands twice and 1:5 once. Nothing says that it
    // holds for the whole sheet, hence the grade "low".
    EXPECT_EQ(v.scale_factor, 2);
    EXPECT_EQ(v.scale_confidence, "low");
}

TEST(PdfScaleDecision, TheWrittenScalesAreListedWhenTheLabelsWin) {
    ScaleSources s = quiet();
    s.dimensions = [](const ScalePage&) {
        // Twelve pairs at "high" settle the scale by themselves, so the title block is not needed
        // for the number.
        DimCalibration c = weak(100, 12);
        c.grade = "high";
        return std::optional<DimCalibration>(c);
    };
    s.title_block = [](const ScalePage&, bool) {
        TitleBlockReading t;
        t.scale = 100;
        t.counts = {{100, 1}};
        t.found = {{100, ScaleMark::title_heading, 1, "縮尺 1/100"}};
        return t;
    };
    const ScaleDecision d = decide_scale(Sheet().page(), {}, nullptr, s);
    EXPECT_EQ(d.scale_confidence, "high");
    // The title block's findings are still passed on, so a caller can show what is written on the
    // sheet beside what was measured.
    ASSERT_EQ(d.written_scales.size(), 1u);
    EXPECT_EQ(d.written_scales[0].text, "縮尺 1/100");
}

TEST(PdfScaleDecision, OcrComesBeforeTheGridAndTheGridIsLow) {
    ScaleSources s = quiet();
    s.grid_pitch = [](const ScalePage&) { return std::optional<double>(200); };
    // The stub holds this by reference, so one set of sources plays first an OCR that reads 1:100
    // and then, after the reset, one that reads nothing.
    std::optional<double> read;
    s.ocr = [&](const ScalePage&, const JobContext*) { return std::make_pair(read, std::string("tesseract")); };
    ScaleRequest with_ocr;
    with_ocr.enable_ocr = true;
    read = 100;
    const ScaleDecision o = decide_scale(Sheet().page(), with_ocr, nullptr, s);
    // The grid would have offered 1:200, so a result of 100 shows that OCR is asked first.
    EXPECT_EQ(o.scale_factor, 100);
    EXPECT_EQ(o.scale_source, "OCR検出 1/100");
    read.reset();
    const ScaleDecision g = decide_scale(Sheet().page(), with_ocr, nullptr, s);
    EXPECT_EQ(g.scale_factor, 200);
    EXPECT_EQ(g.scale_confidence, "low");
    // OCR without a result is no cause for a warning as long as the grid finds a scale. `front()`
    // is evaluated just when the check fails, and then the list is not empty.
    EXPECT_TRUE(g.warnings.empty()) << g.warnings.front();
    const ScaleDecision plain = decide_scale(Sheet().page(), {}, nullptr, s);
    EXPECT_EQ(plain.scale_source, "グリッドピッチ検出 1/200");
    EXPECT_EQ(plain.scale_confidence, "low");
}

TEST(PdfScaleDecision, HeaderRecords) {
    struct Case {
        double scale;
        const char* confidence;
        std::string source;
        std::optional<DimResidualCheck> check;
        const char* record;
    };
    DimResidualCheck ok;
    ok.verdict = "ok";
    ok.residual_med_pct = 0.018;
    ok.residual_max_pct = 0.447;
    ok.n_wide = 32;
    const std::string long_source = std::string(290, 'a') + "寸法寸法寸法寸法寸法";  // 300 characters
    // None of the cases has a calibration, so the three fields after the grade are empty even
    // where a final check exists. 100 times the square root of 2 is written with three decimals,
    // as 141.421.
    const Case cases[] = {
        {100, "high", "手動指定 1:100.0", std::nullopt, "100|high|||"},
        {1, "none", "自動決定失敗 (1:1)", std::nullopt, "1|none|||"},
        {std::sqrt(2.0) * 100, "medium", long_source, ok, "141.421|medium|||"},
    };
    for (const Case& c : cases) {
        ScaleDecision d;
        d.scale_factor = c.scale;
        d.scale_confidence = c.confidence;
        d.scale_source = c.source;
        d.dim_residual_check = c.check;
        const auto drawing = dxf::new_document(dxf::R2010);
        dxf::Document& doc = *drawing;
        write_scale_records(doc.header(), d);
        EXPECT_EQ(doc.header().custom_get("PELMIO_SCALE"), c.record);
        const std::string written = *doc.header().custom_get("PELMIO_SCALE_SOURCE");
        EXPECT_EQ(written, cut_chars(c.source, 250));
        // The check record is written only if there was a final check; its absence tells a reader
        // that none was made.
        EXPECT_EQ(doc.header().custom_get("PELMIO_DIM_CHECK").has_value(), c.check.has_value());
        if (c.check) {
            // The fourth field is `n_wide`, 32. The last is empty because an "ok" verdict proposes
            // no new scale.
            EXPECT_EQ(*doc.header().custom_get("PELMIO_DIM_CHECK"), "ok|0.018|0.447|32|");
        }
        // written twice, each record stays one
        write_scale_records(doc.header(), d);
        // The custom properties are a list of pairs and could hold a name twice, so the second
        // write has to replace the first. Each match adds 1 to the sum.
        int scales = 0;
        for (const auto& [k, v] : doc.header().custom_properties()) scales += k == "PELMIO_SCALE";
        EXPECT_EQ(scales, 1);
        // the coordinate-basis detection reads it back
        const auto basis = coord_basis::header_basis(doc);
        ASSERT_TRUE(basis);
        // A scale above 1.001 comes back as a hint for the denominator. 1:1 gives a basis without
        // a hint, so the fallback value is not mistaken for a scale that was found.
        EXPECT_EQ(basis->denom_hint.has_value(), c.scale > 1.001);
    }
    const std::string cut = cut_chars(long_source, 250);
    EXPECT_EQ(cut, std::string(250, 'a'));
    // The limit counts characters and not bytes. 248 letters and 2 Japanese characters make 250,
    // though they take 248 + 2 * 3 = 254 bytes in UTF-8, and no character is cut in the middle.
    const std::string japanese = cut_chars(std::string(248, 'a') + "寸法寸法", 250);
    EXPECT_EQ(japanese, std::string(248, 'a') + "寸法");
    // The flag keeps ".0" on whole numbers, as the source texts need it; the records use the form
    // without it.
    EXPECT_EQ(shortest(100, true), "100.0");
    EXPECT_EQ(shortest(0.1), "0.1");
    EXPECT_EQ(shortest(99.986), "99.986");
}

} // namespace
} // namespace pelmio::pdf_scale
