#include "app/modify/transform_dialogs.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/base/log.h"

namespace pelmio {

RotateDialog::RotateDialog(QWidget* parent)
    : _ExprNumberDialog(parent, QStringLiteral("回転角度"), QStringLiteral("角度(°):"), 90.0, -360.0, 360.0, 2) {}

ScaleDialog::ScaleDialog(QWidget* parent)
    : _ExprNumberDialog(parent, QStringLiteral("尺度変更"), QStringLiteral("倍率:"), 2.0, 0.001, 10000.0, 4) {}

QString entity_kind_name(const dxf::EntityPtr& entity) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 25> NAMES{{
        {"LINE", "線"},         {"ARC", "円弧"},          {"CIRCLE", "円"},        {"LWPOLYLINE", "折れ線"},
        {"POLYLINE", "旧形式の折れ線"}, {"ELLIPSE", "楕円"}, {"SPLINE", "スプライン"}, {"TEXT", "文字"},
        {"MTEXT", "文字"},      {"ATTDEF", "文字"},       {"DIMENSION", "寸法"},   {"ARC_DIMENSION", "寸法"},
        {"HATCH", "ハッチ"},    {"MPOLYGON", "ハッチ"},   {"INSERT", "ブロック"},  {"POINT", "点"},
        {"LEADER", "引出線"},   {"MULTILEADER", "引出線"}, {"IMAGE", "画像"},      {"SOLID", "塗りつぶし"},
        {"TRACE", "塗りつぶし"}, {"XLINE", "構築線"},     {"RAY", "放射線"},       {"3DFACE", "3D 面"},
        {"WIPEOUT", "目隠し"},
    }};
    const QString fallback = QStringLiteral("この種類の図形");
    if (!entity) return fallback;
    try {
        const std::string& type = entity->dxftype();
        for (const auto& [name, kind] : NAMES)
            if (name == type) return QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size()));
    } catch (const std::exception& e) {
        log_line("modify", std::string("the kind of an entity could not be read: ") + e.what());
    }
    return fallback;
}

QString short_decimal(double value) {
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

} // namespace pelmio
