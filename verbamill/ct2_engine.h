#pragma once
// The offline engine: neural translation models (OPUS-MT converted to the
// CTranslate2 format) run on this machine through a runtime of CTranslate2
// and SentencePiece. The runtime is reached through the small interface
// below; without it, or without an installed direction, the engine reports
// itself unavailable and the package runs dictionary-only.
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "verbamill/engine.h"

namespace pelmio::verbamill {

/// One SentencePiece model: text to pieces and back.
class SentencePieceModel {
public:
    virtual ~SentencePieceModel() = default;
    virtual std::vector<std::string> encode(const std::string& text) = 0;
    virtual std::string decode(const std::vector<std::string>& pieces) = 0;
};

struct Ct2SearchOptions {
    int beam_size = 4;
    double length_penalty = 0.2;
    int num_hypotheses = 1;
    /// Out-of-vocabulary target tokens are replaced by the source tokens they stand for.
    bool replace_unknowns = true;
    /// Batch limit, counted in tokens.
    int max_batch_size = 1024;
};

struct Ct2DeviceOptions {
    std::string device = "cpu";
    std::string compute_type = "int8";
    int intra_threads = 0;
    int inter_threads = 1;
};

/// A translator built from one direction's folder.
class Ct2Translator {
public:
    virtual ~Ct2Translator() = default;
    /// The best hypothesis's tokens for each tokenised sentence of the batch.
    virtual std::vector<std::vector<std::string>> translate_batch(const std::vector<std::vector<std::string>>& batch,
                                                                  const Ct2SearchOptions& options) = 0;
};

/// The two libraries as the engine needs them.
class Ct2Runtime {
public:
    virtual ~Ct2Runtime() = default;
    virtual std::unique_ptr<Ct2Translator> load_translator(const std::filesystem::path& folder,
                                                           const Ct2DeviceOptions& device) = 0;
    /// A SentencePiece model from its bytes (read by the engine, so non-ASCII install paths work).
    virtual std::unique_ptr<SentencePieceModel> load_sentencepiece(const std::string& model_bytes) = 0;
};

/// The runtime of this installation, or null when the libraries are not
/// there (they are not packaged for this platform, so this build has none).
std::shared_ptr<Ct2Runtime> installed_ct2_runtime();

struct Ct2Options {
    /// Empty: the `models` folder beside the program's `verbamill` folder.
    std::filesystem::path models_dir;
    Ct2DeviceOptions device;
    int beam_size = 4;
    double length_penalty = 0.2;
    int max_cached_models = 6;
    /// Looked for when first needed; null means the libraries are not installed.
    std::function<std::shared_ptr<Ct2Runtime>()> runtime = installed_ct2_runtime;
};

class CT2Engine : public TranslateEngine {
public:
    /// Touches neither the disk nor the libraries.
    explicit CT2Engine(Ct2Options options = {});

    std::string name() const override { return "ct2"; }
    bool preserves_placeholders() const override { return false; }

    /// The direction names ("ja-en") present in the models folder.
    std::set<std::string> available_pairs() const;
    /// Directly or through English; equal languages always.
    bool can_translate(const std::string& src, const std::string& tgt) const;
    /// Both libraries load and at least one direction is present. Never throws.
    bool is_available() const;
    /// Throws EngineUnavailable when no route or no runtime exists.
    TranslationResult translate(const std::string& text, const std::string& src, const std::string& tgt,
                                const TermMap* terms, const std::string* context) override;

    const std::filesystem::path& models_dir() const { return _options.models_dir; }
    /// The cached directions, least recently used first.
    std::vector<std::string> cached_pairs() const;

private:
    struct Loaded {
        std::unique_ptr<Ct2Translator> translator;
        std::unique_ptr<SentencePieceModel> source;
        std::unique_ptr<SentencePieceModel> target;
    };
    std::vector<std::string> route(const std::string& src, const std::string& tgt) const;
    Loaded& load(const std::string& pair);
    std::string translate_block(const std::string& text, const std::string& pair, const std::string& tgt);
    std::shared_ptr<Ct2Runtime> runtime() const;

    Ct2Options _options;
    std::list<std::pair<std::string, Loaded>> _cache;
    mutable std::shared_ptr<Ct2Runtime> _runtime;
    mutable bool _runtime_looked = false;
};

/// The sentences of one line: split after 。．！？ and after . ! ? followed by white space.
std::vector<std::string> split_sentences(const std::string& line);
/// Removes the spaces a model left in CJK output, except one between two ASCII letters or digits.
std::string detok_cjk(const std::string& text);

} // namespace pelmio::verbamill
