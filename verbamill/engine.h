#pragma once
// The translation engine interface: the result record, the error that means
// "no usable engine" (callers fall back to dictionary-only translation) and
// the abstract engine the language-model and offline engines implement.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pelmio::verbamill {

/// One translation.
struct TranslationResult {
    std::string text;
    /// What produced it: "ollama:<model>", "ct2:<legs>", "glossary", "identity" or "empty".
    std::string engine;
    /// The Japanese glossary terms used (exact match, locked terms or post-edit terms).
    std::vector<std::string> glossary_hits;
    /// English notes on lost placeholders, empty answers, fallbacks.
    std::vector<std::string> warnings;
    /// False when the answer came from the glossary alone or needed no translation.
    bool machine_translated = true;
};

/// No usable engine: none given, server not running, model missing, connection failed or an HTTP error.
class EngineUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The caller's cancel query answered true while a request was under way.
class TranslationCancelled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Japanese term → preferred wording, in the order the terms were found.
using TermMap = std::vector<std::pair<std::string, std::string>>;

class TranslateEngine {
public:
    virtual ~TranslateEngine() = default;
    virtual std::string name() const { return "abstract"; }
    /// The engine returns placeholders such as ⟦T0⟧ intact, so terms may be locked before translation.
    virtual bool preserves_placeholders() const { return true; }
    /// `translate` reads the context text.
    virtual bool accepts_context() const { return false; }
    /// `translate` reads the term map and applies the terms on its own.
    virtual bool accepts_terms() const { return false; }
    /// Translates `text` from `src` into `tgt`. Terms and context are given
    /// only to engines that declare they take them (null otherwise).
    virtual TranslationResult translate(const std::string& text, const std::string& src, const std::string& tgt,
                                        const TermMap* terms, const std::string* context) = 0;
    /// `translate` for each text in turn, with source and target only.
    std::vector<TranslationResult> translate_batch(const std::vector<std::string>& texts, const std::string& src,
                                                   const std::string& tgt);
};

} // namespace pelmio::verbamill
