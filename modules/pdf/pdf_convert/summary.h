#pragma once
// What the user is told after a vector conversion: the lines of the summary
// box, the status-bar line once the drawing is open, and the drawing scale a
// converted drawing is opened at.
#include <optional>
#include <string>
#include <vector>

#include "modules/pdf/pdf_layers/pdf_layers.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"

namespace pelmio::pdf_convert {

/// The shape self-check's result in the statistics (an empty map when absent).
nlohmann::json shape_result(const pdf_vectorizer::ConversionResult& result);
/// Its grade, none when the check did not run.
std::optional<std::string> shape_grade(const pdf_vectorizer::ConversionResult& result);

/// The summary box's lines: file, confidences, scale, size, counts, what the
/// take-over options did, time, warnings and the closing question.
/// `regions_chosen`: closed regions were asked for.
std::vector<std::string> summary_lines(const pdf_vectorizer::ConversionResult& result, const std::string& file_name,
                                       bool regions_chosen, const pdf_layers::InheritFlags& flags);

/// "✅ 変換完了: 線 {n} 本・文字 {n} 個" and what the take-over options did.
std::string opened_status(const pdf_vectorizer::ConversionResult& result, const pdf_layers::InheritFlags& flags);

/// The drawing scale a converted drawing opens at ("1:100", "1:141.421"):
/// only above 1:1.001 and with a high or medium confidence.
std::optional<std::string> converted_drawing_scale(const pdf_vectorizer::ConversionResult& result);

} // namespace pelmio::pdf_convert
