/*
 * Exercises read_jww on small drawings that JwwWriter builds in memory and that are stored as
 * fixture files. The first test compares the stored bytes with what the builders make now; the
 * later ones read the stored files by name, so a changed builder has no effect on them until the
 * files are written again. They look at the converted document and at the statistics that
 * jww_stats finds in its app data. Two switches, exploding blocks and respecting visibility, come
 * from arguments or from environment variables, so the tests of conversion results pass them as
 * arguments.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "modules/io/jww_reader/jww_convert.h"
#include "tests/modules/io/jww_reader/jww_writer.h"
#include "tests/test_paths.h"

namespace pelmio {
namespace {

using test::HeaderSpec;
using test::JwwWriter;
using test::line;
using test::on;

std::string fixture(const std::string& name) { return std::string(PELMIO_TEST_DATA_DIR) + "/jww/" + name; }

/// One object of every record class, on a header of `version`.
std::string every_class(std::uint32_t version) {
    HeaderSpec h;
    h.version = version;
    h.zumen = 4;
    // The scale comes back as main_scale, and the name stored under {0, 1} as the layer _0-1_壁,
    // which the first line is put on.
    h.group_scale[0] = 50.0;
    h.lay_names[{0, 1}] = "\x95\xC7"; // 壁
    JwwWriter w;
    w.header(h);
    // Eight records follow, and the null slot at the end counts as one of them. A record added
    // here needs this number raised as well, or the reader takes its bytes for the block list.
    w.count(8);
    w.sen(line(-10, -10, 10, 10, on(0, 1)));
    Enko e;
    e.r = 5;
    e.full = 1;
    w.enko(e);
    Ten t;
    t.x = 1;
    w.ten(t);
    Moji m;
    m.size_x = m.size_y = 3;
    m.font = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E"; // ＭＳ ゴシック
    m.text = "\x8E\xBA^u2";                                        // 室^u2
    w.moji(m);
    Solid s;
    s.points = {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}};
    w.solid(s);
    Sunpou d;
    d.sen = line(0, 0, 20, 0);
    d.moji.text = "20";
    w.sunpou(d);
    BlockRef r;
    r.number = 1;
    r.x = 30;
    w.block_ref(r);
    w.word(0); // a null slot
    // One block definition, with the number 1 that the reference above asks for.
    w.count(1);
    w.list_head(1, "\x94\xE0@@1", 1); // 扉@@1
    w.sen(line(0, 0, 1, 0));
    return w.out;
}

// No objects, then two block definitions whose heads are written with 12 as the last argument in
// place of its default. The line after the first head shows whether the reader finds its place
// again behind the longer field.
std::string twelve_byte_time_fields() {
    JwwWriter w;
    w.header(HeaderSpec{});
    w.count(0);
    w.count(2);
    w.list_head(1, "a", 1, 12);
    w.sen(line(0, 0, 1, 0));
    w.list_head(2, "b", 0, 12);
    return w.out;
}

// Announces five lines but writes three, then takes keep_after_third bytes off the end. With 0 the
// file stops exactly between two records; with 5 the third line loses its last five bytes.
std::string five_lines_cut(std::size_t keep_after_third) {
    JwwWriter w;
    w.header(HeaderSpec{});
    w.count(5);
    for (int i = 0; i < 3; ++i) w.sen(line(0, 0, i, i));
    w.out.resize(w.out.size() - keep_after_third);
    return w.out;
}

// Writes depth list heads in a row. A head announces one member as long as another head follows,
// which then is that member; for depth 3 the member counts are 1, 1, 0.
std::string nested(int depth) {
    JwwWriter w;
    w.header(HeaderSpec{});
    w.count(0);
    w.count(1);
    for (int i = 0; i < depth; ++i) w.list_head(static_cast<std::uint32_t>(i + 1), "n", i + 1 < depth ? 1 : 0);
    return w.out;
}

// Pairs a file name with the function that builds its bytes. The list is made at the first call
// and shared by later ones, but the bytes are built anew whenever a function is called.
const std::vector<std::pair<std::string, std::function<std::string()>>>& fixtures() {
    static const std::vector<std::pair<std::string, std::function<std::string()>>> list = {
        {"every_class_230.jww", [] { return every_class(230); }},
        {"every_class_300.jww", [] { return every_class(300); }},
        {"every_class_351.jww", [] { return every_class(351); }},
        {"every_class_420.jww", [] { return every_class(420); }},
        {"time_field_12.jww", twelve_byte_time_fields},
        {"ends_after_third_of_five.jww", [] { return five_lines_cut(0); }},
        {"ends_inside_third_of_five.jww", [] { return five_lines_cut(5); }},
        {"nested_65.jww", [] { return nested(65); }},
        {"old_format.jww", [] { return std::string("jw_cad(c)data") + std::string(40, '\0'); }},
    };
    return list;
}

// A file that cannot be opened gives an empty string, so a missing fixture shows up as a mismatch
// in the comparison.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(JwwFixtures, TheStoredFilesAreWhatTheWriterWrites) {
    // PELMIO_WRITE_JWW_FIXTURES=1 writes them again after a change of the writer.
    const bool write = std::getenv("PELMIO_WRITE_JWW_FIXTURES") != nullptr;
    for (const auto& [name, make] : fixtures()) {
        if (write) {
            std::filesystem::create_directories(std::filesystem::path(fixture(name)).parent_path());
            // The stream is a temporary that closes at the end of this statement, so the
            // comparison below reads the finished file.
            std::ofstream(fixture(name), std::ios::binary) << make();
        }
        EXPECT_EQ(file_bytes(fixture(name)), make()) << name;
    }
}

TEST(ReadJww, EveryHeaderVersionOpensWithItsObjects) {
    for (const char* name : {"every_class_230.jww", "every_class_300.jww", "every_class_351.jww", "every_class_420.jww"}) {
        SCOPED_TRACE(name);
        // The first true explodes the blocks, the second sets respect_visibility.
        const auto doc = read_jww(fixture(name), true, true);
        const std::optional<JwwStats> stats = jww_stats(*doc);
        ASSERT_TRUE(stats);
        const JwwCounters& n = stats->counters;
        EXPECT_EQ(n.lines, 3); // the line, the dimension line and the exploded block's line
        EXPECT_EQ(n.circles, 1);
        EXPECT_EQ(n.points, 1);
        // The Moji record and the text inside the dimension.
        EXPECT_EQ(n.texts, 2);
        EXPECT_EQ(n.solids, 1);
        // The reference is counted here and again under exploded, although exploding leaves no
        // INSERT in model space.
        EXPECT_EQ(n.inserts, 1);
        EXPECT_EQ(n.dims, 1);
        EXPECT_EQ(n.blocks, 1);
        EXPECT_EQ(n.exploded, 1);
        // Comes from the ^u2 in the Moji text, which has to turn up as 室² in the search below.
        EXPECT_EQ(n.jw_markup, 1);
        EXPECT_EQ(stats->main_scale, 50.0);
        EXPECT_EQ(stats->paper, (std::pair{297.0, 210.0}));
        EXPECT_TRUE(doc->layers().has("_0-1_壁"));
        EXPECT_EQ(doc->modelspace().query_type("LINE").size(), 3u);
        EXPECT_EQ(jww_pen_aci(*doc).size(), 9u);
        bool found = false;
        for (const dxf::EntityPtr& t : doc->modelspace().query_type("TEXT"))
            found = found || std::get<std::string>(*t->get("text")) == "室²";
        EXPECT_TRUE(found);
    }
}

// An odd field size costs a warning. A list cut between two records costs a warning and keeps what
// was read, while a record cut in the middle or 65 nested lists end in JwwError.
TEST(ReadJww, OddTimeFieldsTruncationsAndNestingReachTheReport) {
    // The false keeps the blocks, so that the definition can be looked up by its name below.
    const auto doc = read_jww(fixture("time_field_12.jww"), false, true);
    const std::optional<JwwStats> stats = jww_stats(*doc);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->warnings.size(), 1u);
    EXPECT_EQ(stats->counts.at("list_gap"), 12);
    EXPECT_TRUE(doc->blocks().exists("JWW_0001_a"));

    const auto cut = read_jww(fixture("ends_after_third_of_five.jww"), true, true);
    EXPECT_EQ(jww_stats(*cut)->counters.lines, 3);
    EXPECT_EQ(jww_stats(*cut)->warnings, std::vector<std::string>{"図形リストがファイル末尾で途切れています"});
    EXPECT_THROW(read_jww(fixture("ends_inside_third_of_five.jww")), JwwError);
    EXPECT_THROW(read_jww(fixture("nested_65.jww")), JwwError);
}

TEST(ReadJww, AJwcFileIsRefusedWithTheHintWhateverItsName) {
    try {
        read_jww(fixture("old_format.jww"));
        // FAIL returns from the test, so it is reached just when no exception came.
        FAIL() << "no error";
    } catch (const JwwError& e) {
        const std::string text = e.what();
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test.
        EXPECT_EQ(text.rfind("このファイルは Jw_cad の古い形式 (JWC・DOS 版) です。", 0), 0u);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
        EXPECT_NE(text.find("\n\nJw_cad で開いてから"), std::string::npos);
        EXPECT_NE(text.find("\n  ・［ファイル］→［DXF形式で保存］→ DXF 形式"), std::string::npos);
    }
    EXPECT_TRUE(looks_like_jwc(fixture("old_format.jww")));
    EXPECT_FALSE(looks_like_jwc(fixture("every_class_420.jww")));
    // A path that does not exist gives false, not an exception.
    EXPECT_FALSE(looks_like_jwc(fixture("missing.jww")));
}

/// Sets an environment variable for the life of the object.
class EnvVar {
public:
    // Keeps the pointer and not a copy, so the name must outlive the object; the tests pass
    // literals. A null value removes the variable.
    EnvVar(const char* name, const char* value) : _name(name) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Leaves the variable unset, whatever it held before the object was made.
    ~EnvVar() { unsetenv(_name); }

private:
    const char* _name;
};

TEST(ReadJww, TheTwoSwitchesTakeOnlyTheirExactValues) {
    const std::string path = fixture("every_class_420.jww");
    // Of these values yes, 1 and true keep the blocks; TRUE and on leave them exploded, so the
    // case of the letters matters.
    for (const auto& [value, kept] : {std::pair{"TRUE", false}, std::pair{"yes", true}, std::pair{"1", true},
                                      std::pair{"on", false}, std::pair{"true", true}}) {
        // Destroyed at the end of each pass, so no value is carried into the next one.
        EnvVar keep("PELMIO_JWW_KEEP_BLOCKS", value);
        const auto doc = read_jww(path);
        const JwwStats stats = *jww_stats(*doc);
        // The counter is an optional that holds a number just when the blocks were exploded.
        EXPECT_EQ(stats.counters.exploded.has_value(), !kept) << value;
        EXPECT_EQ(doc->modelspace().query_type("INSERT").size(), kept ? 1u : 0u) << value;
        EXPECT_EQ(doc->blocks().exists("JWW_0001_扉"), kept) << value;
        EXPECT_EQ(doc->header().custom_get("PELMIO_JWW_BLOCKS"), kept ? "kept" : "exploded") << value;
    }
    // Stays set to the end of the test. The second read below shows that an explicit argument wins
    // over it, while nullopt leaves the other switch to the environment.
    EnvVar hidden("PELMIO_JWW_READ_HIDDEN", "yes");
    EXPECT_FALSE(jww_stats(*read_jww(path))->respect_visibility);
    EXPECT_TRUE(jww_stats(*read_jww(path, std::nullopt, true))->respect_visibility);
}

TEST(ReadJww, DrawingsConvertOnSeveralThreadsAtOnce) {
    // The nearest-colour table and its remembered results are shared.
    std::vector<std::size_t> lines(4);
    std::vector<std::thread> threads;
    // The vector has its final size before the first thread starts, and each thread writes its own
    // element, so the test needs no lock of its own.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        threads.emplace_back([&lines, i] {
            for (int round = 0; round < 5; ++round)
                lines[i] = read_jww(fixture("every_class_420.jww"), true, true)->modelspace().query_type("LINE").size();
        });
    }
    // Joining comes before the results are read, as the threads write them without any other
    // synchronisation.
    for (std::thread& t : threads) t.join();
    for (std::size_t n : lines) EXPECT_EQ(n, 3u);
}

// Statistics are missing when the key is absent and also when it holds a value of another type,
// such as the int 42. The pen table is then empty.
TEST(ReadJww, ADrawingNotFromJwwHasNoStatistics) {
    const auto doc = dxf::new_document();
    EXPECT_FALSE(jww_stats(*doc));
    doc->app_data()[JWW_STATS_KEY] = 42;
    EXPECT_FALSE(jww_stats(*doc));
    EXPECT_TRUE(jww_pen_aci(*doc).empty());
}

} // namespace
} // namespace pelmio
