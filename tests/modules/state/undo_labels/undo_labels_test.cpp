/*
 * Checks how the internal description of an undo step becomes the Japanese label shown to the
 * user. A table of description and label pairs is run through label(), and a second test looks up
 * entity type names directly and confirms that both namespaces expose one shared table. The rows
 * do not depend on each other, so their order is free.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "modules/state/undo_labels/undo_labels.h"

namespace pelmio::undo_labels {
namespace {

struct Case {
    // A missing description is a separate case from an empty string, although both must give the
    // general label 操作.
    std::optional<std::string> description;
    std::string label;
};

TEST(UndoLabels, DescriptionsBecomeTheLabelsUsersSee) {
    // The rows pin the fallbacks too: the unknown type WIDGET becomes 図形, and text that fits no
    // pattern, such as "3 Moves", comes back unchanged. "A → B → C" is split at its last arrow,
    // giving 「A → B」 and 「C」.
    const Case cases[] = {
        {std::nullopt, "操作"},
        {"", "操作"},
        {"   ", "操作"},
        {"Paste", "貼り付け"},
        {" Paste 12 ", "貼り付け (12 個)"},
        {"Move", "移動"},
        {"Delete LINE", "削除 (線)"},
        {"Delete 3DFACE", "削除 (3D 面)"},
        {"Delete line", "削除 (線)"},
        {"Delete WIDGET", "削除 (図形)"},
        {"Move CIRCLE", "移動 (円)"},
        {"Dim_radius_dim", "半径寸法"},
        {"Dim_spiral_dim", "寸法"},
        {"add_line", "線を描く"},
        {"add_polyline2d", "ポリラインを描く"},
        {"add_torus", "作図"},
        {"ChangeColorCommand", "色の変更"},
        {"BatchCommand", "まとめた操作"},
        {"ChangeTextStyleCommand", "操作"},
        {"Explode 3", "分解 (3 個)"},
        {"Join 2", "結合 (2 本)"},
        {"ArrayRect 3x4", "矩形配列複写 (3 行 × 4 列)"},
        {"ArrayPolar 6", "極座標配列複写 (6 個)"},
        {"Make block 扉 A", "ブロックを作る「扉 A」"},
        {"Color (5 entities)", "色の変更 (5 個)"},
        {"FlattenColor (7 entities)", "色をそろえる (7 個)"},
        {"BatchLayerColor (2 layers)", "レイヤの色の一括変更 (2 レイヤ)"},
        {"BatchLayerTransparency (3 layers)", "レイヤの透過度の一括変更 (3 レイヤ)"},
        {"LayerTransparency: 壁 外 30%", "レイヤの透過度「壁 外」30%"},
        {"Transparency 29%", "透過度 29%"},
        {"Transparency", "透過度"},
        {"Layer->壁", "レイヤの変更「壁」"},
        {"LayerProp: A-WALL", "レイヤのプロパティ「A-WALL」"},
        {"Lineweight: 0.35 mm", "線の太さ「0.35 mm」"},
        {"RenameLayer: A → B → C", "レイヤ名の変更「A → B」→「C」"},
        {"DeleteLayer: 壁", "レイヤの削除「壁」"},
        {"Hatch_ANSI31", "ハッチ「ANSI31」"},
        {"グループにする「扉」(3 個)", "グループにする「扉」(3 個)"},
        {"ロックしたレイヤ", "ロックしたレイヤ"},
        {"Stretch: (2 grips)", "Stretch: (2 grips)"},
        {"Move 3 things!", "Move 3 things!"},
        {"3 Moves", "3 Moves"},
    };
    for (const Case& c : cases) {
        // The view borrows the text of the table row, which outlives the call.
        const std::optional<std::string_view> description =
            c.description ? std::optional<std::string_view>(*c.description) : std::nullopt;
        EXPECT_EQ(label(description), c.label) << (c.description ? *c.description : "(nothing)");
    }
}

TEST(UndoLabels, TypeNameIsTheProgramsOneTable) {
    EXPECT_EQ(type_name("arc_dimension"), "弧長寸法");
    EXPECT_EQ(type_name("MLEADER"), "引出線");
    EXPECT_EQ(label("Delete MULTILEADER"), "削除 (引出線)");
    EXPECT_EQ(type_name("HELIX"), "図形");
    // Addresses are compared because a second table with equal entries would pass a comparison of
    // contents.
    EXPECT_EQ(&TYPE_NAMES[0], &pelmio::TYPE_NAMES[0]);
}

} // namespace
} // namespace pelmio::undo_labels
