// The translation package's costs on drawing texts: the first glossary load
// (decode and index the built-in data, paid once when a translation starts;
// target 20 ms), one exact lookup (2 µs), locking the terms of a 200-character
// line (20 µs), a whole drawing's 20,000 texts translated dictionary-only as
// the annotation translation does without a server (200 ms), and reading and
// merging a 10,000-row user table (50 ms).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <fstream>

#include "verbamill/core.h"
#include "verbamill/text_util.h"
#include "verbamill/user_dictionary.h"

namespace vm = pelmio::verbamill;

namespace {

/// Texts as the Japanese floor and site plans of the corpus carry them: room
/// labels and titles the glossary answers whole (about one in sixteen), labels
/// with terms inside, dimensions, fittings and title-block lines.
const std::vector<std::string>& plan_texts() {
    static const std::vector<std::string> texts = {
        "洋室", "1階 平面図,2階 平面図", "3,640", "平面図 S:1/100", "910", "玄関ドア_アパート用W786_H2000 (ダークグレー)",
        "2,730", "UB 1216", "洋室 6.0帖", "収納", "1,820", "キッチン", "階段", "縮尺", "W1690×H1170", "工事名",
        "トイレ", "物入", "455", "廊下", "和室 4.5帖", "浴室", "設計 株式会社ノルヴァン一級建築士事務所", "N",
        "敷地面積 165.29㎡", "道路境界線", "隣地境界線", "2F", "GL+450", "12,000", "給湯器", "冷蔵庫"};
    return texts;
}

void BM_FirstDefaultGlossary(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        const vm::Glossary glossary = vm::Glossary::load();
        size = glossary.size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["entries"] = static_cast<double>(size);
}
BENCHMARK(BM_FirstDefaultGlossary)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
    const vm::Glossary& glossary = vm::default_glossary();
    // Japanese keys as drawings hold them, and English keys in capitals (the case-folded reverse index).
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"平面図", "ja"}, {" 洋室 ", "ja"}, {"3,640", "ja"}, {"UB 1216", "ja"}, {"FLOOR PLAN", "en"}, {"Middle Rail", "en"}};
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const auto& [text, src] = keys[i++ % keys.size()];
        hits += glossary.lookup(text, src == "ja" ? "en" : "ja", src).has_value();
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_Lookup)->Unit(benchmark::kMicrosecond);

void BM_Lock200Chars(benchmark::State& state) {
    const vm::Glossary& glossary = vm::default_glossary();
    // A line of a plan's general notes: 200 characters, a dozen terms among free text.
    std::string line;
    while (line.size() < 600)
        line += "基礎は鉄筋コンクリート造とし、かぶり厚さ60mm以上を確保する。型枠の脱型後は養生を行い、天端レベルを確認のこと。";
    line = std::string(line.substr(0, 600));
    const std::u32string chars = vm::to_code_points(line);
    std::string text;
    for (std::size_t k = 0; k < 200 && k < chars.size(); ++k) vm::append_utf8(text, chars[k]);
    std::size_t placeholders = 0;
    for (auto _ : state) {
        const vm::LockResult locked = glossary.lock(text, "en");
        placeholders = locked.placeholders.size();
        benchmark::DoNotOptimize(placeholders);
    }
    state.counters["chars"] = static_cast<double>(vm::length_in_chars(text));
    state.counters["terms"] = static_cast<double>(placeholders);
}
BENCHMARK(BM_Lock200Chars)->Unit(benchmark::kMicrosecond);

void BM_DictionaryOnly20000Texts(benchmark::State& state) {
    vm::default_glossary();
    const std::vector<std::string>& texts = plan_texts();
    std::size_t answered = 0;
    for (auto _ : state) {
        answered = 0;
        for (int i = 0; i < 20000; ++i) {
            // Without an engine a text the glossary cannot answer raises, and the caller keeps the source text.
            try {
                answered += !vm::translate_text(texts[i % texts.size()], "en").machine_translated;
            } catch (const vm::EngineUnavailable&) {
                benchmark::DoNotOptimize(i);
            }
        }
    }
    state.counters["answered"] = static_cast<double>(answered);
}
BENCHMARK(BM_DictionaryOnly20000Texts)->Unit(benchmark::kMillisecond);

void BM_UserTable10000Rows(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("terms.tsv")).toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        out << "ja\ten\tvi\tlock\n";
        // Every twentieth row overrides a built-in term, the rest are the site's own.
        const std::vector<const vm::GlossaryEntry*> builtin = vm::default_glossary().entries();
        for (int i = 0; i < 10000; ++i) {
            if (i % 20 == 0) out << builtin[static_cast<std::size_t>(i / 20) % builtin.size()]->ja;
            else out << "現場用語" << i;
            out << "\tsite term " << i << "\tthuật ngữ " << i << "\t" << (i % 7 == 0 ? "false" : "") << "\n";
        }
    }
    std::size_t size = 0;
    for (auto _ : state) {
        const vm::UserTable table = vm::read_user_table(path);
        const vm::Glossary merged = vm::merge_user_table(vm::default_glossary(), table);
        size = merged.size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["entries"] = static_cast<double>(size);
}
BENCHMARK(BM_UserTable10000Rows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
