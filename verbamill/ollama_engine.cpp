/*
 * Builds prompts, sends them to the Ollama HTTP API and turns the replies into a translation with
 * warnings. A call to translate passes system_prompt and the source text to chat, which wraps them
 * in JSON and hands them to request; the reply then goes through strip_think before
 * post_edit_terms may rework it. Failures of the first step leave as exceptions, while HTTP and
 * connection failures of the term step become warnings and keep the first translation. The options
 * and the checked address are set in the constructor and only read afterwards.
 */
#include "verbamill/ollama_engine.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/loopback_http.h"
#include "verbamill/text_util.h"

namespace pelmio::verbamill {
namespace {

// Begins with "- " because system_prompt places it as the last item of its rule list.
const std::string NO_INVENTED_NAMES_RULE =
    "- The source is a document (forms, drawings, checklists, contracts, manuals). Its words are terminology, labels "
    "and field names. Do NOT invent personal names: treat a word as a person's name only when the context clearly "
    "requires it (a signature field, an attendee list, a full name, or an explicit title).";

// Reported only when the second attempt succeeded; if that fails too, an exception leaves
// translate instead.
const char* const THINK_RETRY_WARNING = "server rejected 'think: false' (HTTP 400); retried with /no_think prompt directive";

// Matches by prefix and without regard to case, so "Qwen3:14b" counts, while a tag with something
// in front of "qwen3" does not.
bool is_qwen3(const std::string& model) { return lower_ascii(model).rfind("qwen3", 0) == 0; }

bool starts_with_scheme(const std::string& url) {
    const std::string lowered = lower_ascii(url);
    return lowered.rfind("http://", 0) == 0 || lowered.rfind("https://", 0) == 0;
}

/// The context prepared for a prompt: trimmed, its first 600 characters, non-blank lines with two spaces in front.
std::string context_lines(const std::string& context) {
    std::string out;
    // Trimming comes before the cut so that leading blanks do not use up the character budget. The
    // cut comes before the split, so the last line may end in the middle of a sentence but not
    // inside a multi-byte character.
    for (const std::string& line : split_lines(first_chars(trim(context), MAX_CONTEXT_CHARS))) {
        if (trim(line).empty()) continue;
        if (!out.empty()) out += '\n';
        out += "  " + line;
    }
    return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// Carries the status so that callers can tell a 400, which is worth a retry without "think", from
// other errors. The type is local to this source file, so translate and post_edit_terms must catch
// it and turn it into EngineUnavailable or a warning.
class HttpStatusError : public std::runtime_error {
public:
    HttpStatusError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

} // namespace

std::string language_name(const std::string& code) {
    static const std::vector<std::pair<std::string, std::string>> names = {
        {"ja", "Japanese"}, {"en", "English"}, {"vi", "Vietnamese"}, {"id", "Indonesian"},
        {"zh", "Chinese (Simplified)"}, {"ko", "Korean"}, {"pt", "Portuguese"}};
    for (const auto& [c, name] : names)
        if (c == code) return name;
    return code;
}

// Works on a copy with byte offsets found in a lower-cased version. That is sound because
// lower_ascii keeps the length, so an offset found there fits the text itself. The search lowers
// the text anew each time, since erasing shifts the offsets.
std::string strip_think(const std::string& reply) {
    std::string text = reply;
    const auto find = [&](const std::string& tag, std::size_t from = 0) { return lower_ascii(text).find(tag, from); };
    // Whole blocks first, then a lone closing tag (keep what follows the last
    // one), then a lone opening tag (keep what precedes the first one).
    for (std::size_t open = find("<think>"); open != std::string::npos; open = find("<think>", open)) {
        // The search starts behind the 7 bytes of the opening tag, and 8 is the length of the
        // closing one. In "<think>ab</think>Hi" open is 0 and close is 9, so 17 bytes go and "Hi"
        // stays.
        const std::size_t close = find("</think>", open + 7);
        if (close == std::string::npos) break;
        text.erase(open, close + 8 - open);
    }
    const std::string lowered = lower_ascii(text);
    // Also cleans up after nested blocks: "<think>a<think>b</think>c</think>Hi" leaves the loop as
    // "c</think>Hi", and this step reduces it to "Hi".
    if (const std::size_t close = lowered.rfind("</think>"); close != std::string::npos) text = text.substr(close + 8);
    // A reply cut off while still reasoning has no closing tag; "Hi<think>wait" becomes "Hi", and
    // one that starts with the tag becomes empty, which the callers treat as no answer.
    if (const std::size_t open = lower_ascii(text).find("<think>"); open != std::string::npos) text = text.substr(0, open);
    return std::string(trim(text));
}

std::string system_prompt(const std::string& src, const std::string& tgt, const std::string& model,
                          const std::string* context) {
    std::vector<std::string> lines = {
        "You are a professional translator for construction-site documents.",
        "Translate the text given by the user from " + language_name(src) + " into " + language_name(tgt) + ".",
        "Rules:",
        "- Output ONLY the translated text. No explanations, no comments, no quotation marks, no markdown.",
        "- Preserve the line structure: keep exactly the same line breaks as the source.",
        "- Keep numbers, units and symbols unchanged.",
        "- Do not add or omit information.",
        NO_INVENTED_NAMES_RULE};
    // A null context and one of nothing but white space are treated alike: no heading is written,
    // so the model is not promised lines that do not follow.
    if (context && !trim(*context).empty()) {
        lines.emplace_back("");
        lines.emplace_back(
            "Context from the surrounding document (for disambiguation only — do NOT translate or output these lines):");
        lines.push_back(context_lines(*context));
    }
    // Goes on a line of its own at the very end, after any context, and only for models whose tag
    // is_qwen3 recognises.
    if (is_qwen3(model)) lines.emplace_back("/no_think");
    return join_lines(lines);
}

std::string terms_postedit_prompt(const std::string& tgt, const TermMap& terms, const std::string& model,
                                  const std::string* context) {
    const std::string name = language_name(tgt);
    std::vector<std::string> lines = {"You are a terminology editor for translated " + name + " documents.",
                                      "The user gives you a " + name + " translation of a source document.",
                                      "House style prefers the following wording for these source terms:"};
    // Terms are taken in the order given, and those past MAX_TERMS are left out without a warning:
    // of 55 pairs the last 15 are not sent.
    for (std::size_t i = 0; i < terms.size() && i < static_cast<std::size_t>(MAX_TERMS); ++i)
        lines.push_back("  \"" + terms[i].first + "\" → \"" + terms[i].second + "\"");
    lines.insert(lines.end(),
                 {"Rules:",
                  "- Apply a preferred wording ONLY when it fits the meaning actually used in this document. Japanese "
                  "terms often mean different things in different trades; if a preferred wording would be wrong here, "
                  "KEEP the existing wording and do not force it.",
                  "- Change nothing else: keep every other word, the sentence structure and the line breaks exactly as "
                  "they are.",
                  "- Adjust surrounding grammar only as needed (articles, plurals, inflection).",
                  "- If a term does not appear in the text, leave that part unchanged.",
                  "- Output ONLY the resulting text. No explanations, no comments, no markdown."});
    // The term step gets the same shortened context as the translation step, here to judge the
    // sense of a term.
    if (context && !trim(*context).empty()) {
        lines.emplace_back("");
        lines.emplace_back(
            "Context of the source document (for judging which sense is meant — do not translate or output these "
            "lines):");
        lines.push_back(context_lines(*context));
    }
    if (is_qwen3(model)) lines.emplace_back("/no_think");
    return join_lines(lines);
}

OllamaEngine::OllamaEngine(OllamaOptions options) : _options(std::move(options)) {
    if (!starts_with_scheme(_options.base_url))
        throw std::invalid_argument("base_url must be an http(s) URL, got '" + _options.base_url + "'");
    // The window promises that only the local server is reached: the engine keeps that promise itself.
    _address = require_localhost(_options.base_url);
}

OllamaEngine::Reply OllamaEngine::request(const std::string& path, const std::string* body) const {
    platform::HttpRequest http;
    http.method = body ? "POST" : "GET";
    http.host = _address.host;
    http.port = _address.port;
    // The prefix from the configured address stays in front, so a base URL with a path of its own
    // still reaches the API below it.
    http.path = _address.prefix + path;
    http.headers = {{"Accept", "application/json"}};
    if (body) {
        http.headers.emplace_back("Content-Type", "application/json");
        http.body = *body;
    }
    // Seconds become whole milliseconds: 120.0 gives 120000. The lower bound turns zero or a
    // negative timeout into 1 ms, and the upper bound stays below the largest 32-bit int, so the
    // cast cannot overflow.
    http.timeout_ms = static_cast<int>(std::clamp(_options.timeout * 1000.0, 1.0, 2.0e9));
    http.cancelled = _options.cancelled;
    // An HTTP error status is not an exception at this level; it is returned and judged by chat or
    // is_available. Cancellation gets its own type so that a user's stop is not reported as an
    // unreachable server.
    try {
        platform::HttpResponse response = platform::http_request(http);
        return {response.status, std::move(response.body)};
    } catch (const platform::HttpError& error) {
        if (error.kind() == platform::HttpError::Kind::Cancelled) throw TranslationCancelled(error.what());
        throw EngineUnavailable("Ollama API unreachable at " + _address.base + ": " + error.what());
    }
}

OllamaEngine::Reply OllamaEngine::chat(const std::string& system, const std::string& user, bool with_think) const {
    nlohmann::ordered_json body;
    body["model"] = _options.model;
    body["messages"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json{{"role", "system"}, {"content", system}}, nlohmann::ordered_json{{"role", "user"}, {"content", user}}});
    // Asks for the whole answer in one JSON object; the single parse below depends on this.
    body["stream"] = false;
    body["options"] = nlohmann::ordered_json{{"temperature", _options.temperature}};
    if (with_think) body["think"] = false;
    // With the default handler, dump would throw on text that is not valid UTF-8; here the bad
    // bytes are replaced and the request still goes out.
    const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    Reply reply = request("/api/chat", &text);
    // Integer division keeps the class of the status: 200 and 204 give 2, 400 and 404 give 4. The
    // error body may hold arbitrary bytes, so it is made valid before it is shortened for the
    // message.
    if (reply.status / 100 != 2)
        throw HttpStatusError(reply.status, "Ollama API error " + std::to_string(reply.status) + " at " + _address.base +
                                                ": " + first_chars(valid_utf8(reply.body), 200));
    // A reply that is not JSON is the parse error the caller gets.
    const nlohmann::json answer = nlohmann::json::parse(reply.body);
    std::string content;
    // A missing or wrongly typed field leaves content empty instead of throwing, and translate
    // then reports an empty translation.
    if (const auto message = answer.find("message"); message != answer.end() && message->is_object())
        if (const auto c = message->find("content"); c != message->end() && c->is_string()) content = c->get<std::string>();
    return {reply.status, std::move(content)};
}

bool OllamaEngine::is_available() const {
    try {
        const Reply reply = request("/api/tags", nullptr);
        if (reply.status / 100 != 2) return false;
        const nlohmann::json tags = nlohmann::json::parse(reply.body);
        const auto models = tags.find("models");
        if (models == tags.end() || !models->is_array()) return false;
        // A model configured without a tag accepts any installed tag of that name: "qwen3" matches
        // "qwen3:14b", whereas "qwen3:14b" needs exactly that entry.
        const bool bare = _options.model.find(':') == std::string::npos;
        for (const auto& m : *models) {
            if (!m.is_object() || !m.contains("name") || !m["name"].is_string()) continue;
            const std::string name = m["name"].get<std::string>();
            if (name == _options.model) return true;
            if (bare && name.substr(0, name.find(':')) == _options.model) return true;
        }
        return false;
    } catch (const std::exception& error) {  // any failure: not available
        (void)error;
        return false;
    }
}

// Sends one to four chat requests: the translation and the term edit, each with at most one retry.
TranslationResult OllamaEngine::translate(const std::string& text, const std::string& src, const std::string& tgt,
                                          const TermMap* terms, const std::string* context) {
    TranslationResult result;
    result.engine = name();
    const std::string system = system_prompt(src, tgt, _options.model, context);
    Reply reply;
    try {
        reply = chat(system, text, true);
    } catch (const HttpStatusError& error) {
        // Only a 400 is taken as a refusal of the "think" field. Other statuses would not change
        // by leaving it out, so they end the call at once.
        if (error.status != 400) throw EngineUnavailable(error.what());
        try {
            // Without the field, the directive in the user message is what asks the model not to
            // reason, whatever its name is.
            reply = chat(system, text + "\n/no_think", false);
        } catch (const HttpStatusError& again) {
            throw EngineUnavailable(again.what());
        }
        result.warnings.emplace_back(THINK_RETRY_WARNING);
    }
    std::string translated = strip_think(reply.body);
    // Not an exception: the caller gets an empty text with a warning, and no term edit is
    // attempted on nothing.
    if (translated.empty()) {
        result.warnings.emplace_back("engine returned an empty translation");
        return result;
    }
    if (terms && !terms->empty()) translated = post_edit_terms(translated, tgt, *terms, context, result.warnings);
    result.text = std::move(translated);
    return result;
}

// Returns either the edited text or raw unchanged, so an unusable edit does not cost the finished
// translation. Each of these fallbacks adds a warning.
std::string OllamaEngine::post_edit_terms(const std::string& raw, const std::string& tgt, const TermMap& terms,
                                          const std::string* context, std::vector<std::string>& warnings) const {
    const std::string system = terms_postedit_prompt(tgt, terms, _options.model, context);
    Reply reply;
    try {
        // The inner try handles just the first 400; the outer one also catches the rethrown
        // statuses and a failure of the retry. The retry sends raw as it is, since a directive
        // added there would be part of the text to edit.
        try {
            reply = chat(system, raw, true);
        } catch (const HttpStatusError& error) {
            if (error.status != 400) throw;
            reply = chat(system, raw, false);
        }
    } catch (const HttpStatusError&) {
        warnings.emplace_back("terminology post-edit failed; wording not enforced");
        return raw;
    } catch (const EngineUnavailable&) {
        warnings.emplace_back("terminology post-edit failed; wording not enforced");
        return raw;
    }
    const std::string edited = strip_think(reply.body);
    if (edited.empty()) {
        warnings.emplace_back("terminology post-edit returned empty; kept raw translation");
        return raw;
    }
    // A reply of a very different length is an explanation or lost text.
    const double ratio = static_cast<double>(length_in_chars(edited)) /
                         static_cast<double>(std::max<std::size_t>(1, length_in_chars(raw)));
    if (ratio < 0.4 || ratio > 2.5) {
        warnings.emplace_back("terminology post-edit output looked corrupted; kept raw translation");
        return raw;
    }
    return edited;
}

} // namespace pelmio::verbamill
