// Comparing two drawings: what counts as the same entity (direction of a
// line, rounding, order, block names, handles), what pairs as a change and
// what stays a removal and an addition, what becomes a warning, and that a
// cancel is felt within one entity.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>

#include "dxf/document/blocks.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/geometry/transform.h"
#include "dxf/model/type_ids.h"
#include "dxf/named/images.h"
#include "dxf/named/table_rows.h"
#include "modules/io/drawing_compare/drawing_compare.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "tests/corpus_dir.h"

namespace pelmio::drawing_compare {
namespace {

using dxf::Document;
using dxf::Vec3;

// Both sides of a pair get the same version, so the version cannot be what differs.
std::unique_ptr<Document> fresh() { return dxf::new_document(dxf::R2010); }

// The tables below fill this by position: added, removed, changed, unchanged, warnings. {1, 1, 0,
// 0, 0} is thus one entity gone and another come.
struct Counts {
    std::size_t added = 0, removed = 0, changed = 0, unchanged = 0, warnings = 0;
    bool operator==(const Counts&) const = default;
};

// GoogleTest prints a failed comparison through this operator, so a mismatch reads as named
// counts.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "added " << c.added << ", removed " << c.removed << ", changed " << c.changed << ", unchanged "
               << c.unchanged << ", warnings " << c.warnings;
}

Counts counts_of(const Comparison& r) {
    Counts c;
    for (const Difference& d : r.differences) {
        if (d.kind == KIND_ADDED) ++c.added;
        else if (d.kind == KIND_REMOVED) ++c.removed;
        else if (d.kind == KIND_CHANGED) ++c.changed;
    }
    c.unchanged = r.unchanged;
    c.warnings = r.warnings.size();
    return c;
}

/// A block "name" holding a line and a circle, based at `base`.
void door_block(Document& doc, const std::string& name, Vec3 base = {}) {
    // The base only shifts where the contents land: the line and the circle keep their block
    // coordinates whatever it is.
    auto block = doc.blocks().new_block(name, base);
    dxf::add_line(*block, {0, 0, 0}, {900, 0, 0});
    dxf::add_circle(*block, {0, 0, 0}, 900);
}

/// A drawing that inserts itself through `depth` blocks: B1 → B2 → … → B<depth>.
void block_chain(Document& doc, int depth) {
    // Runs from the deepest block up, so B<i+1> exists before B<i> refers to it. Depth 3 makes B3,
    // then B2 holding B3, then B1 holding B2. The deepest block holds only its line, which ends
    // the chain.
    for (int i = depth; i >= 1; --i) {
        auto block = doc.blocks().new_block("B" + std::to_string(i));
        dxf::add_line(*block, {0, 0, 0}, {double(i), 0, 0});
        if (i < depth) dxf::add_blockref(*block, "B" + std::to_string(i + 1), {1, 0, 0});
    }
    dxf::add_blockref(doc.modelspace(), "B1", {0, 0, 0});
}

struct Case {
    const char* name;
    std::function<void(Document&)> old_side;
    std::function<void(Document&)> new_side;
    Counts expected;
    // The ending the first warning must have; left empty, the warning texts are not checked.
    const char* warning_end = "";
};

TEST(Compare, TellsAddedRemovedChangedAndUnchanged) {
    const Vec3 A{0, 0, 0}, B{1000, 500, 0};
    auto line_ab = [=](Document& d) { dxf::add_line(d.modelspace(), A, B); };
    // Geometry and the words of a text say which entity it is, so a difference there is a removal
    // beside an addition. A difference only in colour, layer or line-type scale is one change.
    // Coordinates are compared rounded to six decimals: a shift of 2e-8 vanishes and leaves the
    // line unchanged, while 2e-6 remains and gives {1, 1, 0, 0, 0}.
    const Case cases[] = {
        {"a line drawn the other way round", line_ab,
         [=](Document& d) { dxf::add_line(d.modelspace(), B, A); }, {0, 0, 0, 1, 0}},
        {"a move under the sixth decimal", line_ab,
         [=](Document& d) { dxf::add_line(d.modelspace(), {A.x + 2e-8, A.y, 0}, B); }, {0, 0, 0, 1, 0}},
        {"a circle off its default centre by less than the rounding",
         [](Document& d) { dxf::add_circle(d.modelspace(), {0, 0, 0}, 3); },
         [](Document& d) { dxf::add_circle(d.modelspace(), {-3e-8, 2e-8, 0}, 3); }, {0, 0, 0, 1, 0}},
        {"a move above the sixth decimal", line_ab,
         [=](Document& d) { dxf::add_line(d.modelspace(), {A.x + 2e-6, A.y, 0}, B); }, {1, 1, 0, 0, 0}},
        {"a recoloured line", line_ab,
         [=](Document& d) { dxf::add_line(d.modelspace(), A, B, {{"color", std::int64_t{1}}}); }, {0, 0, 1, 0, 0}},
        {"a line moved to another layer", line_ab,
         [=](Document& d) {
             // The new layer itself is not counted; only the line that now lies on it is.
             d.layers().add("壁");
             dxf::add_line(d.modelspace(), A, B, {{"layer", std::string("壁")}});
         },
         {0, 0, 1, 0, 0}},
        {"two identical circles recoloured: the pairing is ambiguous",
         [](Document& d) {
             dxf::add_circle(d.modelspace(), {5, 5, 0}, 3);
             dxf::add_circle(d.modelspace(), {5, 5, 0}, 3);
         },
         [](Document& d) {
             // Each old circle could belong to either new one, so no pair is formed and the result
             // is two removals and two additions, not two changes.
             dxf::add_circle(d.modelspace(), {5, 5, 0}, 3, {{"color", std::int64_t{3}}});
             dxf::add_circle(d.modelspace(), {5, 5, 0}, 3, {{"color", std::int64_t{3}}});
         },
         {2, 2, 0, 0, 0}},
        {"three lines against two",
         [=](Document& d) {
             for (int i = 0; i < 3; ++i) line_ab(d);
         },
         [=](Document& d) {
             // Equal entities are matched by number: three against two leaves two unchanged and
             // one removed.
             for (int i = 0; i < 2; ++i) line_ab(d);
         },
         {0, 1, 0, 2, 0}},
        {"a reference to a block renamed, contents and base unchanged",
         [](Document& d) {
             door_block(d, "DOOR");
             dxf::add_blockref(d.modelspace(), "DOOR", {10, 20, 0});
         },
         [](Document& d) {
             // A reference is compared by what its block draws, not by the block's name.
             door_block(d, "片開き戸");
             dxf::add_blockref(d.modelspace(), "片開き戸", {10, 20, 0});
         },
         {0, 0, 0, 1, 0}},
        {"a block whose base point moved",
         [](Document& d) {
             door_block(d, "DOOR");
             dxf::add_blockref(d.modelspace(), "DOOR", {10, 20, 0});
         },
         [](Document& d) {
             // The contents land at the insertion point less the base, so the door's corner moves
             // from x = 10 to 10 - 5 = 5. That is a move, although the reference's own values are
             // the same.
             door_block(d, "DOOR", {5, 0, 0});
             dxf::add_blockref(d.modelspace(), "DOOR", {10, 20, 0});
         },
         {1, 1, 0, 0, 0}},
        {"$LTSCALE changed: every entity a change",
         [=](Document& d) {
             line_ab(d);
             dxf::add_circle(d.modelspace(), {5, 5, 0}, 3);
         },
         [=](Document& d) {
             // This header variable scales the line-type patterns of the whole drawing, so it
             // alters how entities look without touching any of them.
             d.header().set("$LTSCALE", 10.0);
             line_ab(d);
             dxf::add_circle(d.modelspace(), {5, 5, 0}, 3);
         },
         {0, 0, 2, 0, 0}},
        {"a layer recoloured: its entities change, the others stay",
         [=](Document& d) {
             d.layers().add("壁")->set("color", std::int64_t{1});
             dxf::add_line(d.modelspace(), A, B, {{"layer", std::string("壁")}});
             dxf::add_circle(d.modelspace(), {5, 5, 0}, 3);
         },
         [=](Document& d) {
             // The line takes its colour from the layer, so 1 against 5 is a change although its
             // own attributes are equal. The circle lies on layer 0 and stays unchanged.
             d.layers().add("壁")->set("color", std::int64_t{5});
             dxf::add_line(d.modelspace(), A, B, {{"layer", std::string("壁")}});
             dxf::add_circle(d.modelspace(), {5, 5, 0}, 3);
         },
         {0, 0, 1, 1, 0}},
        {"a layer switched off is not a change",
         [=](Document& d) {
             d.layers().add("壁")->set("color", std::int64_t{1});
             dxf::add_line(d.modelspace(), A, B, {{"layer", std::string("壁")}});
         },
         [=](Document& d) {
             dxf::Layer(d.layers().add("壁")).set_color(1);
             // DXF marks a layer as off by a negative colour number, so colour 1 is stored as -1.
             // The sign must not be taken for another colour.
             dxf::Layer(d.layers().get("壁")).off();
             dxf::add_line(d.modelspace(), A, B, {{"layer", std::string("壁")}});
         },
         {0, 0, 0, 1, 0}},
        {"an IMAGE: one warning only",
         line_ab,
         [=](Document& d) {
             line_ab(d);
             auto def = dxf::add_image_def(d, "photo.png", {640, 480});
             // The image gives a warning in place of an addition, so the added count stays 0.
             dxf::add_image(d.modelspace(), def->handle(), {0, 0, 0}, {64, 48}, {640, 480});
         },
         {0, 0, 0, 1, 1}, "unsupported external/3D content"},
        {"a block that inserts itself", line_ab,
         [=](Document& d) {
             line_ab(d);
             auto loop = d.blocks().new_block("LOOP");
             dxf::add_line(*loop, {0, 0, 0}, {1, 1, 0});
             // Following this reference would never end. The one in model space becomes a single
             // warning, and the plain line is still compared.
             dxf::add_blockref(*loop, "LOOP", {2, 0, 0});
             dxf::add_blockref(d.modelspace(), "LOOP", {0, 0, 0});
         },
         {0, 0, 0, 1, 1}, "cyclic block reference"},
        {"a chain of blocks 65 deep", line_ab,
         [=](Document& d) {
             line_ab(d);
             block_chain(d, 65);
         },
         {0, 0, 0, 1, 1}, "cyclic block reference"},
        {"a chain of blocks 64 deep is compared", line_ab,
         [=](Document& d) {
             line_ab(d);
             // The last depth that is followed; one more block gives the same warning as a real
             // cycle. The whole chain counts as one addition, because only the reference in model
             // space is an entity of its own here.
             block_chain(d, 64);
         },
         {1, 0, 0, 1, 0}},
        {"a reference to a missing block", line_ab,
         [=](Document& d) {
             line_ab(d);
             dxf::add_blockref(d.modelspace(), "NOWHERE", {0, 0, 0});
         },
         {0, 0, 0, 1, 1}, "missing block"},
        {"a coordinate that is not a number", line_ab,
         [=](Document& d) {
             line_ab(d);
             // The factories refuse it; a damaged file or a failed computation can leave one.
             auto circle = dxf::add_circle(d.modelspace(), {0, 0, 0}, 3);
             // Writing straight to the attribute store goes round the factory's check. NaN is not
             // equal even to itself, so such a circle could never be matched and has to become a
             // warning.
             circle->attribs().set_point(circle->schema().index_of("center").value(),
                                         {std::numeric_limits<double>::quiet_NaN(), 0, 0});
         },
         {0, 0, 0, 1, 1}, "non-finite coordinate"},
        {"entities swapped in drawing order only",
         [=](Document& d) {
             line_ab(d);
             dxf::add_circle(d.modelspace(), {5, 5, 0}, 3);
             dxf::add_text(d.modelspace(), "居間", {{"insert", Vec3{1, 2, 0}}, {"height", 250.0}});
         },
         [=](Document& d) {
             // The same three entities in reverse order, so matching cannot rest on their position
             // in the list.
             dxf::add_text(d.modelspace(), "居間", {{"insert", Vec3{1, 2, 0}}, {"height", 250.0}});
             dxf::add_circle(d.modelspace(), {5, 5, 0}, 3);
             line_ab(d);
         },
         {0, 0, 0, 3, 0}},
        {"two empty drawings", [](Document&) {}, [](Document&) {}, {0, 0, 0, 0, 0}},
        {"far out at 1e10", [](Document& d) { dxf::add_line(d.modelspace(), {1e10, 1e10, 0}, {1e10 + 1, 1e10, 0}); },
         [](Document& d) { dxf::add_line(d.modelspace(), {1e10 + 1, 1e10, 0}, {1e10, 1e10, 0}); }, {0, 0, 0, 1, 0}},
        {"a text whose words changed",
         [](Document& d) { dxf::add_text(d.modelspace(), "居間", {{"insert", Vec3{1, 2, 0}}}); },
         [](Document& d) { dxf::add_text(d.modelspace(), "食堂", {{"insert", Vec3{1, 2, 0}}}); }, {1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto old_doc = fresh(), new_doc = fresh();
        c.old_side(*old_doc);
        c.new_side(*new_doc);
        // Both runs use the same two drawings, which works because a comparison leaves them as
        // they were.
        for (std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
            CompareOptions options;
            options.threads = threads;
            const Comparison r = compare(*old_doc, *new_doc, options);
            EXPECT_EQ(counts_of(r), c.expected) << c.name << " on " << threads << " threads";
            // An expected warning that is absent has already failed the count above; the second
            // condition only keeps front() off an empty list.
            if (*c.warning_end && !r.warnings.empty()) {
                const std::string& w = r.warnings.front();
                EXPECT_TRUE(w.ends_with(c.warning_end)) << c.name << ": " << w;
                // The cases that expect a warning put the odd entity in the new drawing, hence
                // this prefix.
                EXPECT_TRUE(w.starts_with("新図面: ")) << c.name << ": " << w;
            }
        }
    }
}

TEST(Compare, PairsAChangeWithBothEntitiesAndListsInOrder) {
    auto old_doc = fresh(), new_doc = fresh();
    auto kept = dxf::add_line(old_doc->modelspace(), {0, 0, 0}, {1, 0, 0});
    auto recoloured_old = dxf::add_circle(old_doc->modelspace(), {0, 0, 0}, 5);
    auto gone = dxf::add_line(old_doc->modelspace(), {0, 0, 0}, {0, 9, 0});
    // The kept line drawn the other way round: it has to count as unchanged and appear in no
    // difference.
    dxf::add_line(new_doc->modelspace(), {1, 0, 0}, {0, 0, 0});
    auto came = dxf::add_circle(new_doc->modelspace(), {50, 0, 0}, 5);
    // Drawn after the circle that is new, yet its change is listed first, so the list does not
    // follow the new drawing's order.
    auto recoloured_new = dxf::add_circle(new_doc->modelspace(), {0, 0, 0}, 5, {{"color", std::int64_t{2}}});
    const Comparison r = compare(*old_doc, *new_doc);
    // Asserted, since the checks below index the list up to 2.
    ASSERT_EQ(r.differences.size(), 3u);
    EXPECT_EQ(r.differences[0].kind, KIND_CHANGED);
    // The result hands back the entities of the two drawings themselves, not copies, so the
    // pointers must be equal.
    EXPECT_EQ(r.differences[0].old_entity, recoloured_old);
    EXPECT_EQ(r.differences[0].new_entity, recoloured_new);
    EXPECT_EQ(r.differences[1].kind, KIND_REMOVED);
    EXPECT_EQ(r.differences[1].old_entity, gone);
    // A removal has no new entity and an addition no old one; only a change carries both.
    EXPECT_FALSE(r.differences[1].new_entity);
    EXPECT_EQ(r.differences[2].kind, KIND_ADDED);
    EXPECT_EQ(r.differences[2].new_entity, came);
    EXPECT_FALSE(r.differences[2].old_entity);
    EXPECT_EQ(r.unchanged, 1u);
    (void)kept;
}

TEST(Compare, WarningNamesSideTypeAndHandle) {
    auto old_doc = fresh(), new_doc = fresh();
    auto bad = dxf::add_blockref(old_doc->modelspace(), "NOWHERE", {0, 0, 0});
    const Comparison r = compare(*old_doc, *new_doc);
    ASSERT_EQ(r.warnings.size(), 1u);
    // The whole wording is fixed here: the side, the type, the handle after a "#", then the
    // reason.
    EXPECT_EQ(r.warnings[0], "旧図面: INSERT #" + bad->handle() + ": missing block");
    // An entity that was warned about must not turn up as a removal as well.
    EXPECT_TRUE(r.differences.empty());
}

TEST(Compare, AttributesCountButNotTheirOrder) {
    auto old_doc = fresh(), new_doc = fresh(), other = fresh();
    // The third drawing needs the block too, or its reference would end as a missing-block
    // warning.
    for (Document* d : {old_doc.get(), new_doc.get(), other.get()}) door_block(*d, "DOOR");
    auto a = dxf::add_blockref(old_doc->modelspace(), "DOOR", {0, 0, 0});
    dxf::add_attrib(*a, "NO", "1", {0, 0, 0});
    dxf::add_attrib(*a, "ROOM", "居間", {0, 100, 0});
    auto b = dxf::add_blockref(new_doc->modelspace(), "DOOR", {0, 0, 0});
    dxf::add_attrib(*b, "ROOM", "居間", {0, 100, 0});
    dxf::add_attrib(*b, "NO", "1", {0, 0, 0});
    // One drawing has NO before ROOM and the other ROOM before NO; both references must count as
    // equal.
    EXPECT_EQ(counts_of(compare(*old_doc, *new_doc)), (Counts{0, 0, 0, 1, 0}));
    auto c = dxf::add_blockref(other->modelspace(), "DOOR", {0, 0, 0});
    dxf::add_attrib(*c, "ROOM", "食堂", {0, 100, 0});
    dxf::add_attrib(*c, "NO", "1", {0, 0, 0});
    // Another attribute value makes it another reference: a removal and an addition, not a change.
    EXPECT_EQ(counts_of(compare(*old_doc, *other)), (Counts{1, 1, 0, 0, 0}));
}

TEST(Compare, CancelIsFeltWithinOneEntity) {
    auto old_doc = fresh(), new_doc = fresh();
    door_block(*old_doc, "DOOR");
    for (int i = 0; i < 300; ++i) {
        dxf::add_line(old_doc->modelspace(), {double(i), 0, 0}, {double(i), 1, 0});
        dxf::add_blockref(old_doc->modelspace(), "DOOR", {double(i), 5, 0});
    }
    // Every answer counted: once the answer turns, the next question must be the last.
    for (int turn_at : {1, 2, 40, 401}) {
        int asked = 0, asked_after = 0;
        auto cancel = [&] {
            ++asked;
            if (asked < turn_at) return false;
            ++asked_after;
            return true;
        };
        CompareOptions one;
        // With one thread no other worker can still ask after the turn, so exactly one true answer
        // is a fair demand, and the plain int counters need no lock.
        one.threads = 1;
        EXPECT_THROW(compare(*old_doc, *new_doc, one, cancel), Cancelled) << turn_at;
        EXPECT_EQ(asked_after, 1) << turn_at;
    }
    // Set from the start, so the first question already cancels. It is atomic because the callback
    // may be asked from several threads.
    std::atomic<bool> flag{true};
    EXPECT_THROW(compare(*old_doc, *new_doc, 6, [&] { return flag.load(); }), Cancelled);
}

TEST(Compare, ManyThreadsGiveTheOneThreadResult) {
    auto old_doc = fresh(), new_doc = fresh();
    for (Document* d : {old_doc.get(), new_doc.get()}) door_block(*d, "DOOR");
    for (int i = 0; i < 3000; ++i) {
        const double x = i * 7.0;
        dxf::add_line(old_doc->modelspace(), {x, 0, 0}, {x, 100, 0});
        // i % 97 is 0 for 0, 97, … 2910, which is 31 lines. Being longer, each gives a removal and
        // an addition.
        dxf::add_line(new_doc->modelspace(), {x, 0, 0}, {x, i % 97 == 0 ? 101.0 : 100.0, 0});
        dxf::add_circle(old_doc->modelspace(), {x, 50, 0}, 10);
        // i % 89 is 0 for 34 values of i, up to 2937, and those circles turn red. The others get
        // 256, the by-layer colour, written out; it must count the same as a colour left unset.
        dxf::add_circle(new_doc->modelspace(), {x, 50, 0}, 10, {{"color", std::int64_t{i % 89 == 0 ? 1 : 256}}});
        dxf::add_blockref(old_doc->modelspace(), "DOOR", {x, 200, 0});
        dxf::add_blockref(new_doc->modelspace(), "DOOR", {x, 200, 0});
    }
    CompareOptions one, many;
    one.threads = 1;
    many.threads = 8;
    const Comparison a = compare(*old_doc, *new_doc, one), b = compare(*old_doc, *new_doc, many);
    ASSERT_EQ(a.differences.size(), b.differences.size());
    for (std::size_t i = 0; i < a.differences.size(); ++i) {
        // Kind, entities and place in the list must all agree, so the order may not depend on
        // which thread finishes first.
        EXPECT_EQ(a.differences[i].kind, b.differences[i].kind) << i;
        EXPECT_EQ(a.differences[i].old_entity, b.differences[i].old_entity) << i;
        EXPECT_EQ(a.differences[i].new_entity, b.differences[i].new_entity) << i;
    }
    EXPECT_EQ(a.unchanged, b.unchanged);
    // Of the 9000 entities on each side, 31 lines and 34 circles do not match, which leaves 8935
    // unchanged.
    EXPECT_EQ(counts_of(a), (Counts{31, 31, 34, 3 * 3000 - 31 - 34, 0}));
}

TEST(Compare, NeverChangesEitherDrawing) {
    auto old_doc = fresh(), new_doc = fresh();
    door_block(*old_doc, "DOOR");
    dxf::add_blockref(old_doc->modelspace(), "DOOR", {0, 0, 0});
    dxf::add_line(new_doc->modelspace(), {0, 0, 0}, {1, 1, 0});
    const std::string before_old = dxf::write_string(*old_doc), before_new = dxf::write_string(*new_doc);
    // The result is dropped on purpose; only what the call does to its two arguments matters here.
    compare(*old_doc, *new_doc);
    EXPECT_EQ(dxf::write_string(*old_doc), before_old);
    EXPECT_EQ(dxf::write_string(*new_doc), before_new);
}

// ------------------------------------------------------------ real drawings

/// The drawing as written and read back, the way a save and a reopen give it.
std::unique_ptr<Document> saved_and_read(const Document& doc, const std::string& text = {}) {
    // With a text given, that text is read and `doc` is not used.
    return dxf::read_bytes(text.empty() ? dxf::write_string(doc) : text);
}

/// The DXF text with every block-name line `from` (after code 2 or 3) written as `to`.
std::string rename_block_lines(const std::string& text, const std::string& from, const std::string& to) {
    std::istringstream in(text);
    std::string out, line, code;
    while (std::getline(in, line)) {
        // getline leaves the "\r" of a CRLF ending on the line, and with it neither the name nor
        // the code would match.
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\r') bare.pop_back();
        // `code` is the line before this one. Writers pad group codes with spaces, as in "  2", so
        // these go before the comparison.
        std::string trimmed = code;
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        // DXF alternates group codes and values, so a block name is the value right after a 2 or a
        // 3: "  2" then "DOOR" becomes "  2" then "RENAMED_DOOR". The whole line must match, which
        // leaves longer names that contain `from` alone.
        out += ((trimmed == "2" || trimmed == "3") && bare == from) ? to : line;
        out += '\n';
        code = bare;
    }
    return out;
}

TEST(CompareCorpus, ASaveAsHasNoDifferenceThoughHandlesRepeat) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = load_dxf(test::corpus_file("dxf/duplicate_handles.dxf").string());
    // The drawing holds repeated handles, so entities must be matched by what they are and not by
    // handle.
    auto again = saved_and_read(*doc);
    const Comparison r = compare(*doc, *again);
    EXPECT_TRUE(r.differences.empty()) << r.differences.size();
    // Without this, a comparison that saw no entities at all would pass.
    EXPECT_GT(r.unchanged, 0u);
}

TEST(CompareCorpus, ABlockRenamedIsNoDifference) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = load_dxf(test::corpus_file("dxf/custom_blocks.dxf").string());
    std::string renamed_block;
    // Names with a leading "*" belong to layouts and anonymous blocks and are passed over. The
    // loop does not stop at the first hit, so the last named block is the one renamed.
    for (const dxf::BlockLayoutPtr& b : doc->blocks().all())
        if (b && !b->name().empty() && b->name()[0] != '*') renamed_block = b->name();
    ASSERT_FALSE(renamed_block.empty());
    const std::string text = rename_block_lines(dxf::write_string(*doc), renamed_block, "RENAMED_" + renamed_block);
    auto renamed = saved_and_read(*doc, text);
    // Shows that the renaming took effect; otherwise two equal drawings would be compared and the
    // test would prove nothing.
    ASSERT_TRUE(renamed->blocks().find("RENAMED_" + renamed_block));
    ASSERT_FALSE(renamed->blocks().find(renamed_block));
    const Comparison r = compare(*doc, *renamed);
    EXPECT_TRUE(r.differences.empty()) << r.differences.size();
    EXPECT_GT(r.unchanged, 0u);
}

TEST(CompareCorpus, AJwwDrawingAgainstItsDxfSave) {
    PELMIO_REQUIRE_CORPUS();
    for (const auto& path : test::corpus_files("jww", ".jww")) {
        auto doc = load_dxf(path.string());
        auto saved = saved_and_read(*doc);
        const Comparison r = compare(*doc, *saved);
        EXPECT_TRUE(r.differences.empty()) << path << ": " << r.differences.size();
        // Nothing in these drawings may be set aside either, since a warned entity would be
        // missing from the differences.
        EXPECT_TRUE(r.warnings.empty()) << path;
    }
}

TEST(CompareCorpus, AJwwDrawingAgainstAnEditedCopy) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = load_dxf(test::corpus_file("jww/ezjww_sqr-circle-blocks.jww").string());
    auto edited = saved_and_read(*doc);
    // One entity moved, one recoloured, a text added, as edits in the window leave them.
    std::vector<dxf::EntityPtr> plain;
    // Block references are left out, so the two edits below fall on plain entities.
    for (const dxf::EntityPtr& e : edited->modelspace())
        if (e && e->type_id() != dxf::type_ids::INSERT) plain.push_back(e);
    ASSERT_GE(plain.size(), 2u);
    dxf::translate(*plain[0], {500, 0, 0});
    // Picks 2 where the colour is already 1, so the edit always changes something.
    plain[1]->set_color(plain[1]->color() == 1 ? 2 : 1);
    dxf::add_text(edited->modelspace(), "追記", {{"insert", Vec3{0, 0, 0}}, {"height", 250.0}});
    const Comparison r = compare(*doc, *edited);
    // The drawing against itself gives the full number of comparable entities. The moved one is a
    // removal and an addition, the text a second addition and the recoloured one a change, so two
    // fewer stay unchanged.
    EXPECT_EQ(counts_of(r), (Counts{2, 1, 1, counts_of(compare(*doc, *doc)).unchanged - 2, 0}));
}

TEST(CompareCorpus, ADwgDrawingAgainstItsDxfSave) {
    PELMIO_REQUIRE_CORPUS();
    std::unique_ptr<Document> doc;
    try {
        doc = load_dxf(test::corpus_file("dwg/libredwg_2010_Arc.dwg").string());
    } catch (const std::exception& err) {
        // Loading a DWG can throw where no converter is installed; the test is then skipped and
        // not failed.
        GTEST_SKIP() << "no DWG converter here: " << err.what();
    }
    ASSERT_TRUE(doc);
    auto saved = saved_and_read(*doc);
    const Comparison r = compare(*doc, *saved);
    EXPECT_TRUE(r.differences.empty()) << r.differences.size();
    EXPECT_GT(r.unchanged, 0u);
}

TEST(CompareCorpus, ImagesAndSolidsAreWarningsOnly) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* name : {"dxf/image__images.dxf", "dxf/examples__acistools__3dsolids.dxf"}) {
        auto doc = load_dxf(test::corpus_file(name).string());
        // With nothing on the other side, an entity can only be a removal or a warning.
        auto empty = fresh();
        const Comparison r = compare(*doc, *empty);
        ASSERT_FALSE(r.warnings.empty()) << name;
        for (const std::string& w : r.warnings)
            EXPECT_TRUE(w.ends_with("unsupported external/3D content")) << name << ": " << w;
        // Counted nowhere else: every other entity is a removal, the warned ones are not.
        std::size_t entities = 0;
        for (const dxf::EntityPtr& e : doc->modelspace())
            if (e && e->is_alive()) ++entities;
        // Holds only if each live entity is counted exactly once, as one removal or as one
        // warning.
        EXPECT_EQ(r.differences.size() + r.warnings.size(), entities) << name;
        for (const Difference& d : r.differences) EXPECT_EQ(d.kind, KIND_REMOVED);
    }
}

/// A folder of its own below the system's temporary folder, removed with it.
struct TempFolder {
    std::filesystem::path dir;
    TempFolder() {
        // The seed and this object's address go into the name, so two of these alive at once in a
        // process have different folders.
        dir = std::filesystem::temp_directory_path() /
              ("pelmio_compare_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir);
    }
    ~TempFolder() {
        // This overload reports a failure through the code instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// The dimension snap moves the drawing's points by a millimetre or so onto
// the dimensions' values, texts included: what it moved is a removal beside
// an addition, never a change, and the words of the texts stay the same.
TEST(CompareCorpus, TheDimensionSnapShowsAsRemovalsBesideAdditions) {
    PELMIO_REQUIRE_CORPUS();
    TempFolder tmp;
    const std::string pdf = test::corpus_file("pdf/ajc_02_kanseikei_floor-plans.pdf").string();
    const std::string plain = (tmp.dir / "plain.dxf").string(), snapped = (tmp.dir / "snapped.dxf").string();
    pdf_vectorizer::ConvertOptions options;
    // Set once for both conversions, so the dimension snap is the only option that differs between
    // the two files.
    options.shape_check = false;
    ASSERT_FALSE(pdf_vectorizer::PdfVectorizer().convert(pdf, plain, options).error);
    options.enable_dim_snap = true;
    ASSERT_FALSE(pdf_vectorizer::PdfVectorizer().convert(pdf, snapped, options).error);
    auto old_doc = load_dxf(plain), new_doc = load_dxf(snapped);
    const Comparison r = compare(*old_doc, *new_doc);
    const Counts c = counts_of(r);
    // Makes sure that the snap really moved something; two equal files would pass the checks on
    // equal counts.
    EXPECT_GT(c.removed, 100u);
    EXPECT_EQ(c.added, c.removed);
    EXPECT_EQ(c.changed, 0u);
    EXPECT_EQ(c.warnings, 0u);
    // Multisets, because the same words can stand in a plan more than once and their number must
    // agree too.
    std::multiset<std::string> words_before, words_after;
    for (const Difference& d : r.differences) {
        // A removal has only the old entity and an addition only the new one, so the side that is
        // set also decides which set the words go into.
        const dxf::EntityPtr& e = d.old_entity ? d.old_entity : d.new_entity;
        if (e->dxftype() != "TEXT") continue;
        (d.old_entity ? words_before : words_after).insert(std::string(e->get_text(dxf::AttrKey{"text"})));
    }
    // Two empty sets would be equal as well, so at least one text must have moved.
    EXPECT_FALSE(words_before.empty());
    EXPECT_EQ(words_before, words_after);
}

} // namespace
} // namespace pelmio::drawing_compare
