/*
 * Reads double-line settings out of stored values, turns them back into stored values, and derives
 * the per-line specs and the summary text. read_settings asks its callback for one key at a time
 * and passes the answer through a small reader that puts a default in place of what it cannot use.
 * Lists are written as JSON text and parsed again by read_list, which also takes native lists.
 * setting_text works from the result of multiline_specs, so the summary shows the same padded
 * lists a shape is built with. Nothing is kept between calls.
 */
#include "modules/draw/double_line_settings/double_line_settings.h"

#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "modules/draw/expr_input/expr_input.h"

namespace pelmio::double_line {
namespace {

// A boolean is left out on purpose of the list: a stored true is no number here, so read_number
// gives nothing for it and read_count falls back to MIN_COUNT.
bool is_number_type(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return true;
    default: return false;
    }
}

/// A stored number, or a text that is one number and nothing else; may be
/// infinite or NaN, the caller checks.
std::optional<double> read_number(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (is_number_type(value)) return value.toDouble();
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) return std::nullopt;
    // This copy has to outlive the view taken from it below.
    const std::string text = value.toString().trimmed().toStdString();
    std::string_view digits = text;
    // std::from_chars accepts a leading minus but no plus, so "+5" reads as 5 only because the
    // plus is cut off first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double number = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The check of the end position refuses trailing text: "12mm" stops after 12 and gives no
    // number.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

/// The stored list: taken as it is when the store already gives a list, read
/// as JSON from a non-empty text; anything else is no list.
QVariantList read_list(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    if (value.typeId() == QMetaType::QVariantList) return value.toList();
    if (value.typeId() == QMetaType::QStringList) {
        QVariantList out;
        // The entries stay texts; read_number parses them later when the list holds spacings.
        for (const QString& s : value.toStringList()) out.push_back(s);
        return out;
    }
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) return {};
    const std::string text = value.toString().toStdString();
    if (QString::fromStdString(text).trimmed().isEmpty()) return {};
    // With the last argument false, malformed JSON comes back as a discarded value instead of an
    // exception.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return {};
    QVariantList out;
    // An entry that is neither text nor number becomes an invalid QVariant rather than being
    // dropped. That keeps its place in the list, so read_spacings sees the bad entry and gives up
    // the list, while read_linetypes steps over it.
    for (const nlohmann::json& item : parsed) {
        if (item.is_string()) out.push_back(QString::fromStdString(item.get<std::string>()));
        else if (item.is_number()) out.push_back(item.get<double>());
        else out.push_back(QVariant());
    }
    return out;
}

std::vector<std::string> read_linetypes(const QVariant& value) {
    std::vector<std::string> out;
    for (const QVariant& item : read_list(value)) {
        if (item.typeId() != QMetaType::QString) continue;
        const QString name = item.toString().trimmed();
        if (name.isEmpty()) continue;
        out.push_back(name.toStdString());
        // Counted after skipping, so blank entries do not use up the limit.
        if (out.size() == MAX_LINETYPES) break;
    }
    return out;
}

std::vector<double> read_spacings(const QVariant& value) {
    QVariantList items = read_list(value);
    // Cut before the entries are checked, so a bad entry beyond the limit cannot spoil the ones in
    // use.
    if (items.size() > static_cast<qsizetype>(MAX_SPACINGS)) items.resize(static_cast<qsizetype>(MAX_SPACINGS));
    std::vector<double> out;
    for (const QVariant& item : items) {
        const std::optional<double> number = read_number(item);
        // One unusable entry makes the whole list unusable: the gaps would shift.
        if (!number || !std::isfinite(*number) || *number <= 0.0) return {};
        out.push_back(*number);
    }
    return out;
}

// A text such as "3.0" gives 3, a fraction such as 2.5 gives MIN_COUNT, and a whole number above
// MAX_COUNT gives MAX_COUNT.
int read_count(const QVariant& value) {
    const std::optional<double> number = read_number(value);
    // Clamped as a double: converting a huge stored value to int first would be undefined.
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return MIN_COUNT;
    return static_cast<int>(std::clamp(*number, static_cast<double>(MIN_COUNT), static_cast<double>(MAX_COUNT)));
}

// Uniform is the default, and only the four off words switch it off. A stored boolean or integer
// also works, because its text is "false" or "0"; an empty text counts as uniform.
bool read_uniform(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return true;
    const QString text = value.toString().trimmed().toLower();
    return !(text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no") ||
             text == QLatin1String("off"));
}

// Cuts or extends the list to the given size: {1, 2} at size 4 becomes {1, 2, 2, 2}. An empty list
// has no last entry to repeat and stays empty, so multiline_specs puts one entry in before
// calling.
template <typename T>
std::vector<T> padded(std::vector<T> list, std::size_t size) {
    if (list.empty()) return list;
    if (list.size() > size) list.resize(size);
    else list.resize(size, list.back());
    return list;
}

bool is_bylayer(const std::string& name) { return QString::fromStdString(name).compare(BYLAYER, Qt::CaseInsensitive) == 0; }

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

} // namespace

// No key exists for caps, so that field keeps its struct default here. An absent or unusable width
// or linetype leaves the default as well.
DoubleLineSettings read_settings(const std::function<QVariant(const QString&)>& stored) {
    DoubleLineSettings s;
    if (const std::optional<double> width = read_number(stored(KEY_WIDTH)); width && std::isfinite(*width) && *width > 0.0)
        s.width = *width;
    const QVariant justify = stored(KEY_JUSTIFY);
    // Only a value stored with a number type takes the numeric overload; a text holding digits
    // goes to the text overload. The string view passed there points into a temporary that lives
    // to the end of that statement.
    if (const std::optional<double> number = is_number_type(justify) ? std::optional(justify.toDouble()) : std::nullopt)
        s.justify = normalize_justify(*number);
    else if (justify.isValid() && !justify.isNull())
        s.justify = normalize_justify(std::string_view(justify.toString().toStdString()));
    s.count = read_count(stored(KEY_COUNT));
    s.uniform = read_uniform(stored(KEY_UNIFORM));
    const QVariant linetype = stored(KEY_LINETYPE);
    if (linetype.isValid() && !linetype.isNull() && !linetype.toString().trimmed().isEmpty())
        s.linetype = linetype.toString().trimmed().toStdString();
    s.linetypes = read_linetypes(stored(KEY_LINETYPES));
    s.spacings = read_spacings(stored(KEY_SPACINGS));
    return s;
}

// An empty list is written as "[]", which read_list turns back into an empty list. The caps flag
// is not among the values.
std::vector<std::pair<QString, QVariant>> multiline_stored_values(const DoubleLineSettings& settings) {
    return {{KEY_COUNT, settings.count},
            {KEY_UNIFORM, settings.uniform},
            {KEY_LINETYPE, QString::fromStdString(settings.linetype)},
            {KEY_LINETYPES, QString::fromStdString(nlohmann::json(settings.linetypes).dump())},
            {KEY_SPACINGS, QString::fromStdString(nlohmann::json(settings.spacings).dump())}};
}

std::vector<std::pair<QString, QVariant>> width_stored_values(const DoubleLineSettings& settings) {
    return {{KEY_WIDTH, settings.width}, {KEY_JUSTIFY, QString::fromStdString(settings.justify)}};
}

// The clamp is repeated here because the settings may have been filled in without read_settings. A
// count of n lines yields n linetypes and n - 1 gaps.
LineSpecs multiline_specs(const DoubleLineSettings& settings) {
    const auto n = static_cast<std::size_t>(std::clamp(settings.count, MIN_COUNT, MAX_COUNT));
    const std::string uniform_type = settings.linetype.empty() ? BYLAYER : settings.linetype;
    // Spacings without a value mean that settings.width holds for every gap, which is how
    // setting_text reads them.
    if (settings.uniform) return {std::nullopt, std::vector<std::string>(n, uniform_type)};
    LineSpecs specs;
    // An empty list starts from the uniform value. With 4 lines, linetypes {A, B} become A, B, B,
    // B, and no spacings with a width of 10 become 10, 10, 10.
    specs.linetypes = padded(settings.linetypes.empty() ? std::vector<std::string>{uniform_type} : settings.linetypes, n);
    specs.spacings = padded(settings.spacings.empty() ? std::vector<double>{settings.width} : settings.spacings, n - 1);
    return specs;
}

std::string kind_name(int count) { return count == 2 ? "2線" : "マルチライン"; }

std::string setting_text(const DoubleLineSettings& settings, std::optional<bool> caps) {
    const LineSpecs specs = multiline_specs(settings);
    // Clamped as in multiline_specs, so the number shown agrees with the length of the lists.
    std::string text = std::to_string(std::clamp(settings.count, MIN_COUNT, MAX_COUNT)) + " 本・";
    if (!specs.spacings) {
        text += "間隔 " + expr_input::format_number(settings.width, 2) + " mm";
    } else {
        std::vector<std::string> gaps;
        for (const double s : *specs.spacings) gaps.push_back(expr_input::format_number(s, 2));
        text += "間隔 " + joined(gaps, "/") + " mm (線ごと)";
    }
    text += "・" + justify_label(normalize_justify(std::string_view(settings.justify)));
    // Linetypes are mentioned only when at least one differs from BYLAYER in any letter case. One
    // shared name is shown once; otherwise the whole list appears, as in "BYLAYER/DASHED".
    if (std::any_of(specs.linetypes.begin(), specs.linetypes.end(), [](const std::string& t) { return !is_bylayer(t); })) {
        const bool same = std::all_of(specs.linetypes.begin(), specs.linetypes.end(),
                                      [&](const std::string& t) { return t == specs.linetypes.front(); });
        text += "・線種 " + (same ? specs.linetypes.front() : joined(specs.linetypes, "/"));
    }
    // A caps argument that holds a value wins even when it is false.
    if (caps.value_or(settings.caps)) text += "・端を閉じる";
    return text;
}

} // namespace pelmio::double_line
