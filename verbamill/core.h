#pragma once
// The translation package's one high-level operation, translate_text:
// dictionary first (an exact glossary match is answered at once, offline),
// an engine for everything else, with glossary terms locked behind
// placeholders or handed to the engine as advice. Beside it: language
// detection, the disclaimer and attribution texts, the shared glossary and
// the choice of a default engine.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "verbamill/engine.h"
#include "verbamill/glossary.h"
#include "verbamill/ollama_engine.h"

namespace pelmio::verbamill {

inline constexpr const char* VERSION = "0.3.5";

struct TranslateOptions {
    /// Null: only exact glossary matches can be answered.
    TranslateEngine* engine = nullptr;
    /// A language code or "auto".
    std::string src = "ja";
    /// Null: the shared built-in glossary.
    const Glossary* glossary = nullptr;
    /// Surrounding text of the same document; never translated.
    std::optional<std::string> context;
};

/// Throws EngineUnavailable when the text needs an engine and none is given;
/// the engine's own errors pass through (the repair call excepted).
TranslationResult translate_text(const std::string& text, const std::string& tgt, const TranslateOptions& options = {});

/// The shared glossary, loaded from the built-in data on the first call. A
/// failed load stores nothing and throws; the next call tries again.
const Glossary& default_glossary();

/// "ja", "vi" or "en".
std::string detect_lang(std::string_view text);

/// The disclaimer in `lang` ("ja", "en", "vi"), naming the source language
/// when the pair is known; another `lang` throws std::invalid_argument.
std::string disclaimer(const std::string& lang, const std::string& src = "");

/// The credit for the offline engine's models and runtime (twelve lines).
std::string attribution();

/// The first engine that answers is_available: the offline engine then the
/// language-model one, or the other way round for `prefer` "ollama"; null
/// when neither is there. A bad server address throws.
std::unique_ptr<TranslateEngine> make_default_engine(const std::string& prefer = "ct2",
                                                     const std::filesystem::path& models_dir = {},
                                                     const OllamaOptions& ollama = {});

/// Tests: replaces the built-in blob that default_glossary decodes (null puts the real one back).
void set_builtin_blob_for_tests(const char* blob);

} // namespace pelmio::verbamill
