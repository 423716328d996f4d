/*
 * Translates text offline through one installed model, or through two chained over English when
 * there is no direct one. translate gets the legs from route, then translate_block runs each leg
 * line by line: split into sentences, encode to pieces, translate as a batch, decode and join.
 * load keeps models in a list ordered by use, with the latest at the back, and evicts from the
 * front. The runtime is looked up on first need, while the models folder is read anew for each
 * routing decision, so directions added later are found.
 */
#include "verbamill/ct2_engine.h"

#include <algorithm>

#include "platform/program_paths.h"
#include "verbamill/text_util.h"

namespace pelmio::verbamill {
namespace {

const char* const PIVOT_LANG = "en";
const char32_t WORD_MARK = 0x2581;

bool is_code(const std::string& text) {
    return text.size() >= 2 && text.size() <= 3 && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
}

// Accepts two codes of two or three lower-case letters around the first dash: "ja-en" and "en-jap"
// pass. "ja-en-x" fails because the part after the first dash, "en-x", is too long and contains a
// dash.
bool is_direction_name(const std::string& name) {
    const std::size_t dash = name.find('-');
    return dash != std::string::npos && is_code(name.substr(0, dash)) && is_code(name.substr(dash + 1));
}

bool is_special(const std::string& token) {
    return token == "<s>" || token == "</s>" || token == "<pad>" || token == "<unk>";
}

bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// For error text: "en-ja" and "ja-en" give ['en-ja', 'ja-en'], and an empty set gives []. The size
// test recognises the first name, when out still holds just the bracket.
std::string quoted_list(const std::set<std::string>& names) {
    std::string out = "[";
    for (const std::string& n : names) out += (out.size() > 1 ? ", '" : "'") + n + "'";
    return out + "]";
}

} // namespace

// Being the default of Ct2Options::runtime, this null makes a CT2Engine unavailable unless its
// options supply another runtime.
std::shared_ptr<Ct2Runtime> installed_ct2_runtime() { return nullptr; }

std::vector<std::string> split_sentences(const std::string& line) {
    const std::u32string chars = to_code_points(line);
    std::vector<std::string> pieces;
    std::string current;
    // Blank pieces are dropped, so white space alone never becomes a sentence.
    const auto flush = [&] {
        const std::string_view piece = trim(current);
        if (!piece.empty()) pieces.emplace_back(piece);
        current.clear();
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        append_utf8(current, c);
        const bool full_stop = c == U'。' || c == U'．' || c == U'！' || c == U'？';
        // The white space requirement keeps "3.5" whole, while "Hello. World" splits into "Hello."
        // and "World". A stop at the very end of the line needs no match, as the flush after the
        // loop takes what is left.
        const bool ascii_stop = (c == '.' || c == '!' || c == '?') && i + 1 < chars.size() && is_space(chars[i + 1]);
        if (!full_stop && !ascii_stop) continue;
        while (i + 1 < chars.size() && is_space(chars[i + 1])) append_utf8(current, chars[++i]);
        flush();
    }
    flush();
    if (pieces.empty() && !trim(line).empty()) pieces.emplace_back(trim(line));
    return pieces;
}

std::string detok_cjk(const std::string& text) {
    const std::u32string chars = to_code_points(text);
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] == ' ') {
            const bool keep = i > 0 && i + 1 < chars.size() && is_ascii_alnum(chars[i - 1]) && is_ascii_alnum(chars[i + 1]);
            if (!keep) continue;
        }
        append_utf8(out, chars[i]);
    }
    return out;
}

CT2Engine::CT2Engine(Ct2Options options) : _options(std::move(options)) {
    if (_options.models_dir.empty())
        _options.models_dir = std::filesystem::path(platform::program_dir().toStdString()) / "verbamill" / "models";
}

std::shared_ptr<Ct2Runtime> CT2Engine::runtime() const {
    // A null answer is remembered too, so missing libraries are looked for once. If the lookup
    // throws, the flag stays false and the next call tries again.
    if (!_runtime_looked) {
        _runtime = _options.runtime ? _options.runtime() : nullptr;
        _runtime_looked = true;
    }
    return _runtime;
}

std::set<std::string> CT2Engine::available_pairs() const {
    std::set<std::string> pairs;
    std::error_code error;
    // The file test in the body may set error for a folder without model.bin, but increment
    // overwrites it before the loop condition is read, so one such folder does not end the scan. A
    // missing models folder gives an empty set.
    for (std::filesystem::directory_iterator it(_options.models_dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (is_direction_name(name) && std::filesystem::is_regular_file(it->path() / "model.bin", error)) pairs.insert(name);
    }
    return pairs;
}

std::vector<std::string> CT2Engine::route(const std::string& src, const std::string& tgt) const {
    const std::set<std::string> pairs = available_pairs();
    const std::string direct = src + "-" + tgt;
    if (pairs.count(direct)) return {direct};
    const std::string first = src + "-" + PIVOT_LANG;
    const std::string second = std::string(PIVOT_LANG) + "-" + tgt;
    // For ja to vi without "ja-vi", this returns "ja-en" and "en-vi" if both exist. If either end
    // is already English, a pivot would need an "en-en" leg, so such a pair must be direct.
    if (src != PIVOT_LANG && tgt != PIVOT_LANG && pairs.count(first) && pairs.count(second)) return {first, second};
    throw EngineUnavailable("no CT2 model for " + src + "->" + tgt + " (available: " + quoted_list(pairs) + ")");
}

bool CT2Engine::can_translate(const std::string& src, const std::string& tgt) const {
    // Decided before route, which has no entry for equal languages and would throw; translate
    // makes the same exception.
    if (src == tgt) return true;
    try {
        route(src, tgt);
        return true;
    } catch (const EngineUnavailable&) {
        return false;
    }
}

bool CT2Engine::is_available() const {
    try {
        return runtime() != nullptr && !available_pairs().empty();
    } catch (const std::exception&) {  // a runtime that fails to load is simply not available
        return false;
    }
}

std::vector<std::string> CT2Engine::cached_pairs() const {
    std::vector<std::string> names;
    for (const auto& [name, loaded] : _cache) names.push_back(name);
    return names;
}

// The returned reference stays valid until a later load evicts that entry, so callers should not
// keep it past another load.
CT2Engine::Loaded& CT2Engine::load(const std::string& pair) {
    const auto cached = std::find_if(_cache.begin(), _cache.end(), [&](const auto& p) { return p.first == pair; });
    if (cached != _cache.end()) {
        // splice relinks the list node without copying or moving the models, and puts it at the
        // back as the most recently used.
        _cache.splice(_cache.end(), _cache, cached);
        return _cache.back().second;
    }
    const std::shared_ptr<Ct2Runtime> rt = runtime();
    if (!rt) throw EngineUnavailable("ctranslate2 / sentencepiece are not installed");
    const std::filesystem::path folder = _options.models_dir / pair;
    std::error_code error;
    if (!std::filesystem::is_regular_file(folder / "model.bin", error))
        throw EngineUnavailable("CT2 model not found: " + folder.string());
    std::filesystem::path source = folder / "source.spm";
    if (!std::filesystem::is_regular_file(source, error)) {
        std::vector<std::filesystem::path> spm;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->path().extension() == ".spm") spm.push_back(it->path());
        // Directory order is unspecified; sorting makes the choice the same on each run when
        // several .spm files are present.
        std::sort(spm.begin(), spm.end());
        if (spm.empty()) throw EngineUnavailable("sentencepiece model not found in " + folder.string());
        source = spm.front();
    }
    const std::filesystem::path target = folder / "target.spm";
    // Filled completely before it enters the cache, so an exception while loading leaves the cache
    // as it was.
    Loaded loaded;
    loaded.translator = rt->load_translator(folder, _options.device);
    loaded.source = rt->load_sentencepiece(read_file_bytes(source.string()));
    if (std::filesystem::is_regular_file(target, error)) loaded.target = rt->load_sentencepiece(read_file_bytes(target.string()));
    // Adding first and evicting from the front afterwards means the new entry survives, since the
    // limit is at least 1 even if the option is 0 or negative. With a limit of 1, the two legs of
    // a pivot replace each other.
    _cache.emplace_back(pair, std::move(loaded));
    while (_cache.size() > static_cast<std::size_t>(std::max(1, _options.max_cached_models))) _cache.pop_front();
    return _cache.back().second;
}

std::string CT2Engine::translate_block(const std::string& text, const std::string& pair, const std::string& tgt) {
    Loaded& model = load(pair);
    // Without a target.spm, the source model also decodes the output.
    SentencePieceModel& target = model.target ? *model.target : *model.source;
    Ct2SearchOptions search;
    search.beam_size = _options.beam_size;
    search.length_penalty = _options.length_penalty;
    const bool cjk = tgt == "ja" || tgt == "zh";
    std::string out;
    const std::vector<std::string> lines = split_lines(text);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        // The newline goes in before the blank-line test, so blank lines keep their place and the
        // line structure survives translation.
        if (l) out += '\n';
        if (trim(lines[l]).empty()) continue;
        const std::vector<std::string> sentences = split_sentences(lines[l]);
        std::vector<std::vector<std::string>> batch;
        for (const std::string& sentence : sentences) {
            batch.push_back(model.source->encode(sentence));
            // The end-of-sentence token is added by hand because the translator receives
            // ready-made tokens; is_special removes such marks from the output before decoding.
            batch.back().emplace_back("</s>");
        }
        const std::vector<std::vector<std::string>> hypotheses = model.translator->translate_batch(batch, search);
        std::string line;
        for (const std::vector<std::string>& tokens : hypotheses) {
            std::vector<std::string> kept;
            for (const std::string& token : tokens)
                if (!is_special(token)) kept.push_back(token);
            std::string decoded;
            // U+2581 is SentencePiece's word boundary mark. Any left after decoding become spaces,
            // which must happen before trim and detok_cjk so that both can remove them.
            for (const char32_t c : to_code_points(target.decode(kept))) append_utf8(decoded, c == WORD_MARK ? U' ' : c);
            std::string sentence(trim(decoded));
            if (cjk) sentence = detok_cjk(sentence);
            line += (line.empty() ? "" : " ") + sentence;
        }
        out += line;
    }
    return out;
}

TranslationResult CT2Engine::translate(const std::string& text, const std::string& src, const std::string& tgt,
                                       const TermMap*, const std::string*) {
    TranslationResult result;
    if (trim(text).empty()) {
        result.engine = "ct2";
        result.machine_translated = false;
        return result;
    }
    if (src == tgt) {
        result.text = text;
        result.engine = "ct2:identity";
        result.machine_translated = false;
        return result;
    }
    // The whole route is settled before any model loads, so a missing second leg throws before the
    // first one is run.
    const std::vector<std::string> legs = route(src, tgt);
    std::string current = text;
    // The part after the dash is the leg's own target: for "ja-en" then "en-vi", the first call
    // gets "en" and its output feeds the second. Passing tgt instead would apply the CJK clean-up
    // to the English middle text of a route ending in Japanese.
    for (const std::string& leg : legs) current = translate_block(current, leg, leg.substr(leg.find('-') + 1));
    std::string names;
    for (const std::string& leg : legs) names += (names.empty() ? "" : "+") + leg;
    if (legs.size() == 2)
        result.warnings.push_back("pivot translation via " + std::string(PIVOT_LANG) + " (" + src + "->" + PIVOT_LANG +
                                  "->" + tgt + "); quality may degrade vs. a direct model");
    result.text = std::move(current);
    result.engine = "ct2:" + names;
    return result;
}

} // namespace pelmio::verbamill
