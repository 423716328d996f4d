#include "modules/pdf/raster_vectorizer/title_scale.h"

#include <algorithm>
#include <map>

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/ocr_jp/unicode_pattern.h"
#include "modules/pdf/raster_vectorizer/page_gray.h"

namespace pelmio::raster_vectorizer {
namespace {

using ocr_jp::unicode_pattern;

/// "S=1/400", "s-1400" (the slash read as 1), "S:1//400". The denominator
/// ends the number: in "s12200300730", a product size "H2200W630D730" read
/// through the scale alphabet, no 2200 may be cut out of the run. An S at
/// the end of a word ("As12200", a size "H2200" read so) needs its "=", ":"
/// or "-" to be a notation.
const QRegularExpression& s_notation() {
    static const QRegularExpression re = unicode_pattern(
        R"((?:(?<!\p{L})[Ss]\s*[-=:]?|[Ss]\s*[-=:])\s*1\s*(?:/{1,2}|1)?\s*(\d{2,4})(?!\d))");
    return re;
}

/// "1:100", the 1 and the denominator not parts of longer numbers.
const QRegularExpression& colon_notation() {
    static const QRegularExpression re = unicode_pattern(R"((?<!\d)1\s*:\s*(\d{2,4})(?!\d))");
    return re;
}

/// The value of a run of decimal digits of any script.
int digits_value(const QString& digits) {
    int value = 0;
    for (const uint c : digits.toUcs4()) value = value * 10 + QChar::digitValue(static_cast<char32_t>(c));
    return value;
}

bool is_standard(int value) {
    return std::find(STANDARD_SCALE_DENOMS.begin(), STANDARD_SCALE_DENOMS.end(), value) != STANDARD_SCALE_DENOMS.end();
}

/// The digits of the explicit notation: the S notation's first match, else
/// the colon notation's.
std::optional<QString> notation_digits(const QString& text) {
    if (const QRegularExpressionMatch m = s_notation().match(text); m.hasMatch()) return m.captured(1);
    if (const QRegularExpressionMatch m = colon_notation().match(text); m.hasMatch()) return m.captured(1);
    return std::nullopt;
}

/// A standard value, or the standard value of the last three of four digits
/// (the 1 of "1/400" read together with the denominator).
std::optional<int> standard_reading(const QString& digits) {
    const int value = digits_value(digits);
    if (is_standard(value)) return value;
    if (digits.size() == 4 && is_standard(digits_value(digits.right(3)))) return digits_value(digits.right(3));
    return std::nullopt;
}

/// A bare number's reading: a standard value, or "1" and a standard value
/// (the slash of "1/400" lost). "2200" is not 1:200.
std::optional<int> bare_reading(const QString& digits) {
    const int value = digits_value(digits);
    if (is_standard(value)) return value;
    if (digits.size() == 4 && QChar::digitValue(digits.toUcs4().front()) == 1 && is_standard(digits_value(digits.right(3))))
        return digits_value(digits.right(3));
    return std::nullopt;
}

bool word_char(QChar c) { return c.isLetterOrNumber(); }

/// Whether the letters just before `end` (exclusive) are the word SCALE,
/// possibly cut to "SCA" or "CALE".
bool scale_word_before(const QString& t, qsizetype end) {
    qsizetype from = end;
    while (from > 0 && t[from - 1].isLetter()) --from;
    const QString word = t.mid(from, end - from).toUpper();
    return word.contains(QStringLiteral("SCA")) || word.contains(QStringLiteral("CALE"));
}

/// Whether the digit run t[start, start + length) stands alone as a word:
/// not glued to letters or digits ("H2200", "FL2200", "W630"), not tied to a
/// label by "=", ":", "+" or "-" ("CH=2400", "GL+200"), not a part of a
/// number written with points or commas ("5,915", "3.185"), not a factor of
/// a product ("910×1820"). A label's value is a size, never a scale; the
/// word SCALE alone may lead a bare number.
bool stands_alone(const QString& t, qsizetype start, qsizetype length) {
    static const QString ties = QStringLiteral("=:+-");
    static const QString products = QStringLiteral("×xX*");
    static const QString points = QStringLiteral(".,");
    const auto blank_before = [&](qsizetype i) {
        while (i >= 0 && t[i].isSpace()) --i;
        return i;
    };
    qsizetype i = start - 1;
    if (i >= 0) {
        if (word_char(t[i])) return false;
        if (points.contains(t[i]) && i > 0 && t[i - 1].isDigit()) return false;
        i = blank_before(i);
        if (i >= 0 && (ties.contains(t[i]) || products.contains(t[i]))) {
            const qsizetype j = blank_before(i - 1);
            if (j >= 0 && word_char(t[j]) && !scale_word_before(t, j + 1)) return false;
        }
    }
    qsizetype k = start + length;
    if (k < t.size()) {
        if (word_char(t[k])) return false;
        if (points.contains(t[k]) && k + 1 < t.size() && t[k + 1].isDigit()) return false;
        while (k < t.size() && t[k].isSpace()) ++k;
        if (k < t.size() && (products.contains(t[k]) || t[k] == QLatin1Char('+'))) return false;
    }
    return true;
}

QString trimmed_text(const std::string& text) { return QString::fromStdString(text).trimmed(); }

/// The first `count` characters of a text.
std::string first_chars(const QString& text, qsizetype count) {
    const QList<uint> ucs4 = text.toUcs4();
    const qsizetype n = std::min<qsizetype>(count, ucs4.size());
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.data()), n).toStdString();
}

/// Black ink on white by Otsu's threshold.
cv::Mat otsu(const cv::Mat& gray) {
    cv::Mat out;
    cv::threshold(gray, out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    return out;
}

} // namespace

bool has_scale_notation(const std::string& text) {
    return notation_digits(QString::fromStdString(text)).has_value();
}

std::optional<double> parse_scale_text(const std::string& text) {
    const QString t = QString::fromStdString(text);
    const std::optional<QString> notation = notation_digits(t);
    if (notation)
        if (const std::optional<int> v = standard_reading(*notation)) return *v;
    // Bare numbers count only as words of their own: the digits of a longer
    // run, a size behind a letter ("H2200") or a dimension ("12000",
    // "1,100") are no scale, however their tail reads.
    static const QRegularExpression runs = unicode_pattern(R"(\d+)");
    for (QRegularExpressionMatchIterator it = runs.globalMatch(t); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(0) < 2 || m.capturedLength(0) > 4) continue;
        if (!stands_alone(t, m.capturedStart(0), m.capturedLength(0))) continue;
        if (const std::optional<int> v = bare_reading(m.captured(0))) return *v;
    }
    if (notation) return digits_value(*notation);
    return std::nullopt;
}

std::optional<double> parse_scale_text_strict(const std::string& text) {
    const QString t = QString::fromStdString(text);
    if (const std::optional<QString> notation = notation_digits(t)) {
        if (const std::optional<int> v = standard_reading(*notation)) return *v;
        // non-standard scales such as 1:30 stand as written
        if (digits_value(*notation) >= 10) return digits_value(*notation);
    }
    const QString upper = t.toUpper();
    if (!upper.contains(QStringLiteral("SCA")) && !upper.contains(QStringLiteral("CALE"))) return std::nullopt;
    static const QRegularExpression alone = unicode_pattern(R"((?<!\d)\d{2,4}(?!\d))");
    for (QRegularExpressionMatchIterator it = alone.globalMatch(t); it.hasNext();) {
        const int value = digits_value(it.next().captured(0));
        if (is_standard(value)) return value;
    }
    return std::nullopt;
}

std::optional<double> scale_from_text_items(const std::vector<std::string>& texts) {
    static const QRegularExpression bare = unicode_pattern(R"(^[(（]?\s*1\s*/\s*(\d{2,4})\s*[)）]?$)");
    std::map<int, int> votes;
    for (const std::string& raw : texts) {
        const QString t = trimmed_text(raw);
        if (t.isEmpty()) continue;
        std::optional<double> value = parse_scale_text_strict(t.toStdString());
        if (!value)
            if (const QRegularExpressionMatch m = bare.match(t); m.hasMatch() && is_standard(digits_value(m.captured(1))))
                value = digits_value(m.captured(1));
        if (value && *value >= 10) ++votes[static_cast<int>(*value)];
    }
    if (votes.empty()) return std::nullopt;
    std::vector<std::pair<int, int>> ranked(votes.begin(), votes.end());  // (value, count), values ascending
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (ranked.size() > 1 && ranked[0].second == ranked[1].second) return std::nullopt;
    return ranked[0].first;
}

std::pair<std::optional<double>, std::string> ocr_scale_tiled(const cv::Mat& gray_band, const OcrFunction& ocr) {
    const int h = gray_band.rows, w = gray_band.cols;
    const int strip = std::max(60, h / 3);
    const int v_step = std::max(30, strip / 2);
    const int tile_width = std::max(300, 4 * strip);
    const int h_step = std::max(150, tile_width / 2);
    struct Find {
        int denom;
        std::string text;
    };
    std::vector<Find> finds;
    for (int y0 = 0; y0 < std::max(1, h - strip / 2); y0 += v_step) {
        const int y1 = std::min(h, y0 + strip);
        if (y1 - y0 < 30) continue;
        for (int x0 = 0; x0 < std::max(1, w - tile_width / 2); x0 += h_step) {
            const int x1 = std::min(w, x0 + tile_width);
            if (x1 - x0 < 100) continue;
            cv::Mat big;
            cv::resize(gray_band(cv::Range(y0, y1), cv::Range(x0, x1)), big, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
            const cv::Mat ink = otsu(big) == 0;
            // table rulings: long horizontal and vertical runs of ink
            cv::Mat across, down;
            cv::morphologyEx(ink, across, cv::MORPH_OPEN,
                             cv::getStructuringElement(cv::MORPH_RECT, cv::Size(std::max(20, static_cast<int>(0.6 * big.cols)), 1)));
            cv::morphologyEx(ink, down, cv::MORPH_OPEN,
                             cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, std::max(20, static_cast<int>(0.6 * big.rows)))));
            cv::Mat letters(big.size(), CV_8UC1, cv::Scalar(255));
            letters.setTo(0, ink & ~(across | down));
            const std::optional<std::string> text = ocr(letters);
            if (!text) continue;
            if (const std::optional<double> denom = parse_scale_text_strict(*text)) {
                QString flat = QString::fromStdString(*text);
                flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
                finds.push_back({static_cast<int>(*denom), first_chars(flat.trimmed(), 60)});
            }
        }
    }
    if (finds.empty()) return {std::nullopt, {}};
    std::map<int, int> counts;
    for (const Find& f : finds) ++counts[f.denom];
    const Find* best = &finds.front();
    for (const Find& f : finds)
        if (counts[f.denom] > counts[best->denom]) best = &f;
    return {best->denom, best->text};
}

std::pair<std::optional<double>, std::string> scale_from_title_bands(const cv::Mat& page_gray, double band_frac,
                                                                     const std::string& engine,
                                                                     const OcrFunction& ocr, const PageReader& page) {
    if (page_gray.empty()) return {std::nullopt, {}};
    const int h = page_gray.rows;
    const int b = std::clamp(static_cast<int>(h * band_frac), 1, std::max(1, h));
    struct Band {
        const char* name;
        cv::Mat gray;
        std::string text;
        std::string raw;
    };
    Band bands[] = {{"top", page_gray(cv::Range(0, b), cv::Range::all()), {}, {}},
                    {"bottom", page_gray(cv::Range(h - b, h), cv::Range::all()), {}, {}}};
    for (Band& band : bands) {
        band.text = ocr(otsu(band.gray)).value_or("");
        band.raw = std::string(band.name) + ": " + first_chars(trimmed_text(band.text), 70);
    }
    // Both bands are read before either is believed: a written notation in
    // either wins over a bare number anywhere, such as a product size
    // "H2200" in the top band that the loose parse takes for 1:200.
    for (const Band& band : bands)
        if (has_scale_notation(band.text))
            if (const std::optional<double> n = parse_scale_text(band.text)) return {n, band.raw};
    for (const Band& band : bands)
        if (const std::optional<double> n = parse_scale_text(band.text)) return {n, band.raw};
    const std::string& last_raw = bands[1].raw;
    // The whole page's texts vote: the engine in the process reads pages as
    // well as strips, Tesseract included, and a scale written apart from
    // the title band's other lettering ("縮尺 1/100") is read there.
    if (const std::optional<double> n = scale_from_text_items(page(page_gray)))
        return {n, "全面OCR: 1/" + std::to_string(static_cast<long long>(*n))};
    if (engine != ocr_jp::BACKEND_TESSERACT) return {std::nullopt, last_raw};
    for (const int i : {1, 0}) {
        const auto [n, raw] = ocr_scale_tiled(bands[i].gray, ocr);
        if (n) return {n, std::string(bands[i].name) + "(tile): " + raw};
    }
    return {std::nullopt, last_raw};
}

OcrFunction title_band_ocr(const std::string& engine, double dpi) {
    ocr_jp::ReadRequest request;
    request.dpi = static_cast<int>(dpi + 0.5);
    if (engine == ocr_jp::BACKEND_TESSERACT) {
        request.layout = ocr_jp::Layout::Block;
        request.languages = "eng";
        request.whitelist = "SsCcAaLlEe=/:0123456789.-";
    }
    return [request](const cv::Mat& image) { return ocr_jp::ocr_text_of(image, request); };
}

std::vector<std::string> page_texts(const cv::Mat& gray) {
    std::vector<std::string> texts;
    for (const ocr_jp::OcrTextBox& box : ocr_jp::read_page(gray)) texts.push_back(box.text);
    return texts;
}

constexpr const char* NO_ENGINE_RAW = "OCR未実行: OCRエンジンが利用できません";

std::pair<std::optional<double>, std::string> detect_scale_ocr(const std::string& pdf_path, int page_index,
                                                               double band_frac, double dpi) {
    try {
        if (ocr_jp::select_backend().empty()) return {std::nullopt, NO_ENGINE_RAW};
        return detect_scale_ocr(load_page_gray(pdf_path, page_index, dpi), band_frac, dpi);
    } catch (const std::exception& e) {
        return {std::nullopt, std::string("OCR未実行: ") + e.what()};
    }
}

std::pair<std::optional<double>, std::string> detect_scale_ocr(const cv::Mat& page_gray, double band_frac,
                                                               double dpi) {
    try {
        const std::string engine = ocr_jp::select_backend();
        if (engine.empty()) return {std::nullopt, NO_ENGINE_RAW};
        return scale_from_title_bands(page_gray, band_frac, engine, title_band_ocr(engine, dpi), page_texts);
    } catch (const std::exception& e) {
        return {std::nullopt, std::string("OCR未実行: ") + e.what()};
    }
}

} // namespace pelmio::raster_vectorizer
