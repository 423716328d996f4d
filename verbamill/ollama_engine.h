#pragma once
// The local language-model engine: translates through the chat interface of
// an Ollama server on this machine, in two steps. First a free translation
// (with document context when given); then, when glossary terms occur, a
// second request edits the translation toward the glossary's wording where
// that wording fits the sense here.
#include <functional>
#include <string>
#include <vector>

#include "verbamill/engine.h"
#include "verbamill/loopback.h"

namespace pelmio::verbamill {

inline constexpr int MAX_TERMS = 40;
inline constexpr int MAX_CONTEXT_CHARS = 600;

struct OllamaOptions {
    std::string base_url = "http://127.0.0.1:11434";
    std::string model = "qwen3:14b";
    /// Seconds; limits connecting and every read of each request.
    double timeout = 120.0;
    double temperature = 0.2;
    /// Polled every 100 ms while a request waits; true ends it with TranslationCancelled.
    std::function<bool()> cancelled;
};

class OllamaEngine : public TranslateEngine {
public:
    /// Contacts nothing. An address that is not http(s) throws std::invalid_argument
    /// ("base_url must be an http(s) URL, got '...'"); one off the loopback
    /// interface throws the loopback guard's error.
    explicit OllamaEngine(OllamaOptions options = {});

    std::string name() const override { return "ollama:" + _options.model; }
    bool preserves_placeholders() const override { return false; }
    bool accepts_context() const override { return true; }
    bool accepts_terms() const override { return true; }

    /// Whether the server answers within the timeout and has the model.
    bool is_available() const;
    /// Throws EngineUnavailable for an unreachable server or an HTTP error (400 retried once).
    TranslationResult translate(const std::string& text, const std::string& src, const std::string& tgt,
                                const TermMap* terms, const std::string* context) override;

    const std::string& base_url() const { return _address.base; }
    const std::string& model() const { return _options.model; }

private:
    struct Reply {
        int status = 0;
        std::string body;
    };
    /// One request: GET without a body, POST with one.
    Reply request(const std::string& path, const std::string* body) const;
    /// POST /api/chat; the reply's message content (empty when absent).
    Reply chat(const std::string& system, const std::string& user, bool with_think) const;
    std::string post_edit_terms(const std::string& raw, const std::string& tgt, const TermMap& terms,
                                const std::string* context, std::vector<std::string>& warnings) const;

    OllamaOptions _options;
    LoopbackAddress _address;
};

/// The language name a prompt uses for a code ("ja" → "Japanese"); other codes as they are.
std::string language_name(const std::string& code);
/// Removes reasoning blocks (<think>…</think>) from a model's reply and trims it.
std::string strip_think(const std::string& reply);
/// The system prompt of the free translation.
std::string system_prompt(const std::string& src, const std::string& tgt, const std::string& model,
                          const std::string* context);
/// The system prompt of the term post-edit.
std::string terms_postedit_prompt(const std::string& tgt, const TermMap& terms, const std::string& model,
                                  const std::string* context);

} // namespace pelmio::verbamill
