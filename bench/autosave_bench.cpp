// The autosave store's two costs the user can feel: write_autosave of the
// generated 200,000-entity drawing (the write blocks the window; target
// under 1 s, so that the slow-write rule stays rare), and listing a folder
// of 1,000 entries of ended runs at start-up (target under 50 ms).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

#include "bench/generated_drawing.h"
#include "dxf/document/loader.h"
#include "modules/io/autosave/autosave.h"

namespace as = pelmio::autosave;

namespace {

void BM_WriteAutosave(benchmark::State& state) {
    // Generating and parsing the drawing happen before the timed loop, and the static keeps the
    // document for any later entry of this function. Being static, it is also usable in the save
    // lambda without a capture.
    static const std::unique_ptr<pelmio::dxf::Document> doc =
        pelmio::dxf::read_bytes(pelmio::bench::generated_drawing_bytes(200000, pelmio::dxf::R2010));
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    as::WriteInfo info;
    info.title = "平面図.dxf";
    info.entity_count = static_cast<long long>(doc->modelspace().size());
    double seconds = 0.0;
    for (auto _ : state) {
        // Each iteration passes the same folder and id. The drawing itself is written by the
        // lambda, to the path that write_autosave hands it.
        const as::WriteOutcome out = as::write_autosave(
            folder, "0123456789ab",
            [](const std::string& path) { pelmio::dxf::saveas(*doc, std::filesystem::u8path(path)); }, info);
        // Overwritten by each iteration, so reported_s is the time of the last write and not a
        // mean.
        seconds = out.seconds;
    }
    state.counters["entities"] = static_cast<double>(doc->modelspace().size());
    state.counters["reported_s"] = seconds;
}
BENCHMARK(BM_WriteAutosave)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ListThousandEntries(benchmark::State& state) {
    QTemporaryDir dir;
    const QString drawing = dir.filePath(QStringLiteral("drawing.dxf"));
    {
        // The inner scope closes the file, and so flushes it, before the loop below copies it.
        QFile f(drawing);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::fromStdString(pelmio::bench::generated_drawing_bytes(200, pelmio::dxf::R2010)));
    }
    // Ten ended runs of 100 drawings each.
    for (int i = 0; i < 1000; ++i) {
        // Integer division gives each hundred entries one pid: entry 250 gets 2000000002.
        const qint64 pid = 2000000000 + i / 100;
        // The id is the index as twelve zero-padded hexadecimal digits, so entry 255 becomes
        // "0000000000ff".
        const as::EntryPaths paths = as::entry_paths(dir.path().toStdString(), pid, QStringLiteral("%1").arg(i, 12, 16, QLatin1Char('0')).toStdString());
        QFile::copy(drawing, QString::fromStdString(paths.dxf));
        QFile meta(QString::fromStdString(paths.meta));
        meta.open(QIODevice::WriteOnly);
        meta.write(QStringLiteral("{\n \"version\": 1,\n \"original_path\": \"C:\\\\図面\\\\平面図%1.dxf\",\n \"title\": \"\",\n"
                                  " \"saved_at\": \"2024-05-01 13:07:45\",\n \"saved_epoch\": %2,\n \"pid\": %3,\n"
                                  " \"process_started\": 1714500000.5,\n \"entity_count\": 200\n}")
                       .arg(i).arg(1714540065.0 + i).arg(pid).toUtf8());
    }
    // Answers false whatever pid and start time it is given, so the result does not depend on the
    // processes running on the machine.
    const auto ended = [](qint64, std::optional<double>) { return false; };
    std::size_t listed = 0;
    for (auto _ : state) {
        const std::vector<as::AutosaveEntry> entries = as::list_recoverable(dir.path().toStdString(), ended, 1);
        listed = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    // The count from the last listing, which shows whether all 1,000 entries were really found.
    state.counters["entries"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListThousandEntries)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
