#include "app/icons/icons.h"

namespace pelmio {

const std::vector<IconSpecEntry> ICON_SPEC;
const IconSpecEntry* icon_spec(const QString&) { return nullptr; }
const std::vector<std::pair<QString, QString>> PREFIX_MAP;
const std::vector<std::pair<QString, QString>> LABEL_MAP;
IconForText icon_for_text(const QString& text) { return {QString(), text}; }
QIcon make_icon(const QString&, const QString&, int) { return QIcon(); }
QIcon make_icon_colored(const QString&, const QString&, int) { return QIcon(); }
bool icon_font_available() { return false; }
void set_icon_font_enabled(bool) {}
const std::vector<QString>& painted_icon_names() {
    static const std::vector<QString> names;
    return names;
}
namespace icon_font {
bool loaded() { return false; }
char32_t code_point(const QString&) { return 0; }
std::optional<QIcon> icon(const QString&, const QColor&) { return std::nullopt; }
QString font_path() { return QString(); }
}  // namespace icon_font

}  // namespace pelmio
