// The help texts of the tools: one entry per tool in the markup the panel
// renders, the common section, the quoted entries and guides, and the
// aliases the entries name, which must do what the entries say.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <set>

#include "app/guide/guide_content.h"
#include "app/input/command_aliases.h"
#include "app/help/shortcuts.h"

using pelmio::ToolMode;
using pelmio::guide_content;

namespace {

/// The lines of an entry: its text split at the line breaks.
QStringList lines_of(const QString& html) { return html.split(QStringLiteral("<br>")); }

/// The bullets of the entry's "コマンド欄に入力:" section, without "&bull; ".
QStringList command_bullets(const QString& html) {
    // Splitting gives one list element per visual line, so the heading is found only if it stands
    // alone between two breaks.
    const QStringList lines = lines_of(html);
    const qsizetype at = lines.indexOf(QStringLiteral("<b>コマンド欄に入力:</b>"));
    if (at < 0) return {};
    QStringList out;
    // Everything after the heading is taken as a bullet, so this section must be the last of an
    // entry. The prefix is 7 characters long: "&bull; ID: 点の座標表示" becomes "ID: 点の座標表示".
    for (qsizetype i = at + 1; i < lines.size(); ++i) out << lines[i].mid(QStringLiteral("&bull; ").size());
    return out;
}

} // namespace

TEST(GuideContent, EveryToolHasAnEntryInThePanelsMarkup) {
    // Together with the lookup of each tool in the loop, the equal size rules out both a missing
    // entry and a surplus one.
    ASSERT_EQ(guide_content().size(), static_cast<std::size_t>(pelmio::TOOL_COUNT));
    // The tags and entities the panel's rich-text label is given, nothing else.
    const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // Matches named entities in lower case, such as "&rarr;"; numeric ones are not looked at.
    const QRegularExpression entity(QStringLiteral("&[a-z]+;"));
    // Whole tags are compared, attributes and letter case included, so a span in a new colour
    // fails until its exact spelling is added here.
    const std::set<QString> tags = {QStringLiteral("<b>"), QStringLiteral("</b>"), QStringLiteral("<br>"),
                                    QStringLiteral("</span>"), QStringLiteral("<span style=\"color:#3b82f6\">"),
                                    QStringLiteral("<span style=\"color:#22c55e\">"),
                                    QStringLiteral("<span style=\"color:#ff40c8\">"),
                                    QStringLiteral("<span style=\"color:#00A8FF\">")};
    const std::set<QString> entities = {QStringLiteral("&bull;"), QStringLiteral("&rarr;"), QStringLiteral("&nbsp;"),
                                        QStringLiteral("&lt;")};
    for (const auto& info : pelmio::TOOL_TABLE) {
        const auto it = guide_content().find(info.mode);
        // Stops the test here, since the iterator is dereferenced on the next line.
        ASSERT_NE(it, guide_content().end()) << info.name;
        const QString& html = it->second;
        const QStringList lines = lines_of(html);
        // Title, empty line and at least one line of text: "<b>直線</b><br><br><b>手順:</b>" already
        // splits into these three.
        ASSERT_GE(lines.size(), 3) << info.name;
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("<b>")) && lines[0].endsWith(QStringLiteral("</b>")))
            << info.name;
        // Only the start is compared, so a title may go on after the tool's name.
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("<b>") + pelmio::tool_display_name(info.mode)))
            << info.name << ": the title is the tool's own name";
        EXPECT_TRUE(lines[1].isEmpty()) << info.name << ": an empty line follows the title";
        // The common section opens with its own "<br>", so a break at the end of the entry would
        // add a second one where the two are joined.
        EXPECT_FALSE(html.endsWith(QStringLiteral("<br>"))) << info.name;
        for (auto m = tag.globalMatch(html); m.hasNext();) {
            const QString found = m.next().captured();
            EXPECT_TRUE(tags.count(found)) << info.name << ": " << found.toStdString();
        }
        for (auto m = entity.globalMatch(html); m.hasNext();) {
            const QString found = m.next().captured();
            EXPECT_TRUE(entities.count(found)) << info.name << ": " << found.toStdString();
        }
        EXPECT_FALSE(html.contains(QStringLiteral("<hr>"))) << "the rule belongs to the common section";
        // The body shown for a tool is its entry first and the common section last; this line and
        // the next check the two ends.
        EXPECT_TRUE(pelmio::guide_body(info.mode).endsWith(pelmio::guide_common_html())) << info.name;
        EXPECT_TRUE(pelmio::guide_body(info.mode).startsWith(html)) << info.name;
    }
}

TEST(GuideContent, QuotedEntriesReadAsWritten) {
    EXPECT_EQ(guide_content().at(ToolMode::REVIEW_PICK),
              QStringLiteral("<b>1次確認・点指定</b><br><br>図面上の点をクリックします (2 点で寸法を指定)。<br>"
                             "&bull; Esc: 中止"));
    // This entry lists L under its shortcuts and has no command-bar section, so command_bullets()
    // returns an empty list for it.
    EXPECT_EQ(guide_content().at(ToolMode::LINE),
              QStringLiteral("<b>直線</b><br><br><b>手順:</b><br>1. 始点をクリック<br>2. 終点をクリック<br>"
                             "→ 直線が作成されます<br><br><b>Tips:</b><br>&bull; スナップが有効な場合、端点や中点に吸着します"
                             "<br>&bull; ステータスバーにスナップ種別が表示されます<br><br><b>ショートカット:</b><br>"
                             "&bull; Esc: 1回目で数値入力欄を閉じ、もう1回で中止<br>&bull; L: 直線モードに切替"));
    // An entry with every kind of section, the command-bar one last. The DI named in its tips is
    // looked up by the alias test further down.
    EXPECT_EQ(guide_content().at(ToolMode::MEASURE_ID),
              QStringLiteral("<b>点の座標表示</b><br><br><b>手順:</b><br>"
                             "1. 座標を知りたい点をクリック (右クリックで端点・頂点へ吸着)<br>"
                             "→ X, Y の座標を画面下の状態欄に表示<br>2. 続けて別の点をクリックできます<br><br>"
                             "<b>Tips:</b><br>&bull; スナップが効くので端点・中点・交点・線の上の点の正確な座標が読めます<br>"
                             "&bull; 図面には何も描きません。2 点間の長さは [距離計測] (コマンド欄 DI)<br><br>"
                             "<b>ショートカット:</b><br>&bull; Esc: 終了<br><br><b>コマンド欄に入力:</b><br>"
                             "&bull; ID: 点の座標表示"));
    // The two-point circle must have a text of its own and not repeat that of the plain circle.
    EXPECT_NE(guide_content().at(ToolMode::CIRCLE_2P), guide_content().at(ToolMode::CIRCLE));
    EXPECT_TRUE(guide_content().at(ToolMode::CIRCLE_2P).startsWith(QStringLiteral("<b>円 (2 点)</b>")));
}

TEST(GuideContent, TheCommonSectionReadsAsWritten) {
    // The angle example is written "1500&lt;30" because a bare "<" could be read as the start of a
    // tag. The short names quoted in this section are checked only as text: the alias test reads
    // the tools' entries, not this part.
    EXPECT_EQ(pelmio::guide_common_html(),
              QStringLiteral(
                  "<br><hr><b>共通の操作 (どのツールでも)</b><br><b>マウス:</b><br>"
                  "&bull; 左クリック: 点を指す / 図形を選ぶ<br>"
                  "&bull; 右クリック: 近くの端点・頂点へ強力スナップしてその点を指す (選択モードではその図形を選ぶ)。"
                  "何も無い所で右クリックすると編集メニュー (作図中のポリライン・スプラインは確定)。削除モードでは図形を削除<br>"
                  "&bull; 中ボタンのドラッグ: 画面移動 (パン)、ホイール: ズーム (カーソル位置を中心に)<br>"
                  "&bull; Home: 全体表示、ダブルクリック (選択モード): その図形を選んで伸縮モードへ<br>"
                  "<b>キー入力:</b><br>"
                  "&bull; 作図中に数字キー: 長さを数値で指定 (Enter で確定)。「長さ&lt;角度」で角度も指定 (例 1500&lt;30)<br>"
                  "&bull; 式も打てます (例 1820/2・910*3+455): 作図中の数値入力、コマンド欄、オフセット・回転・尺度・配列複写・"
                  "寸法駆動の数値の欄、ハッチと図形ライブラリの数値の欄、プロパティの幅・高さ。使える記号は + - * / ( ) と "
                  "sqrt( )・pi<br>"
                  "&bull; F8: 直交 (水平/垂直に拘束)、F10: 極トラッキング、F11: 追跡、F3: スナップ ON/OFF、F9: グリッドに合わせる "
                  "ON/OFF<br>"
                  "&bull; Esc: 中止・選択解除 (数値入力欄が出ているときは 1 回目で欄を閉じる)、Space / Enter: 直前のコマンドを繰り返す<br>"
                  "&bull; Ctrl+Z / Ctrl+Y: 戻す / やり直し、Delete: 選択を削除、Ctrl+C / Ctrl+V: 図形のコピー / 貼り付け<br>"
                  "<b>コマンド入力:</b> 画面下のコマンド欄に短縮名 (L 線 / C 円 / M 移動 / EM 削除モード など) を打って Enter。"
                  "図面の上で直接打つと 1 文字ずつ別のショートカットとして働きます"));
}

TEST(GuideContent, CommandBarSectionsReadExactly) {
    using T = ToolMode;
    // Both vertex tools carry this same line. The " / " inside its description does no harm, as
    // the alias test splits only what stands before the first ": ".
    const QString pedit = QStringLiteral(
        "PE / PEDIT: ポリライン編集（頂点を追加・頂点を削除・開く / 閉じる・線・円弧をポリラインにする から選ぶ）");
    // Holds only the tools that have a command-bar section, with their bullets in the order shown.
    const std::map<ToolMode, QStringList> expected = {
        {T::SELECT_FENCE, {"FENCE: フェンス"}},
        {T::SELECT_WPOLY, {"WP / WPOLYGON: 多角形の窓"}},
        {T::SELECT_CPOLY, {"CPOLY / CPOLYGON: 多角形の交差"}},
        {T::SELECT_CHAIN, {"CHAIN: 連続した線"}},
        {T::MEASURE_DIST, {"DI: 距離計測"}},
        {T::MEASURE_ID, {"ID: 点の座標表示"}},
        {T::POLYGON, {"PG: 正多角形"}},
        {T::ELLIPSE, {"EL: 楕円"}},
        {T::CIRCLE_2P, {"C2P: 円 (2 点)"}},
        {T::CIRCLE_3P, {"C3P: 円 (3 点)"}},
        {T::ARC_3P, {"A3P: 円弧 (3 点)"}},
        {T::DIM_ANGULAR, {"DAN: 角度寸法"}},
        {T::LEADER, {"LE: 引出線"}},
        {T::PASTE_BASE, {"PB: 基点貼り付け"}},
        {T::SPLINE, {"SPL: スプライン"}},
        {T::REVCLOUD, {"REV: 雲マーク"}},
        {T::POINT_DRAW, {"PO: 点"}},
        {T::TRIM, {"TR: 線伸縮モードに切替"}},
        {T::ERASE, {"EM / DELMODE: 削除モードに切替"}},
        {T::LAYER_OFF_PICK,
         {"LAYOFF: 指した図形のレイヤを非表示", "LAYISO: 選んだ図形のレイヤだけ表示", "LAYON: すべてのレイヤを表示",
          "LAYUNISO / LAYERP: レイヤの表示を元に戻す",
          "LAYERSTATE: レイヤ状態 (名前を付けて残した表示・色などに一度に戻す)"}},
        {T::LAYER_CURRENT_PICK, {"LAYMCUR / ZOKUSHU: 指した図形のレイヤを作図先にする"}},
        {T::CHAMFER, {"CHA: 面取りモードに切替"}},
        {T::CENTER_POINT, {"CEN / CENTERPOINT: 中心点"}},
        {T::CENTERLINE, {"CL / CENTERLINE: 中心線"}},
        {T::PLINE_ADD_VERTEX, {pedit}},
        {T::PLINE_DEL_VERTEX, {pedit}},
        {T::LENGTHEN, {"LEN / LENGTHEN: 長さ変更"}},
        {T::ALIGN, {"AL / ALIGN: 位置合わせ"}},
        {T::DIM_ORDINATE, {"DOR: 座標寸法"}},
        {T::DIM_ARCLEN, {"DAR: 弧長寸法"}},
        {T::DOUBLE_LINE, {"ML / MLINE / DL / 2L: 2線・マルチライン"}},
        {T::MEASURE_AREA, {"AA / AREA: 面積の計測"}},
        {T::MEASURE_ANGLE, {"ANG / ANGLE: 角度の計測"}},
        {T::BREAK_SEG, {"BS / BREAKSEG: 節間消しモードに切替"}},
        {T::BREAK_2P, {"BR / BREAK: 部分消しモードに切替"}},
        {T::ENVELOPE, {"ENV / ENVELOPE / HORAKU: 包絡処理"}},
        {T::MATCH_PROP, {"MA / MATCHPROP: プロパティコピー"}},
        {T::TEXT, {"T / DT / TEXT: テキスト"}},
        {T::MTEXT, {"MT / MTEXT: マルチテキスト"}},
        {T::IMAGE_PLACE, {"IM / IMAGE / IMAGEATTACH: 画像の貼り付け"}},
    };
    // A map built from a list silently drops a repeated key, so the count catches a tool entered
    // twice above.
    ASSERT_EQ(expected.size(), 40u);
    for (const auto& [mode, html] : guide_content()) {
        const auto it = expected.find(mode);
        // A tool missing from the table must have no such section, so adding one to an entry fails
        // here until the table lists it.
        EXPECT_EQ(command_bullets(html), it == expected.end() ? QStringList() : it->second)
            << pelmio::tool_name(mode).toStdString();
    }
}

TEST(GuideContent, EveryAliasNamedDoesWhatTheEntrySays) {
    // An alias leads either to a tool or to a command; the checks below look at the side that the
    // entry promises.
    const std::map<QString, pelmio::AliasTarget> aliases = pelmio::make_alias_map();
    // Aliases of a command-bar section that run an action rather than enter the entry's tool.
    using C = pelmio::CommandId;
    // Any alias of a section that is not listed here must switch to the entry's own tool. LAYOFF,
    // for example, is left out because it enters LAYER_OFF_PICK itself, while its neighbours in
    // the same entry run commands.
    const std::map<QString, C> actions = {
        {"LAYISO", C::layer_isolate_selection}, {"LAYON", C::layer_show_all},
        {"LAYUNISO", C::layer_restore_visibility}, {"LAYERP", C::layer_restore_visibility},
        {"LAYERSTATE", C::layer_states_dialog}, {"PE", C::pline_edit_ask}, {"PEDIT", C::pline_edit_ask},
        {"ML", C::double_line}, {"MLINE", C::double_line}, {"DL", C::double_line}, {"2L", C::double_line},
        {"CL", C::start_centerline_tool}, {"CENTERLINE", C::start_centerline_tool},
        {"AA", C::measure_area}, {"AREA", C::measure_area},
        {"ANG", C::measure_angle}, {"ANGLE", C::measure_angle},
        {"BS", C::break_at_point}, {"BREAKSEG", C::break_at_point},
        {"BR", C::break_between_points}, {"BREAK", C::break_between_points},
        {"ENV", C::envelope}, {"ENVELOPE", C::envelope}, {"HORAKU", C::envelope},
        {"MA", C::match_properties}, {"MATCHPROP", C::match_properties},
        {"T", C::start_text_tool}, {"DT", C::start_text_tool}, {"TEXT", C::start_text_tool},
        {"MT", C::start_mtext_tool}, {"MTEXT", C::start_mtext_tool},
        {"IM", C::start_image_attach}, {"IMAGE", C::start_image_attach}, {"IMAGEATTACH", C::start_image_attach}};
    // Names mentioned inside the text, with what the text says they do.
    const std::map<QString, pelmio::AliasTarget> mentioned = {
        {"DI", {ToolMode::MEASURE_DIST, {}}}, {"CPOLY", {ToolMode::SELECT_CPOLY, {}}},
        {"PB", {ToolMode::PASTE_BASE, {}}},   {"CB", {ToolMode::COPY_BASE, {}}},
        {"F", {ToolMode::FILLET, {}}}, {"BS", {std::nullopt, C::break_at_point}}};
    // Finds names in running text: "コマンド欄 DI" gives DI. The section heading "コマンド欄に入力:" doesn't
    // match, because no space follows 欄.
    const QRegularExpression inline_name(QStringLiteral("コマンド欄 ([A-Z0-9]+)"));
    for (const auto& [mode, html] : guide_content()) {
        const std::string name = pelmio::tool_name(mode).toStdString();
        for (const QString& bullet : command_bullets(html)) {
            // Takes the part before the first ": " and splits it into names: "LAYUNISO / LAYERP:
            // レイヤの表示を元に戻す" gives LAYUNISO and LAYERP.
            for (const QString& alias : bullet.section(QStringLiteral(": "), 0, 0).split(QStringLiteral(" / "))) {
                const auto it = aliases.find(alias);
                // An unknown alias ends the test here, before the iterator is dereferenced.
                ASSERT_NE(it, aliases.end()) << name << ": " << alias.toStdString();
                if (actions.count(alias)) {
                    EXPECT_EQ(it->second.command, actions.at(alias)) << alias.toStdString();
                } else {
                    // The alias's tool is optional, so one that only runs a command fails this
                    // comparison and has to be listed in the actions table.
                    EXPECT_EQ(it->second.tool, mode) << name << ": " << alias.toStdString();
                }
            }
        }
        for (auto m = inline_name.globalMatch(html); m.hasNext();) {
            const QString alias = m.next().captured(1);
            // A name newly mentioned in a text must first be entered in the table above with its
            // meaning; stopping here also keeps the at() calls below from throwing.
            ASSERT_TRUE(mentioned.count(alias)) << name << ": " << alias.toStdString();
            const auto it = aliases.find(alias);
            ASSERT_NE(it, aliases.end()) << alias.toStdString();
            // Both sides are compared, so the target must match in full: BS has to run its command
            // and name no tool.
            EXPECT_EQ(it->second.tool, mentioned.at(alias).tool) << alias.toStdString();
            EXPECT_EQ(it->second.command, mentioned.at(alias).command) << alias.toStdString();
        }
    }
}

TEST(GuideContent, FirstTimeGuidesBelongToTheMarkedTools) {
    // Fixes the number of texts, while the loop checks which tools have one.
    EXPECT_EQ(pelmio::first_time_guides().size(), 25u);
    for (const auto& info : pelmio::TOOL_TABLE) {
        const std::optional<QString> text = pelmio::first_time_guide(info.mode);
        // The flag and the text must agree in both directions: a marked tool without a text fails,
        // and so does a text for an unmarked tool.
        EXPECT_EQ(text.has_value(), pelmio::has_first_time_guide(info.mode)) << info.name;
        if (!text) continue;
        EXPECT_TRUE(text->startsWith(QStringLiteral("【") + pelmio::tool_display_name(info.mode))) << info.name;
        // The first line holds the title in 【】, the second is empty and the text starts on the
        // third. As with the entries, the title may go on after the tool's name.
        EXPECT_TRUE(text->section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("】"))) << info.name;
        EXPECT_TRUE(text->section(QLatin1Char('\n'), 1, 1).isEmpty()) << info.name;
        EXPECT_FALSE(text->contains(QLatin1Char('<'))) << info.name << ": plain text, no markup";
    }
    // The optional is read directly, so LINE must stay among the tools with a first-time guide;
    // the same holds for CORNER below.
    EXPECT_EQ(*pelmio::first_time_guide(ToolMode::LINE),
              QStringLiteral("【直線】\n\n始点をクリック → 終点をクリックで直線を作成します。\n"
                             "スナップが有効な場合、端点や中点に自動吸着します。"));
    EXPECT_EQ(*pelmio::first_time_guide(ToolMode::CORNER),
              QStringLiteral("【コーナー接続】\n\n1 本目の残す側 → 2 本目の残す側をクリック。直線を交点まで伸縮します。\n"
                             "交差している線も、クリックした側を残します。平行な線は接続できません。\n"
                             "Ctrl+Z で戻す / Esc で終了。"));
}

TEST(GuideContent, EveryOneKeyEntryNamedIsAKeyOfTheShortcutList) {
    // The shortcut list is looked up by the bare key letter, the same form the pattern below
    // captures.
    const std::map<QString, QString> keys = pelmio::shortcut_descriptions();
    // One capital directly followed by ": " counts: "&bull; L: 直線モードに切替" matches, "&bull; Esc: 中止"
    // doesn't. "&bull; T / DT / TEXT: テキスト" is passed over too, since a blank follows the T, so
    // that command-bar alias isn't taken for a key.
    const QRegularExpression one_key(QStringLiteral("^&bull; ([A-Z]): "));
    int named = 0;
    for (const auto& [mode, html] : guide_content()) {
        for (const QString& line : lines_of(html)) {
            const QRegularExpressionMatch m = one_key.match(line);
            if (!m.hasMatch()) continue;
            // Counts matching lines, not different letters, so a key named in two entries would
            // count twice.
            ++named;
            EXPECT_TRUE(keys.count(m.captured(1))) << pelmio::tool_name(mode).toStdString() << ": "
                                                   << m.captured(1).toStdString();
        }
    }
    // Without this count the test would also pass if the pattern no longer matched any line.
    // Adding or removing a one-key line in an entry means changing the number and the letters
    // here.
    EXPECT_EQ(named, 8) << "L C A R D M O F";
}
