// The correction layer for construction drawings: digits misread as letters
// are repaired where the text is a number, level labels whose plus sign was
// read as a 4 are mended, dimensions, levels, type codes and scales pass by
// their shape, Japanese is pulled to the construction words a drawing uses,
// and Japanese far from all of them is refused as a likely misreading.
#include <QRegularExpression>
#include <QList>
#include <QString>

#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/ocr_jp/unicode_pattern.h"

namespace pelmio::ocr_jp {
namespace {

bool whole_match(const QRegularExpression& re, const QString& text) { return re.match(text).hasMatch(); }

const QRegularExpression& level_prefix() {
    static const QRegularExpression re = unicode_pattern(R"(^[GFK]?L?\s*[+±\-]?\s*)");
    return re;
}

const std::vector<QRegularExpression>& accept_patterns() {
    static const std::vector<QRegularExpression> patterns = {
        unicode_pattern(R"(^[GFK]?L?\s*[+±\-]?\s*[\d,.\s]+$)"),  // a level or a plain number
        unicode_pattern(R"(^[\d,.\s]+$)"),                       // digits, commas, dots, blanks
        unicode_pattern(R"(^[A-Za-z][A-Za-z0-9\-/=:.]{1,15}$)"), // a type code
        unicode_pattern(R"(^1\s*[:/]\s*\d+$)"),                  // a scale 1:N or 1/N
    };
    return patterns;
}

/// The plus of "GL+4,030" read as a 4.
const QRegularExpression& plus_read_as_four() {
    static const QRegularExpression re = unicode_pattern(R"(^G[\s.,]*L?[\s.,]+4(\d[,.]\d{3})$)");
    return re;
}

/// "G..±400": the L lost among dots.
const QRegularExpression& level_with_plus_minus() {
    static const QRegularExpression re = unicode_pattern(R"(^G[\s.,]*L?[\s.,]*(±\s*\d{3,})$)");
    return re;
}

const std::vector<std::pair<std::string, std::string>>& fixed_corrections() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"底造塔", "広告塔"},
        {"防火壩", "防火壁"},
        {"広吿塔", "広告塔"},
    };
    return table;
}

char32_t digit_for(char32_t c) {
    switch (c) {
    case U'O': case U'o': case U'C': case U'c': case U'D': return U'0';
    case U'l': case U'I': case U'i': return U'1';
    case U'S': case U's': return U'5';
    case U'B': return U'8';
    case U'Z': return U'2';
    default: return c;
    }
}

std::u32string code_points(const std::string& utf8) {
    const QList<uint> ucs4 = QString::fromStdString(utf8).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

bool has_japanese(const QString& text) {
    for (const uint c : text.toUcs4())
        if (c >= 0x3040 && c <= 0x9FFF) return true;
    return false;
}

/// Characters the longest common runs of a[alo, ahi) and b[blo, bhi) share,
/// found as Ratcliff and Obershelp do: the longest run (the earliest on
/// ties), then the same on either side of it.
std::size_t matching_characters(const std::u32string& a, std::size_t alo, std::size_t ahi, const std::u32string& b,
                                std::size_t blo, std::size_t bhi) {
    if (alo >= ahi || blo >= bhi) return 0;
    std::size_t best_i = alo, best_j = blo, best = 0;
    std::vector<std::size_t> previous(bhi - blo + 1, 0), current(bhi - blo + 1, 0);
    for (std::size_t i = alo; i < ahi; ++i) {
        for (std::size_t j = blo; j < bhi; ++j) {
            const std::size_t k = a[i] == b[j] ? previous[j - blo] + 1 : 0;
            current[j - blo + 1] = k;
            if (k > best) {
                best = k;
                best_i = i + 1 - k;
                best_j = j + 1 - k;
            }
        }
        std::swap(previous, current);
    }
    if (best == 0) return 0;
    return best + matching_characters(a, alo, best_i, b, blo, best_j) +
           matching_characters(a, best_i + best, ahi, b, best_j + best, bhi);
}

} // namespace

const std::vector<std::string>& construction_vocab() {
    static const std::vector<std::string> words = {
        "広告塔", "防火壁", "防火戸", "防火壩", "計量機", "保護管", "検知管", "吸気口", "排気口", "換気口",
        "給気口", "点検口", "出入口", "非常口", "立面図", "平面図", "断面図", "詳細図", "配置図", "北面",
        "南面", "東面", "西面", "縮尺", "図面番号", "図面名", "工事名", "会社名", "事務所名", "設計",
        "担当", "検図", "製図", "年月日", "鉄骨造", "鉄筋コンクリート造", "タイル", "モルタル", "サッシ",
        "シャッター", "パラペット", "バルコニー", "庇", "屋上", "塔屋", "基礎", "地盤",
    };
    return words;
}

double similarity_ratio(const std::u32string& a, const std::u32string& b) {
    if (a.empty() && b.empty()) return 1.0;
    const std::size_t m = matching_characters(a, 0, a.size(), b, 0, b.size());
    return 2.0 * static_cast<double>(m) / static_cast<double>(a.size() + b.size());
}

std::string normalize_numeric(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed();
    const qsizetype prefix_length = level_prefix().match(t).capturedLength();
    const QString core = t.mid(prefix_length);
    int digits = 0, letters = 0;
    const QList<uint> ucs4 = core.toUcs4();
    for (const uint c : ucs4) {
        if (QChar::isDigit(static_cast<char32_t>(c))) ++digits;
        else if (QChar::isLetter(static_cast<char32_t>(c))) ++letters;
    }
    if (digits < 2 || digits <= letters) return t.toStdString();
    std::u32string mapped;
    for (const uint c : ucs4) mapped.push_back(digit_for(static_cast<char32_t>(c)));
    return (t.left(prefix_length) + QString::fromUcs4(mapped.data(), static_cast<qsizetype>(mapped.size())))
        .toStdString();
}

std::pair<std::string, std::string> correct_text(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed();
    const std::string ts = t.toStdString();
    if (t.isEmpty()) return {ts, "reject"};
    if (const QRegularExpressionMatch m = plus_read_as_four().match(t); m.hasMatch())
        return {"GL+" + m.captured(1).toStdString(), "fixed"};
    if (const QRegularExpressionMatch m = level_with_plus_minus().match(t); m.hasMatch()) {
        QString value = m.captured(1);
        value.remove(QRegularExpression(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption));
        return {"GL" + value.toStdString(), "fixed"};
    }
    const std::string tn = normalize_numeric(ts);
    const QString tnq = QString::fromStdString(tn);
    for (const QRegularExpression& pattern : accept_patterns()) {
        if (whole_match(pattern, tnq)) return {tn, "pattern"};
        if (whole_match(pattern, t)) return {ts, "pattern"};
    }
    for (const auto& [read, becomes] : fixed_corrections())
        if (ts == read) return {becomes, "fixed"};
    const std::vector<std::string>& vocab = construction_vocab();
    if (std::find(vocab.begin(), vocab.end(), ts) != vocab.end()) return {ts, "vocab_exact"};
    if (!has_japanese(t)) return {ts, "pattern"};
    const std::u32string points = code_points(ts);
    const std::string* best = nullptr;
    double best_ratio = -1.0;
    for (const std::string& word : vocab) {
        const double ratio = similarity_ratio(points, code_points(word));
        // equal ratios go to the word that sorts last by code point
        if (ratio > best_ratio || (ratio == best_ratio && word > *best)) {
            best_ratio = ratio;
            best = &word;
        }
    }
    if (best && best_ratio >= 0.6) return {*best, "vocab"};
    return {ts, "reject"};
}

} // namespace pelmio::ocr_jp
