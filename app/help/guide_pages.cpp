/*
 * Supplies what the guide pages are assembled from: colours, a browser style, shortcut rows and
 * the replacement of marks in page text, as well as the about box's words. mark_pending runs on
 * replace_marks, the shared left-to-right scanner, and asks a caller's query about each operation
 * it recognises. The functions hand back text or rows and touch no widget.
 */
#include "app/help/guide_pages.h"

#include <QRegularExpression>

#include "app/command_table/command_table.h"
#include "app/support/app_info.h"
#include "core/base/log.h"

namespace pelmio {

const GuidePageColours& guide_page_colours(const QString& theme) {
    static const GuidePageColours dark{QStringLiteral("#1e1f22"), QStringLiteral("#d7dae0"), QStringLiteral("#c4c7cd"),
                                       QStringLiteral("#34353a")};
    static const GuidePageColours light{QStringLiteral("#ffffff"), QStringLiteral("#1f2430"),
                                        QStringLiteral("#374151"), QStringLiteral("#d9dce3")};
    // The match is exact and case-sensitive, so "Light" gives the dark set. Both sets are static,
    // so the returned reference stays valid after the call.
    return theme == QLatin1String("light") ? light : dark;
}

QString guide_browser_style(const GuidePageColours& colours) {
    return QStringLiteral("QTextBrowser { background: %1; color: %2; border: none; padding: 6px; font-size: 11pt; }")
        .arg(colours.page_bg, colours.body);
}

std::vector<GuideShortcutRow> guide_shortcut_rows(const std::map<QString, QString>& descriptions,
                                                  const QStringList& keys) {
    std::vector<GuideShortcutRow> rows;
    // The lookup needs the exact spelling of the key; a key without a description is skipped
    // silently.
    for (const QString& key : keys)
        if (const auto it = descriptions.find(key); it != descriptions.end()) rows.emplace_back(key, it->second);
    return rows;
}

QString replace_marks(const QString& page, const QRegularExpression& mark,
                      const std::function<QString(const QRegularExpressionMatch&)>& with) {
    QString out;
    qsizetype from = 0;
    // For "a{x}b" with {x} matched, "a" and the replacement are appended, from becomes 4, and the
    // tail "b" follows after the loop. Inserted text is not scanned again.
    for (auto it = mark.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += page.mid(from, m.capturedStart() - from) + with(m);
        from = m.capturedEnd();
    }
    return out + page.mid(from);
}

bool command_pending(CommandId id) { return !not_built_reason(id).isEmpty(); }

QString mark_pending(const QString& page, const PendingQuery& pending) {
    static const QRegularExpression mark(QStringLiteral("\\{pending:([a-z_]+)\\}"));
    return replace_marks(page, mark, [&pending](const QRegularExpressionMatch& m) {
        const std::string name = m.captured(1).toStdString();
        CommandId id = CommandId::none;
        // The value none doubles as "not found yet", so the loop stops at the first matching name.
        for (std::size_t i = 1; i < COMMAND_COUNT && id == CommandId::none; ++i)
            if (command_name(static_cast<CommandId>(i)) == name) id = static_cast<CommandId>(i);
        if (id == CommandId::none) {
            log_line("guide", "a pending mark names no operation: " + name);
            return m.captured(0);
        }
        // An empty query counts as "built", so the mark vanishes.
        if (!pending || !pending(id)) return QString();
        // The weight is reset because a mark may stand inside a bold heading.
        return QStringLiteral("<span style=\"font-weight:normal;\">") + GUIDE_PENDING_NOTE + QStringLiteral("</span>");
    });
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
