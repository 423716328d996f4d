// The one scale a conversion applies to a page: the user's own when given,
// else the first source that answers, graded, checked against the labels,
// explained in Japanese, and written into the drawing's header.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "modules/pdf/pdf_backend/budgets.h"
#include "core/base/job_context.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/base/user_error.h"
#include "dxf/document/header.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace pelmio::pdf_scale {
namespace {

// Writes `value` in plain decimals with exactly `decimals` places; a number too long for the
// buffer is cut at 63 characters instead of overrunning it.
std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// Drops the fraction instead of rounding: 48.0 gives "48", and 99.9 would give "99".
std::string whole(double value) { return std::to_string(static_cast<long long>(value)); }

/// A landscape A3 sheet in display orientation.
bool landscape_a3(const Rect& r) {
    // A3 is 420 × 297 mm, so a few millimetres of slack are allowed either way. A portrait sheet
    // fails on its width of about 297; a page turned to landscape passes, because `r` is measured
    // after rotation.
    const double w = r.width() * PT_TO_MM, h = r.height() * PT_TO_MM;
    return w > 415 && w < 425 && h > 290 && h < 305;
}

// "low" and "none" come back unchanged, so a failed check cannot turn a weak scale into an
// undecided one.
std::string step_down(const std::string& c) {
    if (c == "high") return "medium";
    if (c == "medium") return "low";
    return c;
}

/// Runs one source; a failure becomes the guarded-call warning and no answer.
template <class F>
auto guarded(ScaleDecision& d, const char* label, F&& f) -> std::optional<decltype(f())> {
    // The result gets a second optional around it: an outer empty value means the source threw, an
    // inner empty one that it ran and found nothing. Callers therefore test both, as in `calib &&
    // *calib`.
    try {
        return f();
    } catch (const pdf_backend::BudgetExceeded&) {
        // These two handlers must stay ahead of the general one, since the first matching handler
        // wins; behind it, a stop could be turned into a mere warning and the next source would
        // start.
        throw;  // the job's budget, not the source's failure: the conversion ends
    } catch (const pdf_backend::JobStopped&) {
        throw;
    } catch (const std::exception& e) {
        d.warnings.push_back(std::string(label) + " で例外が発生したためスキップ: " + e.what());
        return std::nullopt;
    }
}

/// The written scales for the warning: each with its count and standing, the
/// one taken marked.
std::string found_text(const std::vector<FoundScale>& found, double taken, const std::optional<ScaleMark>& mark) {
    std::string out;
    for (const FoundScale& f : found) {
        if (!out.empty()) out += ", ";
        out += "1:" + std::to_string(f.denominator) + " ×" + std::to_string(f.count) + " (" + scale_mark_text(f.mark);
        // Both the denominator and the standing must match, because the same 1:100 can be listed
        // once as a title heading and again as a loose fraction. An empty `mark` equals no
        // standing, so nothing is marked then.
        if (f.denominator == taken && mark == f.mark) out += "・採用";
        out += ")";
    }
    return out;
}

} // namespace

std::string shortest(double value, bool point) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    // `to_chars` writes no terminating zero, so the string is built from the end pointer.
    std::string s(buf, res.ptr);
    // The search for "e" keeps an exponent form such as "1e+23" from becoming "1e+23.0", and
    // `isfinite` does the same for "inf" and "nan".
    if (point && std::isfinite(value) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string cut_chars(const std::string& text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only lead bytes are counted, so the cut falls between characters. With "縮尺A" and a limit
        // of 2, the lead bytes at 0 and 3 bring the count to 2, and the one at 6 ends the text
        // after six bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue; // continuation byte
        if (chars == max_chars) return text.substr(0, i);
        ++chars;
    }
    return text;
}

ScaleDecision decide_scale(const ScalePage& page, const ScaleRequest& request, const JobContext* job,
                           const ScaleSources& sources) {
    // Sources are asked in a fixed order: labels, visible written scale, hidden written scale, OCR
    // if enabled, grid pitch. `decided` closes the chain at the first answer, except that a weak
    // label calibration may still yield to a written scale. The residual check comes last, since
    // it may replace or downgrade whatever was chosen. The two user-given scales return before all
    // this, so they carry no check result and no list of written scales; calibration points win
    // over an override.
    ScaleDecision d;
    if (const auto& cal = request.calibration) {
        // The scale is real length over paper length: 5000 mm across 50 mm of paper gives 100. The
        // threshold below keeps coinciding points from dividing by zero.
        const double paper = std::hypot(cal->x2 - cal->x1, cal->y2 - cal->y1) * PT_TO_MM;
        if (paper < 1e-9) throw UserError("キャリブレーションの2点が近すぎます");
        d.scale_factor = cal->real_mm / paper;
        d.scale_source = "2点キャリブレーション " + shortest(cal->real_mm, true) + "mm/" + fixed(paper, 3) + "mm(paper)";
        d.scale_confidence = "high";
        return d;
    }
    if (request.scale_override) {
        d.scale_factor = *request.scale_override;
        d.scale_source = "手動指定 1:" + shortest(*request.scale_override, true);
        d.scale_confidence = "high";
        return d;
    }

    // A written 1/100, 1/200 or 1/500 on a landscape A3 sheet may be an A2
    // original printed smaller; the labels decide, and unchecked the user is told.
    std::optional<double> a3_written;
    auto note_a3 = [&](double title) {
        if ((title == 100 || title == 200 || title == 500) && landscape_a3(page.rect())) a3_written = title;
    };
    // The visible written scales are read once: the decision may take one,
    // and the summary lists them all whichever source wins.
    std::optional<std::optional<TitleBlockReading>> visible;
    auto title_block = [&](bool hidden) -> std::optional<TitleBlockReading> {
        // The outer optional of `visible` says the read was tried, the inner one whether it
        // succeeded. A failed read is kept too, so later calls neither repeat it nor add its
        // warning again. Hidden readings are not kept.
        if (!hidden && visible) return *visible;
        auto t = guarded(d, hidden ? "タイトルブロック検出(非表示文字)" : "タイトルブロック検出",
                         [&] { return sources.title_block(page, hidden); });
        if (!hidden) visible = t;
        return t;
    };
    // Takes a written scale: a value under a title-block heading, or one of a
    // single kind, is medium; a pick among different ones of equal standing is low.
    auto take_written = [&](const TitleBlockReading& t) {
        // Needs `t.scale` to be set. It may lower the confidence, so callers set their own grade
        // before the call, or after it when theirs must win.
        d.written_scales = t.found;
        d.written_mark = t.mark;
        d.written_taken = static_cast<int>(*t.scale);
        if (!t.settled) d.scale_confidence = "low";
        if (t.counts.size() >= 2) d.warnings.push_back("縮尺表記が複数: " + found_text(t.found, *t.scale, t.mark));
    };

    bool decided = false;
    if (auto calib = guarded(d, "寸法ラベル自動校正", [&] { return sources.dimensions(page); }); calib && *calib) {
        const DimCalibration& c = **calib;
        d.dim_calib = c;
        d.scale_factor = c.scale;
        d.scale_confidence = c.grade;
        d.scale_source = "寸法ラベル自動校正 n=" + std::to_string(c.pairs) + " 残差中央" + fixed(c.residual_med_pct, 2) +
                         "%/最大" + fixed(c.residual_max_pct, 2) + "%";
        if (c.snapped_from) d.scale_source += " (LSQ " + fixed(*c.snapped_from, 2) + "→標準縮尺スナップ)";
        // Only a high-grade calibration that was snapped to a standard scale has an unsnapped fit
        // worth restoring; in other cases the request changes nothing.
        if (request.dim_exact_fit && c.grade == "high" && c.snapped_from) {
            d.scale_factor = c.scale_lsq;
            d.scale_source += " → 寸法厳密フィット 1:" + fixed(d.scale_factor, 2) + " を採用 (表記どおりの計測値・残差中央" +
                              (c.residual_med_pct_lsq ? shortest(*c.residual_med_pct_lsq) : std::string("?")) + "%)";
            d.dim_exact_fit_applied = true;
        }
        // Four or fewer pairs of medium grade are weak evidence, so a written scale more than 25%
        // away wins. Against a written 100, a calibrated 141 is off by 0.41 and is dropped, while
        // 120 is off by 0.20 and stays. `dim_calib` keeps the rejected calibration either way.
        if (c.grade == "medium" && c.pairs <= 4) {
            if (auto t = title_block(false); t && t->scale && *t->scale > 0 &&
                                             std::abs(d.scale_factor - *t->scale) / *t->scale > 0.25) {
                d.scale_factor = *t->scale;
                d.scale_source = "タイトルブロック 1/" + whole(*t->scale) + " (寸法校正 1/" + fixed(c.scale, 1) +
                                 " は非標準×" + std::to_string(c.pairs) + "組のため不採用)";
                note_a3(*t->scale);
                take_written(*t);
                // a guess among written scales does not stand above the labels' own medium
                d.scale_confidence = "medium";
            }
        }
        // Describes the calibration itself, so it is added even when the written scale has just
        // replaced it.
        if (c.grade == "medium")
            d.warnings.push_back("縮尺検算: 寸法ラベルの整合が弱め (採用" + std::to_string(c.pairs) + "組, 残差最大 " +
                                 fixed(c.residual_max_pct, 1) + "%, 値の種類" + std::to_string(c.distinct_values) +
                                 ") — 縮尺は要確認");
        decided = true;
    }
    if (!decided) {
        if (auto t = title_block(false); t && t->scale) {
            d.scale_factor = *t->scale;
            d.scale_source = "タイトルブロック 1/" + whole(*t->scale);
            d.scale_confidence = "medium";
            note_a3(*t->scale);
            take_written(*t);
            decided = true;
        }
    }
    if (!decided) {
        // The grade is set to low after `take_written`, so even a settled reading stays low here.
        if (auto t = title_block(true); t && t->scale) {
            d.scale_factor = *t->scale;
            d.scale_source = "タイトルブロック(非表示の題字) 1/" + whole(*t->scale) +
                             " — 図の窓の外に残る元図面の表記のため要確認";
            note_a3(*t->scale);
            take_written(*t);
            d.scale_confidence = "low";
            decided = true;
        }
    }
    if (!decided && request.enable_ocr && request.defer_ocr_scale) {
        // Closes the chain with the factor still at 1.0, so the grid is not asked either. The
        // label check below still runs and can supply a scale.
        d.ocr_scale_deferred = true;
        d.scale_source = "自動決定失敗 (OCRは後回し) (1:1)";
        d.scale_confidence = "none";
        decided = true;
    }
    // A written scale read off the picture comes before a guess from the
    // grid's pitch: a pitch fits several scales and says none of them.
    std::optional<std::pair<std::optional<double>, std::string>> ocr;
    if (!decided && request.enable_ocr) {
        if (job) job->progress(0.12, "OCRでスケールを検出中... (時間がかかります)");
        // A cancelled decision returns unfinished, with the factor at 1.0 and the later checks not
        // run; callers must look at `cancelled` first.
        if (job && job->is_cancelled()) {
            d.cancelled = true;
            return d;
        }
        ocr = guarded(d, "OCR検出", [&] { return sources.ocr(page, job); });
        // Asked again because a cancel during OCR reads as nothing found, which would otherwise
        // fall through to the grid.
        if (job && job->is_cancelled()) {
            d.cancelled = true;
            return d;
        }
        if (ocr && ocr->first) {
            d.scale_factor = *ocr->first;
            d.scale_source = "OCR検出 1/" + whole(*ocr->first);
            d.scale_confidence = "low";
            decided = true;
        }
    }
    if (!decided) {
        if (auto g = guarded(d, "グリッドピッチ検出", [&] { return sources.grid_pitch(page); }); g && *g) {
            d.scale_factor = **g;
            d.scale_source = "グリッドピッチ検出 1/" + whole(**g);
            d.scale_confidence = "low";
            decided = true;
        }
    }
    if (!decided && request.enable_ocr) {
        d.scale_confidence = "none";
        // An engine name without a scale means that OCR ran and read nothing usable.
        if (ocr && !ocr->second.empty()) {
            d.warnings.push_back(
                "スケール自動決定失敗 (OCR含む全方式)。1:1 として処理します。精度が必要な場合は手動指定してください。");
            d.scale_source = "自動決定失敗 (OCR試行済:" + ocr->second + ") (1:1)";
        } else {
            d.warnings.push_back(
                "スケール自動決定失敗。OCRエンジンが利用できないため OCR は実行していません。1:1 として処理します。");
            d.scale_source = "自動決定失敗 (OCRエンジン未導入) (1:1)";
        }
        decided = true;
    }
    if (!decided) {
        // This and the two failure warnings above share the phrase "スケール自動決定失敗", by which a later
        // rescue finds and removes them. Change the wording in all these places together.
        d.warnings.push_back("スケール自動決定失敗 (寸法/タイトル/グリッド)。1:1 として処理します。OCR を ON "
                             "にすると同梱の OCR で縮尺表記の読み取りも試します。");
        d.scale_source = "自動決定失敗 (1:1)";
        d.scale_confidence = "none";
    }
    // the written scales are listed whichever source won
    if (d.written_scales.empty())
        if (auto t = title_block(false)) d.written_scales = t->found;
    // a page whose fonts carry no character codes keeps its scale out of reach of the text
    if (const TextLegibility text = text_legibility(page.text()); text.unreadable_page())
        d.unreadable_chars = text.unreadable;
    // Skipped when labels calibrated the page or the scale is already medium or better, since the
    // unreadable text then cost nothing that matters.
    if (d.unreadable_chars > 0 && !d.dim_calib && d.scale_confidence != "medium" && d.scale_confidence != "high")
        d.warnings.push_back("ページの文字 " + std::to_string(d.unreadable_chars) +
                             " 個は文字コードの無いフォントで書かれていて読めません。縮尺表記は文字からは読めないため、" +
                             (request.enable_ocr ? std::string("ページの画像を OCR で読みました。")
                                                 : std::string("OCR を ON にするとページの画像から読み取ります。")));
    if (d.scale_confidence == "none") d.scale_factor = 1.0;

    // The final check against the page's own labels.
    const int min_fine = d.scale_confidence == "none" ? 3 : 5;
    // Kept apart because a rescue overwrites the factor, while the explanation and
    // `dim_residual_rescued_from` still need the old one. With `min_fine`, the check is given 3
    // when nothing was decided and 5 when a scale is already in place.
    const double before = d.scale_factor;
    auto check = guarded(d, "寸法残差の最終検算", [&] { return sources.residual_check(page, before, min_fine); });
    bool confirmed = false;
    // An "insufficient" verdict, a rescue without a new scale and a failed or empty check all
    // leave scale and confidence as they are.
    if (check && *check) {
        const DimResidualCheck& r = **check;
        d.dim_residual_check = r;
        if (r.verdict == "ok") confirmed = true;
        if (r.verdict == "rescue" && r.scale_new) {
            confirmed = true;
            // If 100 was decided and the labels give 141.42, the factor becomes 141.42 and 100 is
            // recorded here.
            d.dim_residual_rescued_from = before;
            d.scale_factor = *r.scale_new;
            const std::string n_fine = std::to_string(r.n_fine.value_or(0));
            const std::string med_new = fixed(r.residual_med_new_pct.value_or(0), 2);
            if (d.scale_confidence == "none") {
                d.scale_source = "寸法優先 (最終検算) 1:" + fixed(d.scale_factor, 2) + " (" + n_fine + "組一致・残差中央 " +
                                 med_new + "%)";
                // The scale has now been determined after all, so the warnings that it could not
                // be, and that 1:1 is used, would be false.
                std::erase_if(d.warnings, [](const std::string& w) {
                    return w.find("スケール自動決定失敗") != std::string::npos;
                });
            } else {
                // Appended rather than replaced, so the text still tells which source gave the
                // first scale.
                d.scale_source += " → 最終検算で寸法優先 1:" + fixed(d.scale_factor, 2) + " を採用 (1:" + fixed(before, 2) +
                                  " は残差中央 " + fixed(r.residual_med_pct.value_or(0), 2) + "% → " + med_new + "%・" +
                                  n_fine + "組一致)";
            }
            // Agreement with the labels lifts a weak grade to medium; medium and high stay as they
            // were.
            if (d.scale_confidence == "low" || d.scale_confidence == "none") d.scale_confidence = "medium";
        } else if (r.verdict == "fail" && d.scale_confidence != "none") {
            d.scale_confidence = step_down(d.scale_confidence);
            d.warnings.push_back("縮尺の最終検算: 寸法文字と線長の残差中央値 " + fixed(r.residual_med_pct.value_or(0), 2) +
                                 "% (最大 " + fixed(r.residual_max_pct.value_or(0), 2) +
                                 "%) — 寸法優先の救済も成立せず (別縮尺の混在か記載の食い違い)。縮尺は要確認");
        }
    }
    // Neighbouring A sizes differ by √2 in side length (594 / 420 ≈ 1.414), so 1/100 drawn on A2
    // and printed on A3 is really about 1:141.4. An "ok" or "rescue" from the labels has settled
    // the question and silences this.
    if (a3_written && !confirmed)
        d.warnings.push_back("A3 の用紙に 1/" + whole(*a3_written) + " の表記: A2 の原図を A3 に縮小した図面なら縮尺は 1:" +
                             format_general(*a3_written * std::sqrt(2.0)) + " です。縮尺は要確認");
    return d;
}

std::vector<std::string> written_scale_notes(const ScaleDecision& d) {
    std::vector<std::string> out;
    // Points at the first entry matching the denominator and standing taken. Comparing addresses
    // below marks one line at most as taken; it stays null when no written scale was used.
    const FoundScale* taken = nullptr;
    for (const FoundScale& f : d.written_scales)
        if (d.written_taken && f.denominator == *d.written_taken && d.written_mark == f.mark && !taken) taken = &f;
    for (const FoundScale& f : d.written_scales) {
        std::string line = "1:" + std::to_string(f.denominator) + (f.count > 1 ? " ×" + std::to_string(f.count) : "") +
                           " 「" + cut_chars(f.text, 40) + "」 (" + scale_mark_text(f.mark) + ") — ";
        if (&f == taken) {
            line += "採用";
            if (d.dim_residual_rescued_from) line += "後、寸法の検算で 1:" + fixed(d.scale_factor, 2) + " に修正";
        } else if (taken) {
            line += "不採用: " + scale_mark_text(taken->mark) + "を優先";
        } else if (d.dim_calib) {
            // Agreement means within 0.5% of the written value: for 1:100, a factor of 100.4
            // agrees and 101 does not.
            line += std::abs(d.scale_factor - f.denominator) <= 0.005 * f.denominator ? "寸法ラベルの校正と一致"
                                                                                       : "不採用: 寸法ラベルの校正を優先";
        } else {
            line += "不採用";
        }
        out.push_back(std::move(line));
    }
    return out;
}

std::string scale_record(const ScaleDecision& d) {
    // The record has five fields and four bars in every case: factor, confidence, median residual,
    // largest residual, scale before snapping. Missing values leave their field empty, as in
    // "|medium|||" after the factor, so a reader can split by position.
    std::string s = format_general(d.scale_factor) + "|" + d.scale_confidence + "|";
    if (d.dim_calib) {
        s += shortest(d.dim_calib->residual_med_pct) + "|" + shortest(d.dim_calib->residual_max_pct) + "|";
        if (d.dim_calib->snapped_from) s += shortest(*d.dim_calib->snapped_from);
    } else {
        s += "||";
    }
    return s;
}

std::string dim_check_record(const DimResidualCheck& c) {
    auto opt = [](const std::optional<double>& v) { return v ? shortest(*v) : std::string(); };
    // Five fields by position here too: a check that passed with 8 wide pairs and no new scale
    // gives "ok|0.05|0.12|8|".
    return c.verdict + "|" + opt(c.residual_med_pct) + "|" + opt(c.residual_max_pct) + "|" + std::to_string(c.n_wide) +
           "|" + opt(c.scale_new);
}

void put_header_record(dxf::Header& header, std::string_view tag, const std::string& name, const std::string& value) {
    try {
        // The lookup sits inside the `try` as well, so its failure is logged like a failed write.
        if (header.custom_get(name))
            header.custom_replace(name, value);
        else
            header.custom_append(name, value);
    } catch (const std::exception& e) {
        log_line(tag, "the header record " + name + " could not be written: " + e.what());
    }
}

void write_scale_records(dxf::Header& header, const ScaleDecision& d) {
    // Each record is written under its own guard, so one failure does not keep the next from being
    // tried.
    put_header_record(header, "pdf_scale", "PELMIO_SCALE", scale_record(d));
    // The limit counts characters, not bytes: Japanese text takes about three bytes each, and a
    // byte limit could split one.
    put_header_record(header, "pdf_scale", "PELMIO_SCALE_SOURCE", cut_chars(d.scale_source, 250));
    if (d.dim_residual_check)
        put_header_record(header, "pdf_scale", "PELMIO_DIM_CHECK", dim_check_record(*d.dim_residual_check));
}

} // namespace pelmio::pdf_scale
