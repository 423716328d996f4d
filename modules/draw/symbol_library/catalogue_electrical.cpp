// The electrical symbols: 86 general wiring symbols and the 23 of the
// standard-drawing set. Paper millimetres unless the unit says real; wall
// outlets stand on the wall line (the X axis), everything else is centred on
// its base point.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "modules/draw/symbol_library/symbols.h"

namespace pelmio::symbol_library {
namespace {

using Tags = std::vector<std::string>;

/// The side note at the upper right: its left end on x0 when a character is 0.8 h wide.
Prim note(const std::string& text, double x0 = 1.9, double y = 3.2, double h = 1.4) {
    // The text position is its middle, so half the width is added to x0: a count of 2 at height
    // 1.4 gives 1.9 + 1.4 · 0.8 · 2 / 2 = 3.02. Text counting less than one character is treated
    // as one.
    return T(x0 + h * 0.8 * std::max(1.0, char_count(text)) / 2, y, h, text);
}

/// The wall outlet: the circle standing on the wall line, its wall-side half filled.
Prims outlet(const Prims& extra = {}) {
    // The centre is raised by exactly the radius, which puts the lowest point of the circle on the
    // base point. Change one 1.75 and the others have to follow.
    return prims(C(0, 1.75, 1.75), HA(0, 1.75, 1.75, 180, 360), L(-2.5, 0, 2.5, 0), extra);
}

// An outlet with one or two notes to its right. The second line sits at 1.5, that is 1.7 below the
// first, enough for text 1.4 high; when it is empty only the first is drawn.
Prims outlet2(const std::string& line1, const std::string& line2 = {}) {
    Prims extra{note(line1)};
    if (!line2.empty()) extra.push_back(note(line2, 1.9, 1.5));
    return outlet(extra);
}

/// The switch: a filled dot with its note.
Prims sw(const std::string& text) { return prims(C(0, 0, 1.2), H(0, 0, 1.2), note(text, 1.6, 1.2)); }


} // namespace

// Adds the general set section by section. Lights with a real size go through `fixture`,
// everything else ends in `el`; `out` and `swi` only put their group's tag in front and pass on to
// `el`. The lambdas hold the catalogue by reference and are used only within this call.
void build_electrical(Catalogue& c) {
    // Registers one light with two drawings: the real outline in millimetres as the main shape and
    // the paper wiring symbol as the last argument. The default tag applies only when no tags are
    // given, so a call with its own list has to repeat 照明.
    const auto fixture = [&](const std::string& id, const std::string& name, const Prims& real, const Prims& paper,
                             const std::string& desc, const Tags& tags = {"照明"}) {
        c.add(id, name, CAT_ELEC, UNIT_REAL, real, desc + "。代表寸法（最大寸法で調整可）", tags, paper);
    };
    // Registers a symbol that has a paper drawing only; description and tags are passed on
    // unchanged.
    const auto el = [&](const std::string& id, const std::string& name, const Prims& shape, const std::string& desc,
                        const Tags& tags) { c.add(id, name, CAT_ELEC, UNIT_PAPER, shape, desc, tags); };

    // Lighting: a real outline and the paper wiring symbol.
    fixture("EL_FL1", "蛍光灯 (1灯)", prims(CRECT(0, 0, 1250, 150), L(-625, 0, 625, 0)),
            prims(CRECT(0, 0, 8, 1.6), L(-4, 0, 4, 0)), "直管形照明 1250×150 mm。長辺を器具の向きに",
            {"照明", "蛍光灯", "FL"});
    // The tubes lie 50 mm either side of the axis within the 230 mm width. The paper symbol keeps
    // the single lamp's length of 8 and doubles its height from 1.6 to 3.2.
    fixture("EL_FL2", "蛍光灯 (2灯)", prims(CRECT(0, 0, 1250, 230), L(-625, -50, 625, -50), L(-625, 50, 625, 50)),
            prims(CRECT(0, 0, 8, 3.2), L(-4, 0, 4, 0), L(-4, -1.6, 4, -1.6), L(-4, 1.6, 4, 1.6)),
            "直管形照明 1250×230 mm", {"照明", "蛍光灯", "FL"});
    // Descriptions quote diameters while the drawings use radii: φ500 becomes 250 here, and below
    // φ112 becomes 56 and φ155 becomes 77.5. Text and geometry have to be changed together.
    fixture("EL_CEIL", "シーリングライト", prims(C(0, 0, 250)), prims(C(0, 0, 2)), "天井直付け照明 外径φ500 mm");
    fixture("EL_DL", "ダウンライト", prims(C(0, 0, 56), C(0, 0, 50)), prims(C(0, 0, 2), C(0, 0, 1)),
            "外径φ112 mm・埋込穴φ100 mm。内側の円は埋込穴", {"照明", "DL"});
    fixture("EL_PEND", "ペンダント", prims(C(0, 0, 175), T(0, 0, 100, "P")), prims(C(0, 0, 2), T(0, 0, 1.8, "P")),
            "吊下げ照明 外径φ350 mm");
    // Unlike the other lights this one is not centred on its base point. The outline is 110 deep
    // and its middle lies at Y = 55, so its back edge falls on the wall at Y = 0; the paper
    // circle, at height 2 with radius 2, touches the wall the same way.
    fixture("EL_BRK", "ブラケット (壁付照明)", prims(CRECT(0, 55, 200, 110), L(-75, 0, 75, 0)),
            prims(C(0, 2, 2), L(-1.5, 0, 1.5, 0)), "壁付照明 幅200 mm・出しろ110 mm の平面略図。基点が壁面",
            {"照明", "壁付"});
    fixture("EL_EMG", "非常灯", prims(C(0, 0, 77.5), H(0, 0, 77.5)), prims(C(0, 0, 2), H(0, 0, 2)),
            "天井直付け非常用照明 外径φ155 mm (●)", {"照明", "非常", "防災"});
    el("EL_EXIT", "避難口誘導灯", prims(CRECT(0, 0, 4, 4), S({{-2, -2}, {2, -2}, {2, 2}, {-2, 2}})),
       "避難口誘導灯 (塗りつぶした四角)", {"誘導灯", "避難", "防災"});
    // The arrow points to +X: both barbs start at its tip (1.4, 0) and run back 0.9 and 0.8 to
    // either side.
    el("EL_EXITP", "通路誘導灯",
       prims(CRECT(0, 0, 4, 4), L(-1.4, 0, 1.4, 0), L(1.4, 0, 0.5, 0.8), L(1.4, 0, 0.5, -0.8)),
       "通路誘導灯 (四角に矢印)", {"誘導灯", "通路", "防災"});
    // The two curves cover 120° each, left and right of the centre, and leave 60° open at top and
    // bottom. The square version below repeats them and changes only the outline.
    el("EL_ROSC", "引掛シーリング (丸)", prims(C(0, 0, 2), A(0, 0, 1.0, 120, 240), A(0, 0, 1.0, -60, 60)),
       "照明器具を吊る天井の丸形受け口", {"照明", "引掛"});
    el("EL_ROSS", "引掛シーリング (角)", prims(CRECT(0, 0, 4, 4), A(0, 0, 1.0, 120, 240), A(0, 0, 1.0, -60, 60)),
       "照明器具を吊る天井の角形受け口", {"照明", "引掛"});

    // Wall outlets, standing on the wall line.
    const Tags OUT = {"コンセント"};
    // Registers an outlet under the shared tag followed by its own. It adds no geometry, so floor
    // and ceiling outlets centred on the base point use it too.
    const auto out = [&](const std::string& id, const std::string& name, const Prims& shape, const std::string& desc,
                         Tags more = {}) {
        Tags tags = OUT;
        tags.insert(tags.end(), more.begin(), more.end());
        el(id, name, shape, desc, tags);
    };
    out("EL_OUT1", "コンセント (1口)", outlet(), "壁付コンセント。壁側 (基点) を塗る", {"1口"});
    // This and the next four outlets give the text position by hand. Moving them to `outlet2`
    // would shift the notes: for a count of 4, "200V" would go from 3.6 to 1.9 + 1.12 · 4 / 2 =
    // 4.14.
    out("EL_OUT2", "コンセント (2口)", outlet({T(2.6, 3.2, 1.4, "2")}), "壁付コンセント 2口", {"2口"});
    out("EL_OUT2E", "接地コンセント (2口E)", outlet({T(2.8, 3.2, 1.4, "2E")}), "接地極付 2口", {"接地"});
    out("EL_OUTWP", "防水コンセント", outlet({T(3.2, 3.2, 1.4, "WP")}), "屋外用の防水形", {"防水", "屋外"});
    out("EL_OUT200", "コンセント 200V", outlet({T(3.6, 3.2, 1.4, "200V")}), "200V 用", {"200V"});
    out("EL_OUT3P", "動力コンセント (3P)", outlet({T(3.0, 3.2, 1.4, "3P")}), "三相動力用", {"動力"});
    out("EL_FLOOR", "フロアコンセント", prims(C(0, 0, 1.75), C(0, 0, 2.5)), "床付。基点は中心", {"床"});
    // From here on the note's position follows from its length, so a new outlet needs only its
    // text.
    out("EL_OUT3", "コンセント (3口)", outlet2("3"), "壁付コンセント 3口", {"3口"});
    out("EL_OUTE", "接地極付コンセント (E)", outlet2("E"), "接地極付", {"接地"});
    out("EL_OUTET", "接地端子付コンセント (ET)", outlet2("ET"), "接地端子付", {"接地"});
    out("EL_OUTEET", "接地極付接地端子付コンセント (EET)", outlet2("EET"), "接地極付接地端子付", {"接地"});
    out("EL_OUT2ET", "コンセント (2口・接地端子付 2ET)", outlet2("2ET"), "2口・接地端子付", {"接地"});
    out("EL_OUT2EET", "コンセント (2口・接地極付接地端子付 2EET)", outlet2("2EET"), "2口・接地極付接地端子付",
        {"接地"});
    out("EL_OUTLK", "抜け止めコンセント (LK)", outlet2("LK"), "抜け止め形", {"抜け止め"});
    out("EL_OUT2LK", "抜け止めコンセント (2口 2LK)", outlet2("2LK"), "2口・抜け止め形", {"抜け止め"});
    out("EL_OUTT", "引掛形コンセント (T)", outlet2("T"), "引掛形", {"引掛"});
    out("EL_OUTH", "医用コンセント (H)", outlet2("H"), "医用", {"医用"});
    out("EL_OUTEX", "防爆コンセント (EX)", outlet2("EX"), "防爆形", {"防爆"});
    out("EL_OUTEL", "漏電遮断器付コンセント (EL)", outlet2("EL"), "漏電遮断器付", {"漏電"});
    out("EL_OUT20A", "コンセント 20A", outlet2("20A"), "定格 20A", {"20A"});
    // The rating goes on the first line and the earth mark on the second, which keeps the symbol
    // narrow.
    out("EL_OUT20AE", "コンセント 20A 接地極付 (20A E)", outlet2("20A", "E"), "定格 20A・接地極付", {"20A", "接地"});
    // With a count of 7 this note runs from X = 1.9 to 1.9 + 7 · 1.12 = 9.74, far wider than the
    // outlet itself.
    out("EL_OUT20A250", "コンセント 20A 250V 接地極付", outlet2("20A250V", "E"), "定格 20A 250V・接地極付",
        {"20A", "250V", "接地"});
    out("EL_OUTAC", "エアコン用コンセント (200V・接地極付)", outlet2("200V", "E"), "エアコン用 200V・接地極付",
        {"エアコン", "200V", "接地"});
    out("EL_OUT2EWP", "防雨コンセント (2口・接地極付 2E WP)", outlet2("2E", "WP"), "屋外用 2口・接地極付・防雨形",
        {"防雨", "屋外", "接地"});
    out("EL_OUTUSB", "USB 付コンセント", outlet2("USB"), "USB 給電口付", {"USB"});
    // Keeps the wall outlet's radius of 1.75 but is centred on the base point, with two upright
    // strokes in place of the half fill.
    out("EL_OUTCEIL", "天井付コンセント",
        prims(C(0, 0, 1.75), L(-0.6, -1.0, -0.6, 1.0), L(0.6, -1.0, 0.6, 1.0)), "天井付。基点は中心", {"天井"});
    // The ceiling outlet's figure with a triangle below it, whose tip at (0, −1.75) touches the
    // lowest point of the circle.
    out("EL_OUTFL", "床付コンセント (▲付)",
        prims(C(0, 0, 1.75), L(-0.6, -1.0, -0.6, 1.0), L(0.6, -1.0, 0.6, 1.0),
              S({{-1.3, -3.4}, {1.3, -3.4}, {0, -1.75}})),
        "床付。基点は中心", {"床"});

    // Switches: a filled dot.
    const auto swi = [&](const std::string& id, const std::string& name, const Prims& shape, const std::string& desc,
                         Tags more = {}) {
        // The tag list is built afresh on each call, so one switch's extra tags do not reach the
        // next.
        Tags tags = {"スイッチ"};
        tags.insert(tags.end(), more.begin(), more.end());
        el(id, name, shape, desc, tags);
    };
    // The same dot that `sw` draws, kept apart for switches whose note or arrow is placed by hand.
    const Prims dot = prims(C(0, 0, 1.2), H(0, 0, 1.2));
    swi("EL_SW", "スイッチ (片切)", dot, "壁スイッチ (●)", {"片切"});
    swi("EL_SW3", "スイッチ (3路)", prims(dot, T(2.2, 1.2, 1.4, "3")), "3路スイッチ", {"3路"});
    swi("EL_SWD", "調光スイッチ", prims(dot, T(2.6, 1.2, 1.4, "調")), "調光機能付", {"調光"});
    swi("EL_SWP", "パイロットスイッチ (確認表示灯内蔵 L)", prims(dot, T(2.2, 1.2, 1.4, "L")), "確認表示灯内蔵",
        {"表示灯"});
    swi("EL_SWT", "タイマースイッチ", prims(dot, T(2.2, 1.2, 1.4, "T")), "タイマー付", {"タイマー"});
    // From here `sw` places the note by its length: for a count of 2 the middle lies at 1.6 + 1.12
    // = 2.72.
    swi("EL_SW2P", "スイッチ (2極 2P)", sw("2P"), "2極スイッチ", {"2極"});
    swi("EL_SW4", "スイッチ (4路)", sw("4"), "4路スイッチ", {"4路"});
    swi("EL_SWH", "ほたるスイッチ (位置表示灯内蔵 H)", sw("H"), "位置表示灯内蔵", {"ほたる"});
    swi("EL_SW3H", "ほたるスイッチ (3路 3H)", sw("3H"), "3路・位置表示灯内蔵", {"ほたる", "3路"});
    swi("EL_SW3L", "パイロットスイッチ (3路 3L)", sw("3L"), "3路・確認表示灯内蔵", {"表示灯", "3路"});
    swi("EL_SWPULL", "プルスイッチ (P)", sw("P"), "引きひもで操作", {"プル"});
    swi("EL_SWWP", "防雨スイッチ (WP)", sw("WP"), "屋外用の防雨形", {"防雨", "屋外"});
    swi("EL_SWEX", "防爆スイッチ (EX)", sw("EX"), "防爆形", {"防爆"});
    swi("EL_SWDLY", "遅延スイッチ (D)", sw("D"), "切ってから遅れて消える", {"遅延"});
    swi("EL_SWA", "自動点滅器 (A)", sw("A"), "明るさで自動点滅", {"自動点滅"});
    swi("EL_SWRAS", "熱線センサ付自動スイッチ (RAS)", sw("RAS"), "人の動きで点滅", {"センサー", "人感"});
    swi("EL_SWR", "リモコンスイッチ (R)", sw("R"), "リモコンリレー用", {"リモコン"});
    swi("EL_SW20A", "スイッチ 20A", sw("20A"), "定格 20A", {"20A"});
    // The arrow crosses the dot along the 45° diagonal to (2.4, 2.4). The barb ends (1.2, 2.1) and
    // (2.1, 1.2) mirror each other across it, so the head stays symmetrical.
    swi("EL_DIMMER", "調光器 (●に矢印)",
        prims(dot, L(-2.2, -2.2, 2.4, 2.4), L(2.4, 2.4, 1.2, 2.1), L(2.4, 2.4, 2.1, 1.2)), "調光器 (●に矢印)",
        {"調光"});
    // Listed and tagged with the switches but drawn without the shared dot: a ring of radius 1.5
    // round a small filled centre.
    swi("EL_SWPB", "押しボタン", prims(C(0, 0, 1.5), C(0, 0, 0.6), H(0, 0, 0.6)), "押しボタンスイッチ",
        {"押しボタン"});

    // Switchgear and panels.
    el("EL_KS", "開閉器 (S)", box_label(4, 4, 2.0, "S"), "箱開閉器", {"開閉器"});
    el("EL_MCCB", "配線用遮断器 (B)", box_label(4, 4, 2.0, "B"), "配線用遮断器 (ブレーカ)", {"開閉器", "ブレーカ"});
    el("EL_ELCB", "漏電遮断器 (E)", box_label(4, 4, 2.0, "E"), "漏電遮断器", {"開閉器", "漏電"});
    // Longer labels get a wider box and smaller lettering: 4 and 2.0 for one letter, 5 and 1.8
    // here, 6 and 1.6 for MDF.
    el("EL_TSW", "タイムスイッチ (TS)", box_label(5, 4, 1.8, "TS"), "時刻で入切する開閉器", {"開閉器", "タイマー"});
    // The three panels share a 6 × 3 box and are told apart by its inside alone: the half below
    // the diagonal filled here, all of it for the switchboard, just the diagonal for the control
    // panel. The corners ±3 and ±1.5 are half the box size and have to change with it.
    el("EL_PANEL", "分電盤", prims(CRECT(0, 0, 6, 3), S({{-3, -1.5}, {3, -1.5}, {3, 1.5}})), "分電盤 (半分塗り)",
       {"盤"});
    el("EL_SWBD", "配電盤", prims(CRECT(0, 0, 6, 3), S({{-3, -1.5}, {3, -1.5}, {3, 1.5}, {-3, 1.5}})),
       "配電盤 (全塗り)", {"盤"});
    el("EL_CTRL", "制御盤", prims(CRECT(0, 0, 6, 3), L(-3, -1.5, 3, 1.5)), "制御盤 (対角線入り)", {"盤", "制御"});
    el("EL_MDF", "端子盤 (弱電)", box_label(6, 3, 1.6, "MDF"), "弱電の主端子盤", {"盤", "弱電"});

    // Equipment.
    el("EL_FAN", "換気扇", prims(C(0, 0, 2), C(-0.9, 0, 0.8), C(0.9, 0, 0.8)), "換気扇 (電源)", {"換気", "機器"});
    el("EL_MOTOR", "電動機", circle_label(2, 1.8, "M"), "電動機 (モーター)", {"機器", "動力"});
    el("EL_WHM", "電力量計", circle_label(2.2, 1.4, "Wh"), "電力量計 (メーター)", {"計器"});
    // The incoming line and the arrow tip both end at X = −1.5, the left edge of the circle; a new
    // radius has to move them too.
    el("EL_SERV", "引込口",
       prims(C(0, 0, 1.5), L(-4.5, 0, -1.5, 0), S({{-1.5, 0}, {-2.6, 0.6}, {-2.6, -0.6}})),
       "電源の引込口。矢印が引込方向", {"引込"});
    // The wire comes down from Y = 3 to the base point. The bars below follow at steps of 0.8,
    // each 0.7 shorter per side: 2, 1.3, 0.6.
    el("EL_GND", "接地端子", prims(L(0, 3, 0, 0), L(-2, 0, 2, 0), L(-1.3, -0.8, 1.3, -0.8), L(-0.6, -1.6, 0.6, -1.6)),
       "接地 (アース)。基点が接地線の下端", {"接地", "アース"});

    // Fire alarm.
    el("EL_HEAT", "熱感知器", prims(CRECT(0, 0, 4, 2.6), L(-2, 0, 2, 0)), "差動式スポット型熱感知器",
       {"感知器", "防災"});
    el("EL_SMOKE", "煙感知器", circle_label(2, 1.8, "S"), "光電式スポット型煙感知器", {"感知器", "防災"});
    el("EL_PUSH", "発信機", circle_label(2, 1.8, "P"), "火災報知の発信機", {"防災"});
    el("EL_BELL", "非常ベル", circle_label(2, 1.8, "B"), "非常警報ベル", {"防災"});
    // 1.41 is about 2 / √2: the point (1.41, 1.41) is 1.99 from the centre, which brings the ends
    // of the cross to the circle of radius 2.
    el("EL_LAMP", "表示灯", prims(C(0, 0, 2), XMARK(0, 0, 1.41)), "火災報知の表示灯", {"防災"});
    el("EL_EPB", "非常押しボタン", prims(C(0, 0, 2), C(0, 0, 0.8), H(0, 0, 0.8)), "非常警報の押しボタン",
       {"防災", "非常"});

    // Low voltage and sensors.
    el("EL_IPH", "インターホン (親機)", box_label(5, 3.5, 1.3, "IPH"), "インターホン親機", {"弱電", "インターホン"});
    el("EL_IPHS", "インターホン (子機)", box_label(5, 3.5, 1.3, "IP子"), "インターホン子機",
       {"弱電", "インターホン"});
    el("EL_TEL", "電話端子", circle_label(2, 1.8, "T"), "電話用アウトレット", {"弱電", "電話"});
    el("EL_TV", "TV端子", circle_label(2.2, 1.4, "TV"), "テレビ端子", {"弱電", "テレビ"});
    // Three letters need more room, so the radius grows to 2.4 and the lettering shrinks to 1.2.
    el("EL_LAN", "情報コンセント (LAN)", circle_label(2.4, 1.2, "LAN"), "情報用アウトレット", {"弱電", "情報"});
    // The horn's farthest corners (0.9, ±1.4) are 1.66 from the centre and so stay inside the
    // circle of radius 2.
    el("EL_SPK", "スピーカー",
       prims(C(0, 0, 2), P({{-0.8, -0.7}, {-0.8, 0.7}, {0, 0.7}, {0.9, 1.4}, {0.9, -1.4}, {0, -0.7}}, true)),
       "天井スピーカー", {"弱電", "放送"});
    // The body is shifted by −0.5 and runs from X = −2.5 to 1.5, where the lens starts and widens
    // towards 2.8. The direction matters, as the description promises a lens facing +X.
    el("EL_CAM", "防犯カメラ",
       prims(CRECT(-0.5, 0, 4, 2.4), P({{1.5, 0.6}, {2.8, 1.2}, {2.8, -1.2}, {1.5, -0.6}}, true)),
       "防犯カメラ。レンズが +X", {"弱電", "防犯"});
    el("EL_PIR", "人感センサー", circle_label(2.4, 1.3, "人感"), "人感センサー", {"センサー", "人感"});
    el("EL_LUX", "照度センサー", circle_label(2.4, 1.3, "照"), "照度センサー", {"センサー", "照度"});
}

// Adds the standard-drawing set. A few shared bodies and marks are built first, then combined with
// side notes, so a change to one of them alters every symbol made from it.
void build_electrical_standard(Catalogue& c) {
    // Prefixes the key, so SW_WIDE is stored as EL_STD_SW_WIDE, and adds the reference wording to
    // name and description and the set's tag in front of the others. Callers pass the bare key and
    // text.
    const auto add = [&](const std::string& key, const std::string& name, const Prims& shape, const std::string& desc,
                         const Tags& tags) {
        Tags all = {"標準図"};
        all.insert(all.end(), tags.begin(), tags.end());
        c.add("EL_STD_" + key, name + "（標準図参考）", CAT_ELEC, UNIT_PAPER, shape,
              desc + "。国交省標準図（令和7年）を参考にPelmioで作成。凡例・仕様に合わせて傍記してください", all);
    };
    // 0.56 is half of 1.4 · 0.8, half a character's width, so the text's left end stays at X = 2.0
    // whatever its length: a count of 2 is centred at 3.12. That leaves 0.25 beside a circle of
    // radius 1.75.
    const auto label = [](const std::string& text) { return T(2.0 + char_count(text) * 0.56, -0.5, 1.4, text); };
    const Prim diamond = S({{0, 1.5}, {1.5, 0}, {0, -1.5}, {-1.5, 0}});
    const Prim circle = C(0, 0, 1.75);
    Prims slots;
    for (double x : {-0.6, 0.6}) {
        // 3.0625 is 1.75², the radius of `circle` squared, so each stroke ends exactly on the
        // circle: at X = ±0.6 it reaches Y = ±1.64. A new radius has to be entered here as well.
        const double y = std::sqrt(3.0625 - x * x);
        slots.push_back(L(x, -y, x, y));
    }
    // The tip meets the lowest point of `circle`, so the mark fits the bodies built on it.
    const Prim floor_mark = S({{0, -1.75}, {-1.1, -2.8}, {1.1, -2.8}});
    // The 3.5 square just encloses the circle of radius 1.75, and the shallow tray hangs 0.55
    // below its lower edge.
    const Prims raised = prims(CRECT(0, 0, 3.5, 3.5), L(-1.75, -1.75, -1.75, -2.3), L(-1.75, -2.3, 1.75, -2.3),
                               L(1.75, -2.3, 1.75, -1.75));
    // The band's corners (0.6, 1.6) lie 1.71 from the centre, just inside the circle.
    const Prims info = prims(circle, S({{-0.6, -1.6}, {0.6, -1.6}, {0.6, 1.6}, {-0.6, 1.6}}));
    const Prims phone = prims(circle, H(0, 0, 0.7));

    const std::string wide = "ワイド形を示すひし形の配線記号";
    const Tags wide_tags = {"スイッチ", "ワイド"};
    // The eight wide switches share body, description and tags; the side note is the only thing in
    // the drawing that tells them apart.
    add("SW_WIDE", "ワイド形スイッチ", prims(diamond), wide, wide_tags);
    add("SW_WIDE_H", "ワイド形スイッチ・位置表示灯付", prims(diamond, label("H")), wide, wide_tags);
    add("SW_WIDE_L", "ワイド形スイッチ・確認表示灯付", prims(diamond, label("L")), wide, wide_tags);
    add("SW_WIDE_HL", "ワイド形スイッチ・位置／確認表示灯付", prims(diamond, label("HL")), wide, wide_tags);
    add("SW_WIDE_3", "ワイド形スイッチ・3路", prims(diamond, label("3")), wide, wide_tags);
    add("SW_WIDE_3H", "ワイド形スイッチ・3路位置表示灯付", prims(diamond, label("3H")), wide, wide_tags);
    add("SW_WIDE_3L", "ワイド形スイッチ・3路確認表示灯付", prims(diamond, label("3L")), wide, wide_tags);
    add("SW_WIDE_3HL", "ワイド形スイッチ・3路位置／確認表示灯付", prims(diamond, label("3HL")), wide, wide_tags);
    const std::string remote = "回路数・遅延時間・定格は仕様に合わせる";
    const Prims dot = prims(C(0, 0, 1.2), H(0, 0, 1.2));
    // These four differ in their note and share one description, which leaves circuits, delay and
    // rating to the specification.
    add("SW_RM", "リモコンスイッチ・多重伝送用", prims(dot, label("RM")), remote, {"スイッチ", "リモコン"});
    add("SW_RG", "リモコンスイッチ・グループ制御用", prims(dot, label("RG")), remote, {"スイッチ", "リモコン"});
    add("SW_RP", "リモコンスイッチ・パターン制御用", prims(dot, label("RP")), remote, {"スイッチ", "リモコン"});
    add("SW_DF", "遅延スイッチ・照明換気扇用可変形", prims(dot, label("DF")), remote, {"スイッチ", "遅延"});
    add("OUT_CEIL_LK", "天井コンセント・抜止形 LK", prims(circle, slots, label("LK")), "天井付・抜止形の配線記号",
        {"コンセント", "天井", "抜け止め"});
    add("OUT_OA", "二重床用コンセント", prims(circle, slots, raised),
        "二重床用の配線記号。接地極付、口数等は仕様による", {"コンセント", "床", "OA"});
    // The outer square of 4.5 keeps 0.5 clear of the circle on each side and sets this outlet
    // apart from the ceiling one.
    add("OUT_EMERGENCY", "非常コンセント", prims(circle, slots, CRECT(0, 0, 4.5, 4.5)), "非常用コンセントの配線記号",
        {"コンセント", "非常", "防災"});
    const std::string connector = "通信コネクタの種類・個数は仕様による";
    add("LAN_WALL", "壁付情報用アウトレット", prims(info, HA(0, 0, 1.75, 120, 240)), connector, {"弱電", "情報", "LAN"});
    // Floor and raised-floor versions reuse the same body and swap only the mounting mark; the
    // telephone outlets below do the same with `phone`.
    add("LAN_FLOOR", "床付情報用アウトレット", prims(info, floor_mark), connector, {"弱電", "情報", "LAN"});
    add("LAN_OA", "二重床情報アウトレット", prims(info, raised), connector, {"弱電", "情報", "LAN"});
    add("TEL_FLOOR", "床付電話用アウトレット", prims(phone, floor_mark), connector, {"弱電", "電話"});
    add("TEL_OA", "二重床電話用アウトレット", prims(phone, raised), connector, {"弱電", "電話"});
    const std::string device = "機器の位置を示す配線記号。外形寸法ではありません";
    // Network devices use one 6 × 3 box that marks a position only, so the description warns
    // against reading its size as the device's.
    add("ROUTER", "ルータ", box_label(6, 3, 1.5, "RT"), device, {"弱電", "ネットワーク"});
    add("NETSW", "ネットワークスイッチ", box_label(6, 3, 1.5, "SW"), device, {"弱電", "ネットワーク"});
    add("PBX", "電話交換装置", box_label(6, 3, 1.5, "PBX"), device, {"弱電", "電話"});
}

} // namespace pelmio::symbol_library
