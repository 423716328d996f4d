#include "app/help/shortcuts.h"

#include "app/command_table/tool_labels.h"

namespace pelmio {
namespace {

/// A tool's row: its key and its name.
ShortcutRow tool_row(ToolMode mode) { return {tool_key(mode), tool_display_name(mode)}; }

} // namespace

const std::vector<ShortcutSection> SHORTCUT_TABLE = {
    {QStringLiteral("ファイル"),
     {
         {QStringLiteral("Ctrl+N"), QStringLiteral("新規図面")},
         {QStringLiteral("Ctrl+O"), QStringLiteral("開く (DXF / DWG / JWW)")},
         {QStringLiteral("Ctrl+S"), QStringLiteral("上書き保存")},
         {QStringLiteral("Ctrl+Shift+S"), QStringLiteral("名前を付けて保存")},
         {QStringLiteral("Ctrl+P"), QStringLiteral("印刷 / PDF出力 (印刷枠の内側を 1:N で)")},
         {QStringLiteral("Ctrl+Q"), QStringLiteral("終了")},
     }},
    {QStringLiteral("編集"),
     {
         {QStringLiteral("Ctrl+Z"), QStringLiteral("元に戻す")},
         {QStringLiteral("Ctrl+Y"), QStringLiteral("やり直し")},
         {QStringLiteral("Ctrl+C"), QStringLiteral("コピー")},
         {QStringLiteral("Ctrl+X"), QStringLiteral("切り取り")},
         {QStringLiteral("Ctrl+V"), QStringLiteral("貼り付け")},
         {QStringLiteral("Ctrl+A"), QStringLiteral("全て選択 (選択モード)")},
         {QStringLiteral("Ctrl+F"), QStringLiteral("文字の検索と置換 (入力欄にいても開く)")},
         {QStringLiteral("Delete"), QStringLiteral("選択削除")},
         {QStringLiteral("Esc"),
          QStringLiteral("選択解除 / ツールを終了 (数値入力欄が出ているときは 1 回目で欄を閉じる。"
                         "ポリライン・スプラインはここまでの点で確定して終了)")},
         {QStringLiteral("Ctrl+T"), QStringLiteral("透過度編集")},
         {QStringLiteral("Ctrl+Shift+B"), QStringLiteral("バッチ色変換")},
         {QStringLiteral("Ctrl+Shift+Q"), QStringLiteral("クイック色編集 (プリセット適用 + 出力)")},
         {QStringLiteral("Ctrl+Shift+A"),
          QStringLiteral("グループで選ぶ ON/OFF (グループの図形を 1 つクリックすると全部を選ぶ)")},
     }},
    {QStringLiteral("表示"),
     {
         {QStringLiteral("Home"), QStringLiteral("全体表示")},
         {QStringLiteral("Shift+Home"), QStringLiteral("直前ズームに戻る")},
         {QStringLiteral("Ctrl+Shift+T"), QStringLiteral("ダーク / ライト テーマ切替")},
         {QStringLiteral("(マウス) ホイール"), QStringLiteral("ズーム (カーソル位置基準)")},
         {QStringLiteral("(マウス) 中ボタンドラッグ"), QStringLiteral("パン")},
     }},
    {QStringLiteral("描画 (1 キーでツール開始)"),
     {
         tool_row(ToolMode::LINE),
         tool_row(ToolMode::POLYLINE),
         tool_row(ToolMode::CIRCLE),
         tool_row(ToolMode::ARC),
         tool_row(ToolMode::RECTANGLE),
         tool_row(ToolMode::DIM_LINEAR),
         {QStringLiteral("T"), QStringLiteral("テキスト")},
     }},
    {QStringLiteral("変形 (1 キーでツール開始)"),
     {
         tool_row(ToolMode::MOVE),
         tool_row(ToolMode::OFFSET),
         {QStringLiteral("X"), QStringLiteral("分解 (EXPLODE)")},
         {QStringLiteral("J"), QStringLiteral("結合 (JOIN)")},
         tool_row(ToolMode::FILLET),
     }},
    {QStringLiteral("描画 / 編集モード"),
     {
         {QStringLiteral("F3"), QStringLiteral("スナップ ON/OFF")},
         {QStringLiteral("F8"), QStringLiteral("直交モード ON/OFF")},
         {QStringLiteral("F9"), QStringLiteral("グリッドに合わせる ON/OFF")},
         {QStringLiteral("F10"), QStringLiteral("極トラッキング ON/OFF")},
         {QStringLiteral("F11"), QStringLiteral("オブジェクトスナップ追跡 ON/OFF")},
         {QStringLiteral("Space / Enter"),
          QStringLiteral("直前のコマンドを繰り返す (待機中)・フェンス / 多角形で選ぶ途中は確定")},
         {QStringLiteral("数字キー (作図中)"),
          QStringLiteral("長さを数値で指定 → Enter で確定。「長さ<角度」で角度も指定 (例 1500<30)。"
                         "式も打てます (例 1820/2・@910*2,0)")},
         {QStringLiteral("Shift (描画中)"), QStringLiteral("一時オルソ (水平 / 垂直に拘束)")},
         {QStringLiteral("(マウス) 右クリック"),
          QStringLiteral("図形上は詳細設定、右ドラッグは複製。作図中は端点 / 頂点へスナップ・"
                         "何も無い所で右クリックすると右クリックメニュー・削除モードではその図形を削除・"
                         "ポリラインの頂点の追加 / 削除では、"
                         "線を拾うクリックと同じ")},
     }},
    {QStringLiteral("ヘルプ"),
     {
         {QStringLiteral("F1"), QStringLiteral("図解で学ぶ使い方")},
     }},
};

const QStringList GUIDE_SHORTCUT_KEYS = {
    QStringLiteral("L"),      QStringLiteral("C"),      QStringLiteral("R"),   QStringLiteral("O"),
    QStringLiteral("M"),      QStringLiteral("F3"),     QStringLiteral("F8"),  QStringLiteral("F9"),
    QStringLiteral("F10"),    QStringLiteral("F11"),    QStringLiteral("Ctrl+Z"),
    QStringLiteral("Space / Enter"), QStringLiteral("Esc"), QStringLiteral("Home"),
};

const QStringList WELCOME_SHORTCUT_KEYS = {
    QStringLiteral("Ctrl+O"), QStringLiteral("Ctrl+S"),          QStringLiteral("Ctrl+Z"),
    QStringLiteral("Ctrl+Y"), QStringLiteral("Delete"),          QStringLiteral("Ctrl+T"),
    QStringLiteral("Ctrl+Shift+B"), QStringLiteral("Home"),      QStringLiteral("Esc"),
    QStringLiteral("(マウス) ホイール"), QStringLiteral("(マウス) 中ボタンドラッグ"), QStringLiteral("F1"),
};

std::map<QString, QString> shortcut_descriptions() {
    std::map<QString, QString> descriptions;
    for (const ShortcutSection& section : SHORTCUT_TABLE)
        for (const ShortcutRow& row : section.rows) descriptions.insert_or_assign(row.key, row.description);
    return descriptions;
}

QString escape_text(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&')) out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<')) out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>')) out += QStringLiteral("&gt;");
        else out += c;
    }
    return out;
}

QString shortcuts_html() {
    QStringList parts;
    parts << QStringLiteral("<h2>キーボードショートカット一覧</h2>");
    for (const ShortcutSection& section : SHORTCUT_TABLE) {
        // The titles are this table's own constant text and carry no markup.
        parts << QStringLiteral("<h3>%1</h3>").arg(section.title);
        parts << QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" width=\"100%\">");
        bool first = true;
        for (const ShortcutRow& row : section.rows) {
            const QString width = first ? QStringLiteral(" width=\"30%\"") : QString();
            first = false;
            parts << QStringLiteral("<tr><td%1><b>%2</b></td><td>%3</td></tr>")
                         .arg(width, escape_text(row.key), escape_text(row.description));
        }
        parts << QStringLiteral("</table>");
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace pelmio
