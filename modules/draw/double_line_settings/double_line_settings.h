#pragma once
// The settings of the double-line tool as the settings store keeps them: one
// pure reading of the seven stored values (whatever a user or an older
// version left there reads as something usable), the values written back,
// the per-line specs a shape is built with and the summary shown to the user.
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/draw/double_line/double_line.h"

namespace pelmio::double_line {

inline const QString KEY_WIDTH = QStringLiteral("draw/double_line_width");
inline const QString KEY_JUSTIFY = QStringLiteral("draw/double_line_justify");
inline const QString KEY_COUNT = QStringLiteral("draw/multiline_count");
inline const QString KEY_UNIFORM = QStringLiteral("draw/multiline_uniform");
inline const QString KEY_LINETYPE = QStringLiteral("draw/multiline_linetype");
inline const QString KEY_LINETYPES = QStringLiteral("draw/multiline_linetypes");
inline const QString KEY_SPACINGS = QStringLiteral("draw/multiline_spacings");

inline constexpr const char* BYLAYER = "BYLAYER";
/// Per-line lists keep at most this many entries.
inline constexpr std::size_t MAX_LINETYPES = 16;
inline constexpr std::size_t MAX_SPACINGS = 15;

struct DoubleLineSettings {
    /// The spacing of neighbouring lines (the width of a double line), mm.
    double width = DEFAULT_WIDTH;
    std::string justify = JUSTIFY_CENTER;
    /// End caps on open shapes; never stored.
    bool caps = false;
    int count = 2;
    bool uniform = true;
    /// The linetype of every line while uniform.
    std::string linetype = BYLAYER;
    /// Per-line linetypes, leftmost first, and spacings (line 1 to 2, 2 to 3, …).
    std::vector<std::string> linetypes;
    std::vector<double> spacings;
};

/// The settings from the stored values; `stored` answers a key's value, an
/// invalid QVariant for a key the store does not hold.
DoubleLineSettings read_settings(const std::function<QVariant(const QString&)>& stored);

/// The values of the five multiline keys (count, uniform, linetype and the
/// two lists as JSON text, non-ASCII kept as it is).
std::vector<std::pair<QString, QVariant>> multiline_stored_values(const DoubleLineSettings& settings);
/// The values of the spacing and justification keys.
std::vector<std::pair<QString, QVariant>> width_stored_values(const DoubleLineSettings& settings);

/// What a shape is built with: the per-line spacings (none while uniform) and
/// one linetype per line, both padded with their last entry to the count.
struct LineSpecs {
    std::optional<std::vector<double>> spacings;
    std::vector<std::string> linetypes;
};
LineSpecs multiline_specs(const DoubleLineSettings& settings);

/// "2線" for two lines, "マルチライン" for more.
std::string kind_name(int count);

/// "{count} 本・間隔 {gap} mm・{justification}[・線種 …][・端を閉じる]"; `caps`
/// overrides the setting's flag.
std::string setting_text(const DoubleLineSettings& settings, std::optional<bool> caps = std::nullopt);

} // namespace pelmio::double_line
