/*
 * Produces a TranslationResult by the first way that applies: blank input and equal languages are
 * answered directly, then an exact glossary match, and only then an engine. translate_text has two
 * engine paths: terms passed along as advice, or terms locked behind placeholders, restored
 * afterwards and, if that goes wrong, a second call on the unlocked text. Both end in finalize.
 * The glossary and an optional replacement blob live in one process-wide Shared object that is
 * filled on first use. make_default_engine hands the caller an engine to own; translate_text only
 * borrows it through TranslateOptions.
 */
#include "verbamill/core.h"

#include <iostream>
#include <stdexcept>

#include <unicode/uchar.h>

#include "verbamill/ct2_engine.h"
#include "verbamill/dict_blob.h"
#include "verbamill/text_util.h"

namespace pelmio::verbamill {
namespace {

const char* const REPAIR_WARNING =
    "placeholder handling failed; re-translated without term locking (terminology is not enforced in this block)";
const char* const SCRUB_WARNING = "residual placeholder tokens were stripped from the output";

// A null glossary means "not loaded yet" and a null blob means DICT_BLOB. The blob is a borrowed
// pointer, so a replacement must stay alive at least until default_glossary has decoded it.
struct Shared {
    std::unique_ptr<Glossary> glossary;
    const char* blob = nullptr;
};

Shared& shared() {
    static Shared s;
    return s;
}

/// The last safety net: no raw placeholder reaches a user.
void finalize(TranslationResult& result) {
    auto [text, changed] = scrub_placeholders(result.text);
    result.text = std::move(text);
    if (changed) result.warnings.emplace_back(SCRUB_WARNING);
}

// For answers that no engine made. TranslationResult starts with machine_translated true, so it
// has to be cleared here.
TranslationResult plain(std::string text, const char* engine, std::vector<std::string> hits = {}) {
    TranslationResult r;
    r.text = std::move(text);
    r.engine = engine;
    r.glossary_hits = std::move(hits);
    r.machine_translated = false;
    return r;
}

bool is_vietnamese_letter(char32_t c) {
    static const std::u32string letters = [] {
        std::u32string all = to_code_points("àáảãạâầấẩẫậăằắẳẵặèéẻẽẹêềếểễệìíỉĩịòóỏõọôồốổỗộơờớởỡợùúủũụưừứửữựỳýỷỹỵđ");
        // The bound is fixed before the loop because the loop appends capitals to the same string;
        // testing all.size() instead would never end.
        const std::size_t lower = all.size();
        for (std::size_t i = 0; i < lower; ++i) all.push_back(static_cast<char32_t>(u_toupper(static_cast<UChar32>(all[i]))));
        return all;
    }();
    return letters.find(c) != std::u32string::npos;
}

} // namespace

const Glossary& default_glossary() {
    Shared& s = shared();
    if (!s.glossary) s.glossary = std::make_unique<Glossary>(Glossary::from_blob(s.blob ? s.blob : DICT_BLOB));
    return *s.glossary;
}

// Dropping the loaded glossary makes the next default_glossary call decode the new blob. It also
// destroys the object behind references returned earlier, so none may be held across this call.
void set_builtin_blob_for_tests(const char* blob) {
    shared().blob = blob;
    shared().glossary.reset();
}

std::string detect_lang(std::string_view text) {
    bool vietnamese = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_code_point(text, pos);
        // One kana, Han or half-width katakana character settles the answer at once, whatever came
        // before it: "Đà Nẵng 支店" sets the Vietnamese flag at its first letter but still returns
        // "ja" at 支.
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
            (c >= 0xFF66 && c <= 0xFF9D))
            return "ja";
        // A Vietnamese letter is only remembered, since Japanese may still follow. "Xin chào" ends
        // as "vi" because of à, while "Xin chao" has no listed letter and ends as "en".
        vietnamese = vietnamese || is_vietnamese_letter(c);
    }
    return vietnamese ? "vi" : "en";
}

std::string disclaimer(const std::string& lang, const std::string& src) {
    struct Text { const char* lang; const char* src; const char* text; };
    static const Text texts[] = {
        {"ja", "", "※本訳文は機械翻訳による参考訳です。内容に相違がある場合は原文を正とします。"},
        {"en", "", "This translation is a machine-generated reference. In case of any discrepancy, the original text prevails."},
        {"vi", "", "Bản dịch này là bản dịch máy chỉ mang tính tham khảo. Nếu có sự khác biệt, bản gốc là bản có giá trị chính thức."},
        {"ja", "en", "※本訳文は機械翻訳による参考訳です。内容に相違がある場合は英語の原文を正とします。"},
        {"ja", "vi", "※本訳文は機械翻訳による参考訳です。内容に相違がある場合はベトナム語の原文を正とします。"},
        {"en", "ja", "This translation is a machine-generated reference. In case of any discrepancy, the original Japanese text prevails."},
        {"en", "vi", "This translation is a machine-generated reference. In case of any discrepancy, the original Vietnamese text prevails."},
        {"vi", "ja", "Bản dịch này là bản dịch máy chỉ mang tính tham khảo. Nếu có sự khác biệt, bản gốc tiếng Nhật là bản có giá trị chính thức."},
        {"vi", "en", "Bản dịch này là bản dịch máy chỉ mang tính tham khảo. Nếu có sự khác biệt, bản gốc tiếng Anh là bản có giá trị chính thức."},
    };
    // Checked first so that the searches below deal only with languages that have rows. A new
    // language needs its code here and in the message, and a row without a source as the fallback.
    if (lang != "ja" && lang != "en" && lang != "vi")
        throw std::invalid_argument("unsupported disclaimer language: '" + lang + "' (supported: ['en', 'ja', 'vi'])");
    // The exact pair wins: ("ja", "vi") finds the wording that names Vietnamese. An empty, unknown
    // or equal source, such as ("ja", "fr"), matches no pair and falls to the general row in the
    // second search.
    for (const Text& t : texts)
        if (lang == t.lang && !src.empty() && src == t.src) return t.text;
    for (const Text& t : texts)
        if (lang == t.lang && std::string_view(t.src).empty()) return t.text;
    return {};
}

std::string attribution() {
    return "本製品はオフライン翻訳に OPUS-MT（Helsinki-NLP / ヘルシンキ大学 Language\n"
           "Technology Research Group）の機械翻訳モデルを使用しています。\n"
           "  - モデル: opus-mt-ja-en, opus-mt-en-jap, opus-mt-ja-vi, opus-mt-vi-en, opus-mt-en-vi\n"
           "  - 著作権: Copyright (c) Language Technology Research Group, University of Helsinki\n"
           "  - ライセンス: Apache License 2.0（配布元 HuggingFace 各リポジトリの表示に基づく）\n"
           "      https://www.apache.org/licenses/LICENSE-2.0\n"
           "    ※ OPUS-MT プロジェクトは CC BY 4.0 も表示。本製品は両条件を満たす形で帰属します。\n"
           "      https://creativecommons.org/licenses/by/4.0/\n"
           "  - 変更点: 上記モデルを推論高速化のため CTranslate2 形式へ変換して同梱しています。\n"
           "\n"
           "推論エンジン: CTranslate2（Copyright (c) OpenNMT / SYSTRAN contributors, MIT License）\n"
           "  https://opensource.org/licenses/MIT";
}

TranslationResult translate_text(const std::string& text, const std::string& tgt, const TranslateOptions& options) {
    // Blank text returns before the glossary is touched, so it neither loads the built-in data nor
    // needs an engine.
    if (trim(text).empty()) return plain("", "empty");
    const Glossary& glossary = options.glossary ? *options.glossary : default_glossary();
    const std::string src = options.src == "auto" ? detect_lang(text) : options.src;
    if (src == tgt) return plain(std::string(trim(text)), "identity");
    // This lookup precedes the engine check, which is what lets dictionary-only callers work with
    // a null engine.
    if (std::optional<std::string> exact = glossary.lookup(text, tgt, src))
        return plain(std::move(*exact), "glossary", {std::string(trim(text))});
    TranslateEngine* engine = options.engine;
    if (!engine)
        throw EngineUnavailable(
            "no translation engine given and the text is not an exact glossary match; provide an engine (e.g. "
            "make_default_engine())");
    // The pointer refers into options and is valid for the duration of this call. Empty context is
    // passed as null, as is context for an engine that does not read it.
    const std::string* context =
        options.context && !options.context->empty() && engine->accepts_context() ? &*options.context : nullptr;

    // Glossary terms are keyed by Japanese wording, so other source languages skip this branch
    // even if the engine accepts terms.
    if (src == "ja" && engine->accepts_terms()) {
        // The engine weighs the terms against the context itself.
        const TermMap terms = glossary.terms_in(text, tgt);
        TranslationResult result = engine->translate(text, src, tgt, terms.empty() ? nullptr : &terms, context);
        // The hits are rebuilt from the terms handed over, replacing whatever the engine listed
        // itself.
        result.glossary_hits.clear();
        for (const auto& [term, wording] : terms) result.glossary_hits.push_back(term);
        result.machine_translated = true;
        finalize(result);
        return result;
    }

    LockResult locked;
    // With another source language, or an engine such as CT2Engine that does not preserve
    // placeholders, the text goes out unchanged and nothing is locked, which also rules out the
    // repair call below.
    if (src == "ja" && engine->preserves_placeholders()) locked = glossary.lock(text, tgt);
    else locked.text = text;
    TranslationResult first = engine->translate(locked.text, src, tgt, nullptr, context);
    UnlockResult restored = Glossary::unlock(first.text, locked.placeholders, tgt);
    TranslationResult result;
    result.engine = first.engine;
    result.warnings = first.warnings;
    result.warnings.insert(result.warnings.end(), restored.warnings.begin(), restored.warnings.end());
    result.text = std::move(restored.text);
    // Two signs are needed: unlock reports problems it noticed through warnings, and the residue
    // check catches placeholder remains in the text when it reported none.
    const bool damaged = !restored.warnings.empty() || has_placeholder_residue(result.text);
    if (damaged && !locked.placeholders.empty()) {
        // Better an unenforced term than a lost one: translate the plain text once more.
        try {
            // Sends the original text, not locked.text, so the answer has no placeholders to lose.
            // A blank answer is ignored and the restored text kept; the warnings from unlock stay
            // in the result either way.
            const TranslationResult again = engine->translate(text, src, tgt, nullptr, context);
            if (!trim(again.text).empty()) {
                result.text = again.text;
                result.warnings.emplace_back(REPAIR_WARNING);
            }
        } catch (const TranslationCancelled&) {
            // TranslationCancelled derives from std::runtime_error, so without this handler the
            // one below would swallow the cancel and return a result.
            throw;
        } catch (const std::exception& error) {  // the repair is best effort; the restored text stands
            std::cerr << "[verbamill] re-translation without term locking failed: " << error.what() << '\n';
        }
    }
    result.glossary_hits = std::move(locked.hits);
    result.machine_translated = true;
    finalize(result);
    return result;
}

std::unique_ptr<TranslateEngine> make_default_engine(const std::string& prefer, const std::filesystem::path& models_dir,
                                                     const OllamaOptions& ollama) {
    // An engine that is not available is destroyed on leaving the lambda; ownership passes on only
    // after is_available succeeds.
    const auto try_ct2 = [&]() -> std::unique_ptr<TranslateEngine> {
        Ct2Options options;
        options.models_dir = models_dir;
        auto engine = std::make_unique<CT2Engine>(options);
        if (engine->is_available()) return engine;
        return nullptr;
    };
    const auto try_ollama = [&]() -> std::unique_ptr<TranslateEngine> {
        auto engine = std::make_unique<OllamaEngine>(ollama);  // a bad address reaches the caller
        if (engine->is_available()) return engine;
        return nullptr;
    };
    // Any value other than "ollama" means the offline engine first. The second engine is built
    // only if the first is unavailable, so a bad server address goes unnoticed when the offline
    // engine is chosen.
    if (prefer == "ollama") {
        if (auto engine = try_ollama()) return engine;
        return try_ct2();
    }
    if (auto engine = try_ct2()) return engine;
    return try_ollama();
}

} // namespace pelmio::verbamill
