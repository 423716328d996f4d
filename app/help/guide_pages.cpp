#include "app/help/guide_pages.h"

#include "app/support/app_info.h"

namespace pelmio {

const GuidePageColours& guide_page_colours(const QString& theme) {
    static const GuidePageColours dark{QStringLiteral("#1e1f22"), QStringLiteral("#d7dae0"), QStringLiteral("#c4c7cd"),
                                       QStringLiteral("#34353a")};
    static const GuidePageColours light{QStringLiteral("#ffffff"), QStringLiteral("#1f2430"),
                                        QStringLiteral("#374151"), QStringLiteral("#d9dce3")};
    return theme == QLatin1String("light") ? light : dark;
}

QString guide_browser_style(const GuidePageColours& colours) {
    return QStringLiteral("QTextBrowser { background: %1; color: %2; border: none; padding: 6px; font-size: 11pt; }")
        .arg(colours.page_bg, colours.body);
}

std::vector<GuideShortcutRow> guide_shortcut_rows(const std::map<QString, QString>& descriptions,
                                                  const QStringList& keys) {
    std::vector<GuideShortcutRow> rows;
    for (const QString& key : keys)
        if (const auto it = descriptions.find(key); it != descriptions.end()) rows.emplace_back(key, it->second);
    return rows;
}

QString guide_diagram_resource(const QString& name) { return QStringLiteral("diag:") + name; }

QString about_title() { return APP_TITLE + QStringLiteral(" について"); }

QString about_html() {
    return QStringLiteral("<h3>%1</h3>"
                          "<p>バージョン: v%2</p>"
                          "<p>DXF/DWG CADエディタ + PDF→DXF変換 (完全オフライン動作)</p>"
                          "<hr>"
                          "<p style=\"font-size:8pt; color:#888;\">本製品はオープンソースソフトウェアを利用しています。"
                          "詳細はインストール先の THIRD_PARTY_LICENSES.txt を参照してください。</p>")
        .arg(APP_TITLE, VERSION);
}

}  // namespace pelmio
