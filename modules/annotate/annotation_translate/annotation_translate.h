#pragma once
// Translating a drawing's texts: collects its TEXT and MTEXT, translates each
// through the translation package (the glossary's exact match first, the
// local language-model engine for free text) and returns construction
// recipes that put every translation directly below its source on the layer
// TRANSLATED, plus one disclaimer. The drawing is never changed here, but
// for creating that layer on request; the window turns the recipes into one
// undoable command. Beside it: the default engine, its server address and
// the status texts the dialogs show.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/commands/recipe.h"
#include "dxf/document/document.h"
#include "verbamill/glossary.h"
#include "verbamill/ollama_engine.h"

namespace pelmio::annotation_translate {

inline constexpr const char* TRANSLATED_LAYER = "TRANSLATED";
inline constexpr std::int64_t TRANSLATED_LAYER_RGB = (0 << 16) | (168 << 8) | 255;
inline constexpr double TEXT_OFFSET_FACTOR = 1.0;
inline constexpr double MTEXT_LINE_SPACING = 5.0 / 3.0;
inline constexpr double DISCLAIMER_OFFSET_FACTOR = 2.0;
/// Height of a text whose height attribute is missing.
inline constexpr double MISSING_HEIGHT = 250.0;
inline constexpr const char* FALLBACK_MODEL = "qwen3:14b";
inline constexpr double ENGINE_TIMEOUT = 120.0;
inline constexpr double PROBE_TIMEOUT = 4.0;
inline constexpr double PICK_TIMEOUT = 3.0;
/// The settings key of a server address other than the default one.
inline constexpr const char* SERVER_URL_KEY = "translate/server_url";

struct Language {
    const char* code;
    const char* label;
};
/// The target languages with their labels, English first.
const std::vector<Language>& languages();

/// The lines shown when the package cannot be loaded.
std::string install_hint();

/// One translation to add: the library factory, its argument (the text) and the attributes.
struct TranslationRecipe {
    std::string method;
    RecipeArgs args;
    RecipeKeywords keywords;
};

struct TranslateStats {
    int total = 0;
    int translated = 0;
    int glossary_exact = 0;
    int machine = 0;
    int glossary_hits = 0;
    int skipped = 0;
    bool cancelled = false;
    std::vector<std::string> warnings;
};

/// Answers (index, total) before each text; true stops the run.
using ProgressCallback = std::function<bool(int index, int total)>;

/// Whether the translation package is there (it is built in; tests turn it off).
bool verbamill_available();
void set_verbamill_available_for_tests(std::optional<bool> available);

std::string disclaimer_text(const std::string& target);

/// The server address: the settings value when one is set, else the
/// loopback interface with the port of `ollama_host` (its host is ignored:
/// only this machine is ever asked), else the default address.
std::string server_url(const std::string& setting, const char* ollama_host);

/// An engine on the guarded address (throws the guard's error), its model
/// picked from the server within 3 s, else "qwen3:14b"; null without the
/// package. `cancelled` ends a request under way.
std::unique_ptr<verbamill::OllamaEngine> make_default_engine(const std::string& base_url,
                                                             const std::optional<std::string>& model = std::nullopt,
                                                             double timeout = ENGINE_TIMEOUT,
                                                             std::function<bool()> cancelled = {});

/// The glossary a run uses: the built-in one with the user's table merged in.
struct RunGlossary {
    std::shared_ptr<const verbamill::Glossary> glossary;
    /// The user table's file and how many of its rows were merged.
    std::string user_path;
    int user_terms = 0;
    /// The reader's notes: skipped lines, an unreadable file.
    std::vector<std::string> user_warnings;
};
/// Throws the built-in glossary's loading error; the user table never stops it.
RunGlossary load_run_glossary(const std::string& user_path);

/// "辞書 v1.3.0 (298語 / en・vi)" plus " + ユーザー辞書 <n>語"; empty when the glossary fails.
std::string glossary_summary(const RunGlossary* glossary = nullptr);

/// The status lines the dialogs show; `address` names the server tried when it did not answer.
std::string engine_status_text(bool usable, const std::optional<std::string>& model = std::nullopt,
                               const RunGlossary* glossary = nullptr, const std::string& address = {});

struct EngineCheck {
    /// The run's engine (the engine's limit); null without the package.
    std::unique_ptr<verbamill::OllamaEngine> engine;
    bool usable = false;
};
/// The default engine and whether it can translate now, asked within
/// `check_timeout`: a silent server costs the model pick's 3 s and no more.
/// Throws the guard's error for an address off this machine.
EngineCheck check_default_engine(const std::string& base_url, double check_timeout = PROBE_TIMEOUT,
                                 double engine_timeout = ENGINE_TIMEOUT, std::function<bool()> cancelled = {});

struct EngineProbe {
    bool usable = false;
    std::string status;
};
/// Asks the server within `timeout` whether it answers with a usable model; translates nothing.
EngineProbe probe_engine_status(const std::string& base_url, double timeout = PROBE_TIMEOUT,
                                const RunGlossary* glossary = nullptr);

std::string entity_text(const dxf::Entity& entity);
/// The selection when given, else model space: TEXT and MTEXT not on TRANSLATED and not blank.
std::vector<dxf::EntityPtr> collect_text_entities(const dxf::Document& doc,
                                                  const std::vector<dxf::EntityPtr>* selection = nullptr);

struct TranslationRun {
    std::vector<TranslationRecipe> recipes;
    TranslateStats stats;
};
/// Translates the texts in order; the engine's loss is one warning and the
/// rest goes dictionary-only. Null glossary: the package's shared one.
TranslationRun build_translation_specs(const std::vector<dxf::EntityPtr>& entities, const std::string& target,
                                       verbamill::TranslateEngine* engine = nullptr,
                                       const verbamill::Glossary* glossary = nullptr,
                                       const ProgressCallback& progress = {});

/// The disclaimer below and left of the translations; none for no recipes.
std::optional<TranslationRecipe> build_disclaimer_spec(const std::vector<TranslationRecipe>& recipes,
                                                       const std::string& target);

/// Creates the layer TRANSLATED when missing (not undoable); true when created now.
bool ensure_translated_layer(dxf::Document& doc);

/// The translation cleaned for its entity: one line for a TEXT, "\P" breaks for an MTEXT, no control characters.
std::string clean_translation(const std::string& text, bool mtext);

} // namespace pelmio::annotation_translate
