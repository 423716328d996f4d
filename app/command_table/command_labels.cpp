/*
 * Keeps the wording of the window's commands in one table and answers the different label
 * questions from it. A CommandId leads to its row, and each text function picks one field of that
 * row. Where a row leaves a field out, several functions supply another text: the context label
 * falls back to the menu label and that to the name, the button label to the toolbar text, and the
 * toolbar tip to the name. A row therefore needs to spell out just the texts that differ, and a
 * changed name carries through to the labels built on it.
 */
#include "app/command_table/command_labels.h"

#include <algorithm>
#include <array>

#include "app/command_table/label_text.h"

namespace pelmio {
namespace {

using C = CommandId;

// The array takes its size from the rows, so a new row needs no count to be updated. Designated
// initialisers must follow the field order of CommandLabel: id, name, asks, menu, context, key,
// note, bar, bar_tip, button; a row in another order does not compile. `asks` marks a command
// whose name gets "..." in menus. Not every CommandId has a row: export_image, for one, has none.
// The rows with a key come first, those without one after the comment further down.
const std::array COMMAND_LABELS = {
    CommandLabel{.id = C::new_document, .name = "新規図面", .menu = "新規図面(&N)", .key = "Ctrl+N"},
    CommandLabel{.id = C::open_file,
                 .name = "開く",
                 .menu = "開く(&O)",
                 .key = "Ctrl+O",
                 .note = "DXF / DWG / JWW",
                 .bar = "📁 開く",
                 .bar_tip = "ファイルを開く (Ctrl+O)"},
    CommandLabel{.id = C::save_file,
                 .name = "保存",
                 .menu = "保存(&S)",
                 .key = "Ctrl+S",
                 .bar = "💾 保存",
                 .bar_tip = "保存 (Ctrl+S)"},
    CommandLabel{.id = C::save_as, .name = "名前を付けて保存", .key = "Ctrl+Shift+S"},
    CommandLabel{.id = C::print_pdf,
                 .name = "印刷 / PDF出力",
                 .menu = "印刷 / PDF出力(&P)",
                 .context = "印刷 / PDF出力...",
                 .key = "Ctrl+P",
                 .note = "印刷枠の内側を 1:N で",
                 .bar = "🖨 印刷",
                 .bar_tip = "印刷/PDF (Ctrl+P)"},
    CommandLabel{.id = C::undo,
                 .name = "元に戻す",
                 .menu = "元に戻す(&U)",
                 .key = "Ctrl+Z",
                 .bar = "↶ 戻す",
                 .bar_tip = "元に戻す (Ctrl+Z)"},
    CommandLabel{.id = C::redo,
                 .name = "やり直し",
                 .menu = "やり直し(&R)",
                 .key = "Ctrl+Y",
                 .bar = "↷ やり直し",
                 .bar_tip = "やり直し (Ctrl+Y)"},
    CommandLabel{
        .id = C::copy_selection, .name = "コピー", .menu = "コピー(&C)", .context = "コピー (Ctrl+C)", .key = "Ctrl+C"},
    CommandLabel{.id = C::cut_selection,
                 .name = "切り取り",
                 .menu = "切り取り(&X)",
                 .context = "切り取り (Ctrl+X)",
                 .key = "Ctrl+X"},
    CommandLabel{.id = C::paste_clipboard,
                 .name = "貼り付け",
                 .menu = "貼り付け(&V)",
                 .context = "元の位置に貼り付け (Ctrl+V)",
                 .key = "Ctrl+V"},
    CommandLabel{
        .id = C::select_all, .name = "全て選択", .context = "全て選択 (Ctrl+A)", .key = "Ctrl+A", .note = "選択モード"},
    CommandLabel{.id = C::find_replace_text,
                 .name = "文字の検索と置換",
                 .asks = true,
                 .key = "Ctrl+F",
                 .note = "入力欄にいても開く"},
    CommandLabel{.id = C::delete_selected, .name = "削除", .key = "Delete", .note = "選んだ図形"},
    CommandLabel{.id = C::edit_transparency,
                 .name = "透過度編集",
                 .context = "透過度の編集...",
                 .key = "Ctrl+T",
                 .bar = "▦ 透過",
                 .bar_tip = "透過度編集 (Ctrl+T) — 0-90%"},
    CommandLabel{.id = C::batch_color,
                 .name = "バッチ色変換",
                 .key = "Ctrl+Shift+B",
                 .bar = "■ 一括色",
                 .bar_tip = "バッチ色変換 (Ctrl+Shift+B) — レイヤごとに一括色変更"},
    CommandLabel{.id = C::quick_workflow,
                 .name = "クイック色編集",
                 .key = "Ctrl+Shift+Q",
                 .note = "プリセット適用 + 出力",
                 .bar = "⚡ クイック",
                 .bar_tip = "クイック色編集 (Ctrl+Shift+Q) — プリセット選択で一気通貫に色変更"},
    CommandLabel{.id = C::fit_all_view,
                 .name = "全体表示",
                 .key = "Home",
                 .bar = "⌂ 全体",
                 .bar_tip = "全体表示 (Home)",
                 .button = "全体表示"},
    CommandLabel{.id = C::zoom_previous, .name = "直前ズームに戻る", .key = "Shift+Home"},
    CommandLabel{.id = C::toggle_theme,
                 .name = "テーマ切替",
                 .menu = "テーマ切替（ダーク/ライト）",
                 .key = "Ctrl+Shift+T",
                 .note = "ダーク/ライト"},
    CommandLabel{.id = C::apply_explode,
                 .name = "分解",
                 .menu = "💥 分解 (EXPLODE)",
                 .context = "分解",
                 .key = "X",
                 .note = "EXPLODE"},
    CommandLabel{.id = C::apply_join, .name = "結合", .menu = "🔗 結合 (JOIN)", .key = "J", .note = "JOIN"},
    CommandLabel{.id = C::show_illustrated_guide,
                 .name = "図解で学ぶ使い方",
                 .menu = "📘 図解で学ぶ使い方（初心者向け）",
                 .key = "F1"},
    CommandLabel{.id = C::start_text_tool,
                 .name = "テキスト",
                 .key = "T",
                 .bar = "文字",
                 .bar_tip = "テキスト配置"},
    // Operations the menu bar, the canvas menu or a toolbar name without a key.
    CommandLabel{.id = C::select_similar, .name = "類似選択", .menu = "類似選択 (同じ種類・同じレイヤ)"},
    CommandLabel{.id = C::quick_select, .name = "条件で選択", .asks = true},
    CommandLabel{.id = C::invert_selection, .name = "選択の反転"},
    CommandLabel{.id = C::match_properties, .name = "プロパティコピー"},
    CommandLabel{.id = C::edit_color,
                 .name = "色の編集",
                 .asks = true,
                 .bar = "🎨 色",
                 .bar_tip = "色編集 — 選択エンティティの色を変更"},
    CommandLabel{.id = C::edit_linetype,
                 .name = "線種の設定",
                 .asks = true,
                 .bar = "線種",
                 .bar_tip = "線種の設定 — 選択図形 / 作図先レイヤ (LT)"},
    CommandLabel{.id = C::edit_selected_text,
                 .name = "文字の編集",
                 .asks = true,
                 .menu = "文字の編集... (文字をダブルクリックでも可)",
                 .context = "文字の編集..."},
    CommandLabel{.id = C::edit_text_appearance, .name = "文字サイズ・書体を変更", .asks = true},
    CommandLabel{.id = C::batch_text_size,
                 .name = "文字サイズを一括変更",
                 .asks = true,
                 .menu = "文字サイズを一括変更... (全体 / 選択 / レイヤ・実寸 / 用紙 mm / 倍率)",
                 .context = "文字サイズを一括変更..."},
    CommandLabel{.id = C::group_create, .name = "グループにする", .asks = true},
    CommandLabel{.id = C::group_ungroup, .name = "グループを解く"},
    CommandLabel{.id = C::group_rename, .name = "グループの名前を変える", .asks = true},
    CommandLabel{.id = C::hide_selected_objects, .name = "選んだ図形を隠す", .context = "隠す"},
    CommandLabel{.id = C::isolate_selected_objects,
                 .name = "分離",
                 .menu = "選んだ図形だけ表示 (分離)",
                 .context = "分離 (選んだ図形だけ表示)"},
    CommandLabel{.id = C::show_all_hidden_objects, .name = "隠した図形をすべて表示"},
    CommandLabel{.id = C::layer_properties, .name = "レイヤプロパティ", .asks = true, .bar = "レイヤ"},
    CommandLabel{.id = C::block_browser, .name = "ブロックブラウザ", .asks = true, .bar = "ブロック"},
    CommandLabel{.id = C::measure_area, .name = "面積の計測"},
    CommandLabel{.id = C::measure_angle, .name = "角度の計測"},
    CommandLabel{.id = C::break_at_point, .name = "節間消し", .menu = "節間消し (交点の間を消す)"},
    CommandLabel{.id = C::break_between_points, .name = "部分消し", .menu = "部分消し (2 点の間を消す)"},
    CommandLabel{.id = C::draworder_front, .name = "最前面へ", .context = "最前面へ (表示順序)"},
    CommandLabel{.id = C::draworder_back, .name = "最背面へ", .context = "最背面へ (表示順序)"},
    CommandLabel{.id = C::start_centerline_tool,
                 .name = "中心線",
                 .menu = "中心線 (円・円弧・楕円・矩形 / 線 2 本の中間線)",
                 .context = "中心線を描画 (円・矩形は十字 / 線 2 本は中間線)",
                 .bar = "⊕ 中心線",
                 .bar_tip = "中心線: 円・円弧・楕円・矩形をクリック → 十字の中心線 (一点鎖線) / 線を 2 本クリック → 中間線 (CL)"},
    CommandLabel{.id = C::start_mtext_tool,
                 .name = "マルチテキスト",
                 .bar = "Mテキスト",
                 .bar_tip = "マルチテキスト配置",
                 .button = "複数行"},
    CommandLabel{.id = C::quick_rotate_selection,
                 .name = "回転",
                 .asks = true,
                 .bar = "↻ 回転",
                 .bar_tip = "選択物を中心で回転 (角度入力のみ)"},
    CommandLabel{.id = C::dim_style_dialog,
                 .name = "寸法スタイル設定",
                 .asks = true,
                 .bar = "⚙ 寸法設定",
                 .bar_tip = "寸法スタイル設定 (寸法の倍率/小数点/文字高さ)",
                 .button = "設定"},
    CommandLabel{.id = C::translate_annotations,
                 .name = "図面注記を一括翻訳",
                 .asks = true,
                 .bar = "🌐 翻訳",
                 .bar_tip = "図面注記を一括翻訳 — 図面全体/選択中の文字を英語/ベトナム語へ\n"
                            "翻訳し、訳文用のレイヤ「TRANSLATED」に原文の直下へ併記 (原文は不変・Ctrl+Zで一括取消)。\n"
                            "Ollama 未接続でも辞書一致分は翻訳。接続はヘルプ→「翻訳エンジンの接続を確認...」"},
    CommandLabel{.id = C::clear_background,
                 .name = "背景を消す",
                 .menu = "✕ 背景を消す",
                 .bar = "⊘ 背景を消す",
                 .bar_tip = "背景画像を非表示にします"},
};

} // namespace

// Returns a pointer into the constant table, so callers neither own nor free it and it stays valid
// while the program runs. The answer is null for `none` and for an id without a row; code that
// reads a field directly has to test for that first.
const CommandLabel* command_label(CommandId id) {
    // A linear search by id, so the order of the rows does not matter for the lookup. If an id
    // stood in two rows, the first would be used and the second would have no effect.
    const auto it = std::find_if(COMMAND_LABELS.begin(), COMMAND_LABELS.end(),
                                 [id](const CommandLabel& label) { return label.id == id; });
    return it == COMMAND_LABELS.end() ? nullptr : &*it;
}

// The plain name, with neither "..." nor a mnemonic. The menu label, the key description and the
// toolbar tip build on it, so a change to `name` shows up in those places.
QString command_display_name(CommandId id) { return row_text(command_label(id), &CommandLabel::name); }
// For commands that set their own `menu` text, that text is used as written, including a mnemonic
// such as the "(&N)" of "新規図面(&N)".
QString command_menu_label(CommandId id) {
    const CommandLabel* row = command_label(id);
    const QString name = command_display_name(id);
    // The name, with "..." when the command asks something first, is the text for rows without
    // `menu`: quick_select gives "条件で選択...", save_as gives "名前を付けて保存". The dots are not added to a
    // `menu` text, which is why edit_selected_text writes them out itself. `row` is tested before
    // `asks` is read because an id without a row gives null.
    return row_text(row, &CommandLabel::menu, row && row->asks ? name + QStringLiteral("...") : name);
}
// Falls back to the finished menu label, not to the bare name, so dots and mnemonics come along.
// quick_select, with neither text set, gives "条件で選択..." here too, while edit_transparency uses its
// own "透過度の編集...".
QString command_context_label(CommandId id) {
    return row_text(command_label(id), &CommandLabel::context, command_menu_label(id));
}
// The key as display text, such as "Ctrl+Shift+S". No other text stands in for it, since a command
// like measure_area has no key to name.
QString command_key(CommandId id) { return row_text(command_label(id), &CommandLabel::key); }
// Joins the name with the row's `note`: for open_file these are "開く" and "DXF / DWG / JWW". The
// note is used by this function alone, so it can be reworded without touching menus or toolbars.
QString command_key_description(CommandId id) {
    return with_note(command_display_name(id), row_text(command_label(id), &CommandLabel::note));
}
// The toolbar text including its leading symbol, as in "💾 保存". No fallback to the name is passed,
// so a command meant for a toolbar needs its own `bar`.
QString command_bar_text(CommandId id) { return row_text(command_label(id), &CommandLabel::bar); }
// Derived from the toolbar text and not from `name`, so it follows the shorter toolbar wording:
// "ブロック" is the source for block_browser, whose name is "ブロックブラウザ".
QString command_bar_name(CommandId id) { return without_symbol(command_bar_text(id)); }
// Prefers the row's `button` text and otherwise takes the toolbar name. dim_style_dialog sets "設定"
// against the longer "⚙ 寸法設定" of its toolbar text; save_file sets none and goes by "💾 保存" after
// without_symbol().
QString command_button_label(CommandId id) {
    return row_text(command_label(id), &CommandLabel::button, command_bar_name(id));
}
// Rows without `bar_tip` show the name: the layer_properties button reads "レイヤ" and its tip
// "レイヤプロパティ". The key is not appended here, so a tip that shows one, such as "保存 (Ctrl+S)", spells
// it out and has to be changed together with `key`.
QString command_bar_tip(CommandId id) {
    return row_text(command_label(id), &CommandLabel::bar_tip, command_display_name(id));
}

} // namespace pelmio
