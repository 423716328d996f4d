#pragma once
// The drawing scale a scanned page states in its title block ("S=1/100",
// "SCALE 1:100", a bare "1/100"), read by OCR from the page's top and bottom
// bands and parsed into a denominator. Nothing here raises.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace pelmio::raster_vectorizer {

/// The standard scale denominators, in this order.
inline const std::vector<int> STANDARD_SCALE_DENOMS = {50, 100, 150, 200, 250, 300, 400, 500, 600, 1000};

/// Reads a picture to text; nothing counts as no text.
using OcrFunction = std::function<std::optional<std::string>(const cv::Mat&)>;
/// Reads a whole grey page to its separate texts.
using PageReader = std::function<std::vector<std::string>(const cv::Mat&)>;

/// Loose parse of a whole band's text: an explicit notation ("S=1/400",
/// "s-1400", "1:30") of a standard denominator, else a bare number standing
/// alone as a word that is a standard denominator or "1" and one ("1400",
/// the slash lost); the notation's own value when nothing is standard.
/// Sizes and dimensions never read as a scale: "H2200", "CH=2400",
/// "12000", "5,915" give nothing.
std::optional<double> parse_scale_text(const std::string& text);
/// Strict parse for small crops and single texts: an explicit notation, or
/// a standard number only after the word SCALE (possibly cut to "SCA" or
/// "CALE"); bare numbers never count.
std::optional<double> parse_scale_text_strict(const std::string& text);
/// Whether the text holds an explicit S or colon notation.
bool has_scale_notation(const std::string& text);
/// Majority vote over OCR texts, each parsed strictly or read as a bare
/// "(1/N)" of a standard N; none without votes or when the first two tie.
std::optional<double> scale_from_text_items(const std::vector<std::string>& texts);
/// The second stage over overlapping tiles of a grey band: each tile
/// enlarged, binarised, its table rulings removed, read and parsed strictly;
/// the most frequent denominator (ties to the first found) with the text it
/// was first found in, or (none, "").
std::pair<std::optional<double>, std::string> ocr_scale_tiled(const cv::Mat& gray_band, const OcrFunction& ocr);

/// The scale of a grey page from its top and bottom bands (`band_frac` of
/// its height each), read by `ocr` under the engine key `engine` (see
/// ocr_jp::select_backend), with the raw text that tells what was read.
/// Both bands are read before either is believed: an explicit notation in
/// either wins, and bare numbers count only when neither has one, so a
/// product size "H2200" in the top band does not beat "S:1/100" below it.
/// When neither band gives a scale, the texts `page` reads off the whole
/// page vote, and with Tesseract the bands' tiles are read last.
std::pair<std::optional<double>, std::string> scale_from_title_bands(const cv::Mat& page_gray, double band_frac,
                                                                     const std::string& engine,
                                                                     const OcrFunction& ocr, const PageReader& page);

/// How the title band is read under the engine key `engine`: with
/// Tesseract one uniform block of English, only the characters a scale is
/// written with; with any other engine its plain read.
OcrFunction title_band_ocr(const std::string& engine, double dpi);
/// The texts of a whole page by the page read of ocr_jp.
std::vector<std::string> page_texts(const cv::Mat& gray);

/// The scale stated in the title band of page `page_index` of a PDF,
/// rendered at `dpi`, and the raw text read ("OCR未実行: …" when no OCR ran).
std::pair<std::optional<double>, std::string> detect_scale_ocr(const std::string& pdf_path, int page_index,
                                                               double band_frac = 0.14, double dpi = 300);
/// The same on a page already rendered grey at `dpi`, so that a conversion
/// that holds the page does not render it a second time.
std::pair<std::optional<double>, std::string> detect_scale_ocr(const cv::Mat& page_gray, double band_frac = 0.14,
                                                               double dpi = 300);

} // namespace pelmio::raster_vectorizer
