// Speed of the tag layer alone: the ASCII reader over a generated drawing of
// lines, arcs, circles, polylines and Japanese texts (UTF-8, R2010 style), the
// binary reader, and the ASCII writer.
#include <benchmark/benchmark.h>

#include <string>

#include "dxf/io/binary_dxf.h"
#include "dxf/io/tag_reader.h"
#include "dxf/io/tag_writer.h"

using namespace pelmio::dxf;

namespace {

// About `entities` simple entities with handles, layers and coordinates.
std::string generate_drawing(int entities) {
    // The writer appends to this string, which is returned at the end. Group codes and values go
    // in as pairs, in the order a DXF file needs them: each section opened, filled and closed,
    // then EOF last.
    std::string out;
    // Room for 200 bytes an entity, 40 MB for 200,000, keeps the string from being moved again and
    // again as it grows.
    out.reserve(static_cast<std::size_t>(entities) * 200);
    TagWriter w(out, "utf-8");
    w.write(0, "SECTION");
    w.write(2, "HEADER");
    w.write(9, "$ACADVER");
    w.write(1, "AC1024");
    w.write(0, "ENDSEC");
    w.write(0, "SECTION");
    w.write(2, "ENTITIES");
    for (int i = 0; i < entities; ++i) {
        const double x = i * 0.731, y = i * 1.377;
        char handle[16];
        // Handles are hexadecimal and unique because i is: 0 gives "100", 199,999 gives "30E3F".
        std::snprintf(handle, sizeof handle, "%X", 0x100 + i);
        const std::string layer = "LAYER_" + std::to_string(i % 20);
        // Since 5 divides 20, each layer holds one kind of entity: LAYER_7 gets i = 7, 27, 47 and
        // so on, all with i % 5 == 2, so only arcs.
        switch (i % 5) {
        case 0:
            w.write(0, "LINE");
            w.write(5, handle);
            w.write(330, "1F");
            w.write(100, "AcDbEntity");
            w.write(8, layer);
            w.write(100, "AcDbLine");
            w.write_point(10, {x, y, 0});
            w.write_point(11, {x + 10.5, y - 3.25, 0});
            break;
        case 1:
            w.write(0, "CIRCLE");
            w.write(5, handle);
            w.write(330, "1F");
            w.write(100, "AcDbEntity");
            w.write(8, layer);
            w.write(100, "AcDbCircle");
            w.write_point(10, {x, y, 0});
            w.write_double(40, 2.5 + i % 7);
            break;
        case 2:
            w.write(0, "ARC");
            w.write(5, handle);
            w.write(330, "1F");
            w.write(100, "AcDbEntity");
            w.write(8, layer);
            // An ARC keeps its centre and radius under the circle's subclass marker; its own
            // marker follows, with the start and end angles in degrees.
            w.write(100, "AcDbCircle");
            w.write_point(10, {x, y, 0});
            w.write_double(40, 1.75);
            w.write(100, "AcDbArc");
            w.write_double(50, 15.0);
            w.write_double(51, 195.5);
            break;
        case 3:
            w.write(0, "LWPOLYLINE");
            w.write(5, handle);
            w.write(330, "1F");
            w.write(100, "AcDbEntity");
            w.write(8, layer);
            w.write(100, "AcDbPolyline");
            // The vertex count must match the loop below; flag 1 in group 70 closes the polyline.
            w.write_int(90, 4);
            w.write_int(70, 1);
            for (int k = 0; k < 4; ++k) {
                w.write_point(10, {x + k, y + k * 0.5, 0}, false);
                // The bulge is the tangent of a quarter of the arc's angle: 0.41421356 is
                // tan(22.5°), a 90° arc. So vertices 1 and 3 start arcs, 0 and 2 straight
                // segments.
                w.write_double(42, k % 2 ? 0.41421356 : 0.0);
            }
            break;
        default:
            w.write(0, "TEXT");
            w.write(5, handle);
            w.write(330, "1F");
            w.write(100, "AcDbEntity");
            w.write(8, layer);
            w.write(100, "AcDbText");
            w.write_point(10, {x, y, 0});
            w.write_double(40, 3.5);
            w.write(1, "寝室 " + std::to_string(i) + " 号室");
            w.write(100, "AcDbText");
            break;
        }
    }
    w.write(0, "ENDSEC");
    w.write(0, "EOF");
    return out;
}

const std::string& drawing() {
    // Built on the first call and then shared, so each benchmark asks for it before its timed
    // loop.
    static const std::string d = generate_drawing(200000);
    return d;
}

void BM_TagReaderAscii(benchmark::State& state) {
    const std::string& bytes = drawing();
    std::size_t count = 0;
    for (auto _ : state) {
        TagReader reader(bytes, "utf-8");
        Tag tag;
        // Reset every round, so that the counter reports the tags of one pass and not the sum of
        // all rounds.
        count = 0;
        while (reader.next(tag)) ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["tags"] = static_cast<double>(count);
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_TagReaderAscii)->Unit(benchmark::kMillisecond);

void BM_TagReaderAsciiCp932(benchmark::State& state) {
    // Static because the library may call this function several times while settling the iteration
    // count; the conversion runs once, untimed.
    static const std::string bytes = [] {
        std::string out;
        TagWriter w(out, "cp932");
        Tags tags = read_tags(drawing(), "utf-8");
        w.write(tags);
        return out;
    }();
    for (auto _ : state) {
        TagReader reader(bytes, "cp932");
        Tag tag;
        std::size_t count = 0;
        while (reader.next(tag)) ++count;
        benchmark::DoNotOptimize(count);
    }
    // Measured in CP932 bytes, where a kanji takes two bytes against three in UTF-8, so equal
    // times give a slightly lower rate here than in the UTF-8 run.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TagReaderAsciiCp932)->Unit(benchmark::kMillisecond);

void BM_TagReaderBinary(benchmark::State& state) {
    static const std::string bytes =
        write_binary_dxf(read_tags(drawing(), "utf-8"), "utf-8", BinaryCodeWidth::TwoBytes);
    for (auto _ : state) {
        // Built just as for ASCII input: no argument says that the bytes are binary.
        TagReader reader(bytes, "utf-8");
        Tag tag;
        std::size_t count = 0;
        while (reader.next(tag)) ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TagReaderBinary)->Unit(benchmark::kMillisecond);

void BM_TagWriterAscii(benchmark::State& state) {
    static const Tags tags = read_tags(drawing(), "utf-8");
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        // A fresh string each round, reserved at the source's size, so the timing includes one
        // large allocation but little regrowth.
        out.reserve(drawing().size());
        TagWriter(out, "utf-8").write(tags);
        // Kept outside the loop because the string is gone by the time the rate is worked out.
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_TagWriterAscii)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
