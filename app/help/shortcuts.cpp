/*
 * Keeps the keyboard shortcuts in one sectioned table and turns them into help text. Rows for
 * tools and many operations take key and name from the label functions, while the rest are written
 * out in place. shortcuts_html renders the whole table in order; shortcut_descriptions flattens it
 * into a lookup by key, from which a key list picks a shorter selection. Since the table is filled
 * during static initialisation, the label functions run at that time, and whatever they read must
 * be ready by then.
 */
#include "app/help/shortcuts.h"

#include "app/command_table/command_labels.h"
#include "app/labels/tool_labels.h"

namespace pelmio {
namespace {

/// A tool's row: its key and its name.
ShortcutRow tool_shortcut(ToolMode mode) { return {tool_key(mode), tool_display_name(mode)}; }
/// An operation's row: its key, its name and the note the list adds.
ShortcutRow command_shortcut(CommandId id) { return {command_key(id), command_key_description(id)}; }

} // namespace

// The order of sections and rows here is the order on the page. Descriptions are plain text and
// may contain characters such as the less-than sign in "1500<30", because they are escaped when
// the page is built. If two rows share a key, the page shows both but the lookup keeps only the
// later one.
const std::vector<ShortcutSection> SHORTCUT_TABLE = {
    {QStringLiteral("ファイル"),
     {
         command_shortcut(CommandId::new_document),
         command_shortcut(CommandId::open_file),
         command_shortcut(CommandId::save_file),
         command_shortcut(CommandId::save_as),
         command_shortcut(CommandId::print_pdf),
         {QStringLiteral("Ctrl+Q"), QStringLiteral("終了")},
     }},
    {QStringLiteral("編集"),
     {
         command_shortcut(CommandId::undo),
         command_shortcut(CommandId::redo),
         command_shortcut(CommandId::copy_selection),
         command_shortcut(CommandId::cut_selection),
         command_shortcut(CommandId::paste_clipboard),
         command_shortcut(CommandId::select_all),
         command_shortcut(CommandId::find_replace_text),
         command_shortcut(CommandId::delete_selected),
         {QStringLiteral("Esc"),
          QStringLiteral("選択解除 / ツールを終了 (数値入力欄が出ているときは 1 回目で欄を閉じる。"
                         "ポリライン・スプラインはここまでの点で確定して終了)")},
         command_shortcut(CommandId::edit_transparency),
         command_shortcut(CommandId::batch_color),
         command_shortcut(CommandId::quick_workflow),
         {QStringLiteral("Ctrl+Shift+A"),
          QStringLiteral("グループで選ぶ ON/OFF (グループの図形を 1 つクリックすると全部を選ぶ)")},
     }},
    {QStringLiteral("表示"),
     {
         command_shortcut(CommandId::fit_all_view),
         command_shortcut(CommandId::zoom_previous),
         command_shortcut(CommandId::toggle_theme),
         {QStringLiteral("(マウス) ホイール"), QStringLiteral("ズーム (カーソル位置基準)")},
         {QStringLiteral("(マウス) 中ボタンドラッグ"), QStringLiteral("パン")},
     }},
    {QStringLiteral("描画 (1 キーでツール開始)"),
     {
         tool_shortcut(ToolMode::LINE),
         tool_shortcut(ToolMode::POLYLINE),
         tool_shortcut(ToolMode::CIRCLE),
         tool_shortcut(ToolMode::ARC),
         tool_shortcut(ToolMode::RECTANGLE),
         tool_shortcut(ToolMode::DIM_LINEAR),
         command_shortcut(CommandId::start_text_tool),
     }},
    {QStringLiteral("変形 (1 キーでツール開始)"),
     {
         tool_shortcut(ToolMode::MOVE),
         tool_shortcut(ToolMode::OFFSET),
         command_shortcut(CommandId::apply_explode),
         command_shortcut(CommandId::apply_join),
         tool_shortcut(ToolMode::FILLET),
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
    {QStringLiteral("ブロック / 図形"),
     {
         {QStringLiteral("Ctrl+Shift+L"),
          QStringLiteral("図形ライブラリ パネル (電気・給排水衛生・空調換気・建築の記号 202 種と登録図形) の表示切替")},
         {QStringLiteral("Ctrl+Shift+R"), QStringLiteral("選択を図形登録 (いつでも呼び出せる図形として保存)")},
     }},
    {QStringLiteral("ヘルプ"),
     {
         command_shortcut(CommandId::show_illustrated_guide),
     }},
};

// Each entry must equal a row's key in the table character for character: "Space / Enter" is one
// key, and "Space" alone would find nothing. The guide lists its rows in this order and drops an
// entry without a match, so changing a key in the table or in the labels means changing it here
// too.
const QStringList GUIDE_SHORTCUT_KEYS = {
    QStringLiteral("L"),      QStringLiteral("C"),      QStringLiteral("R"),   QStringLiteral("O"),
    QStringLiteral("M"),      QStringLiteral("F3"),     QStringLiteral("F8"),  QStringLiteral("F9"),
    QStringLiteral("F10"),    QStringLiteral("F11"),    QStringLiteral("Ctrl+Z"),
    QStringLiteral("Space / Enter"), QStringLiteral("Esc"), QStringLiteral("Home"),
};

// These are spelled as the table spells them, with the bracketed mouse prefix as part of the key.
const QStringList WELCOME_SHORTCUT_KEYS = {
    QStringLiteral("Ctrl+O"), QStringLiteral("Ctrl+S"),          QStringLiteral("Ctrl+Z"),
    QStringLiteral("Ctrl+Y"), QStringLiteral("Delete"),          QStringLiteral("Ctrl+T"),
    QStringLiteral("Ctrl+Shift+B"), QStringLiteral("Home"),      QStringLiteral("Esc"),
    QStringLiteral("(マウス) ホイール"), QStringLiteral("(マウス) 中ボタンドラッグ"), QStringLiteral("F1"),
};

std::map<QString, QString> shortcut_descriptions() {
    // The map sorts by key, so the table's order is lost; callers that need an order bring their
    // own key list.
    std::map<QString, QString> descriptions;
    // Assigning instead of plain inserting lets a later row replace an earlier one with the same
    // key. Rows with an empty key would likewise collapse into one.
    for (const ShortcutSection& section : SHORTCUT_TABLE)
        for (const ShortcutRow& row : section.rows) descriptions.insert_or_assign(row.key, row.description);
    return descriptions;
}

// Makes plain text fit to stand between tags. Quotes are left as they are, so the result is not
// meant for attribute values.
QString escape_text(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Each source character is looked at once, so the ampersand of an entity just written is not
    // escaped again: "a<b" becomes "a&lt;b", not "a&amp;lt;b".
    for (const QChar c : text) {
        if (c == QLatin1Char('&')) out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<')) out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>')) out += QStringLiteral("&gt;");
        else out += c;
    }
    return out;
}

// Builds the page as a list of pieces, with a heading and a table of its own for each section. A
// section without rows would still get its heading and an empty table.
QString shortcuts_html() {
    QStringList parts;
    parts << QStringLiteral("<h2>キーボードショートカット一覧</h2>");
    for (const ShortcutSection& section : SHORTCUT_TABLE) {
        // The titles are this table's own constant text and carry no markup.
        parts << QStringLiteral("<h3>%1</h3>").arg(section.title);
        parts << QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" width=\"100%\">");
        bool first = true;
        for (const ShortcutRow& row : section.rows) {
            // Only the first row of a table states the width, which is enough to set the key
            // column for the rows below: it opens with <td width="30%">, the following ones with
            // <td>.
            const QString width = first ? QStringLiteral(" width=\"30%\"") : QString();
            first = false;
            // The three values are filled in by one call, so a percent sign followed by a digit in
            // a key or description stays as typed instead of being taken for a place marker.
            parts << QStringLiteral("<tr><td%1><b>%2</b></td><td>%3</td></tr>")
                         .arg(width, escape_text(row.key), escape_text(row.description));
        }
        parts << QStringLiteral("</table>");
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace pelmio
