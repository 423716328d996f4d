/*
 * Talks JSON to the local Ollama server: lists the installed models, reads their details, chooses
 * one and sends it a picture with a question. Transport errors and unreadable answers mostly end
 * as an empty optional, so callers can carry on without a model. The exception is a model the
 * server cannot load: vlm_chat records it in a process-wide set and throws, and the choosing
 * functions consult that set so the model is not offered again.
 */
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "core/base/log.h"
#include "core/base/trim.h"
#include "dxf/io/ascii.h"
#include "modules/pdf/local_http/local_http.h"

namespace pelmio::local_http {
namespace {

using nlohmann::json;

constexpr const char* LOG_TAG = "vlm";

// Guards unloadable_models(). Both are function-local statics, so they are created on first use
// and their initialisation is thread-safe.
std::mutex& unloadable_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a bare reference, so hold unloadable_mutex() for as long as the set is used.
std::set<std::string>& unloadable_models() {
    static std::set<std::string> models;
    return models;
}

/// A JSON body with every non-ASCII character as a \u escape.
LocalRequest json_post(const std::string& url, const json& body) {
    LocalRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    // The replace handler turns invalid UTF-8 in a prompt or model name into U+FFFD; the default
    // handler would throw instead.
    request.body = body.dump(-1, ' ', true, json::error_handler_t::replace);
    return request;
}

// A size the server does not report stays 0, which puts the model first when vlm_pick_model sorts
// by size.
struct Installed {
    std::string name;
    std::int64_t size = 0;
};

/// GET /api/tags; nothing when the server does not answer or the answer is not a model list.
std::optional<std::vector<Installed>> installed_models(const std::string& base_url) {
    try {
        const platform::HttpResponse answer = open_local(base_url + "/api/tags", TAGS_TIMEOUT_S);
        if (answer.status / 100 != 2) {
            log_line(LOG_TAG, "model list refused with HTTP " + std::to_string(answer.status) + " at " + base_url);
            return std::nullopt;
        }
        const json tags = json::parse(answer.body);
        std::vector<Installed> out;
        // Valid JSON without a "models" array gives an empty list, while broken JSON throws and
        // gives nothing. vlm_pick_model finds no model in either case.
        if (!tags.is_object()) return out;
        const auto models = tags.find("models");
        if (models == tags.end() || !models->is_array()) return out;
        for (const json& m : *models) {
            if (!m.is_object()) continue;
            Installed model;
            // An entry without a name is kept with an empty one; vlm_pick_model filters it out.
            if (const auto name = m.find("name"); name != m.end() && name->is_string()) model.name = name->get<std::string>();
            if (const auto size = m.find("size"); size != m.end() && size->is_number_integer())
                model.size = size->get<std::int64_t>();
            out.push_back(std::move(model));
        }
        return out;
    } catch (const platform::HttpError& error) {
        // One flag for the whole process: exchange lets a single thread write the hint, even when
        // several fail at once, and later failures stay silent.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            log_line(LOG_TAG, "画像を読むローカル AI (Ollama) が " + base_url + " で応答しません (" + error.what() +
                                  ") — 画像モデルなしで続けます。Ollama を起動し、11434 以外のポートなら OLLAMA_HOST を、"
                                  "使わないなら PELMIO_VLM=off を設定してください。");
    } catch (const std::exception& error) {
        log_line(LOG_TAG, "unreadable model list from " + base_url + ": " + error.what());
    }
    return std::nullopt;
}

// The comparison is exact, tag included: "gemma3" does not match an installed "gemma3:12b".
bool installed(const std::vector<Installed>& models, const std::string& name) {
    return std::any_of(models.begin(), models.end(), [&](const Installed& m) { return m.name == name; });
}

/// The chat body: one user message with the prompt and the picture, temperature 0.
json chat_body(const std::string& model, const std::string& prompt, const std::string& png_base64, bool with_think) {
    json body = json::object();
    body["model"] = model;
    // Without streaming the answer is one JSON object, which chat_content needs to parse the body
    // in one go.
    body["stream"] = false;
    body["messages"] = json::array({json{{"role", "user"}, {"content", prompt}, {"images", json::array({png_base64})}}});
    body["options"] = json{{"temperature", 0}};
    // A model that thinks first is slow on pictures and may answer with empty content.
    if (with_think) body["think"] = false;
    return body;
}

/// `message.content` trimmed, empty when missing; throws when the body is not JSON.
std::string chat_content(const std::string& body) {
    const json answer = json::parse(body);
    if (!answer.is_object()) return {};
    const auto message = answer.find("message");
    if (message == answer.end() || !message->is_object()) return {};
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return {};
    return trim_white_space(content->get<std::string>());
}

} // namespace

bool vlm_is_unloadable(const std::string& model) {
    std::lock_guard<std::mutex> lock(unloadable_mutex());
    return unloadable_models().count(model) > 0;
}

void vlm_mark_unloadable(const std::string& model) {
    std::lock_guard<std::mutex> lock(unloadable_mutex());
    unloadable_models().insert(model);
}

std::optional<VlmDetails> vlm_show(const std::string& model, const std::string& base_url, double timeout_s) {
    try {
        const platform::HttpResponse answer = open_local(json_post(base_url + "/api/show", json{{"model", model}}), timeout_s);
        if (answer.status / 100 != 2) return std::nullopt;
        const json info = json::parse(answer.body);
        // An empty object counts as no details. A non-empty one that lacks the fields below still
        // gives a VlmDetails with empty members, which vlm_model_usable then judges as having no
        // vision.
        if (!info.is_object() || info.empty()) return std::nullopt;
        VlmDetails details;
        if (const auto caps = info.find("capabilities"); caps != info.end() && caps->is_array())
            for (const json& cap : *caps)
                if (cap.is_string()) details.capabilities.push_back(cap.get<std::string>());
        if (const auto d = info.find("details"); d != info.end() && d->is_object())
            if (const auto family = d->find("family"); family != d->end() && family->is_string())
                details.family = family->get<std::string>();
        return details;
    } catch (const std::exception& error) {
        log_line(LOG_TAG, "no details of " + model + ": " + error.what());
        return std::nullopt;
    }
}

bool vlm_model_usable(const std::string& model, const std::string& base_url, bool require_vision) {
    // Checked first because it needs no request to the server.
    if (vlm_is_unloadable(model)) return false;
    const std::optional<VlmDetails> details = vlm_show(model, base_url);
    // Without details a model of the priority list is trusted, any other is not.
    if (!details) return !require_vision;
    const auto has = [&](const char* cap) {
        return std::find(details->capabilities.begin(), details->capabilities.end(), cap) != details->capabilities.end();
    };
    const std::string family = dxf::ascii_lower(details->family);
    if (std::find(VLM_UNSUPPORTED_ARCHS.begin(), VLM_UNSUPPORTED_ARCHS.end(), family) != VLM_UNSUPPORTED_ARCHS.end())
        return false;
    // A model reporting both capabilities passes. One reporting neither passes here and is refused
    // by the next check only when vision is required.
    if (has("embedding") && !has("vision")) return false;
    if (require_vision && !has("vision")) return false;
    return true;
}

std::optional<std::string> vlm_pick_model(const VlmConfig& config) {
    const std::string wanted = trim_white_space(config.vlm);
    // Comes before anything touches the network, so switching the feature off costs no time-out.
    if (dxf::ascii_lower(wanted) == "off") return std::nullopt;
    const std::string base_url = vlm_base_url(config);
    const std::optional<std::vector<Installed>> models = installed_models(base_url);
    if (!models) return std::nullopt;
    if (!wanted.empty() && wanted != "auto") {
        // A named model is taken at the user's word: its details are not fetched, so missing
        // vision does not exclude it here.
        if (installed(*models, wanted) && !vlm_is_unloadable(wanted)) return wanted;
        return std::nullopt;
    }
    // The order of VLM_PRIORITY decides, not the server's. Vision is not demanded, so a preferred
    // model survives a failed details request.
    for (const std::string& name : VLM_PRIORITY)
        if (installed(*models, name) && vlm_model_usable(name, base_url, false)) return name;
    std::vector<Installed> others;
    for (const Installed& m : *models)
        if (!m.name.empty() && std::find(VLM_PRIORITY.begin(), VLM_PRIORITY.end(), m.name) == VLM_PRIORITY.end())
            others.push_back(m);
    // Each candidate costs a details request, and the loop stops at the first that fits, so
    // smallest first also settles the choice. The stable sort keeps the server's order among equal
    // sizes.
    std::stable_sort(others.begin(), others.end(), [](const Installed& a, const Installed& b) { return a.size < b.size; });
    for (const Installed& m : others)
        if (vlm_model_usable(m.name, base_url, true)) return m.name;
    return std::nullopt;
}

std::optional<std::string> vlm_pick_model() { return vlm_pick_model(vlm_config()); }

std::optional<std::string> vlm_chat(const std::string& model, const std::string& prompt,
                                    const std::vector<std::uint8_t>& png, double timeout_s, const std::string& base_url) {
    // Encoded once, as the same text serves both attempts.
    const std::string picture =
        QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())).toBase64().toStdString();
    const std::string url = base_url + "/api/chat";
    try {
        platform::HttpResponse answer = open_local(json_post(url, chat_body(model, prompt, picture, true)), timeout_s);
        if (answer.status == 400) {
            // An older server that does not know `think`: once more without it.
            answer = open_local(json_post(url, chat_body(model, prompt, picture, false)), timeout_s);
            if (answer.status / 100 != 2) {
                log_line(LOG_TAG, "chat with " + model + " refused twice, last with HTTP " + std::to_string(answer.status));
                return std::nullopt;
            }
        }
        if (answer.status / 100 != 2) {
            // Decoding before the cut makes 160 count UTF-16 units rather than bytes, so a
            // Japanese message is not cut inside a three-byte sequence.
            const QString text = QString::fromUtf8(answer.body.data(), static_cast<qsizetype>(answer.body.size()));
            if (answer.status >= 500 && text.contains(QLatin1String("error loading model"), Qt::CaseInsensitive)) {
                // Recorded before the throw, so the model is passed over later even if the caller
                // swallows the exception.
                vlm_mark_unloadable(model);
                throw VlmLoadError(model + ": " + text.left(160).toStdString());
            }
            log_line(LOG_TAG, "chat with " + model + " refused with HTTP " + std::to_string(answer.status));
            return std::nullopt;
        }
        // An empty string is still an answer; callers such as vlm_read_dim_values treat only a
        // missing optional as a failed request.
        return chat_content(answer.body);
    } catch (const VlmLoadError&) {
        // VlmLoadError derives from std::runtime_error, so without this clause the handler below
        // would catch it and turn it into an ordinary failure.
        throw;
    } catch (const std::exception& error) {
        log_line(LOG_TAG, "chat with " + model + " failed: " + error.what());
        return std::nullopt;
    }
}

std::optional<std::string> vlm_chat(const std::string& model, const std::string& prompt,
                                    const std::vector<std::uint8_t>& png, double timeout_s) {
    // The configuration is read afresh on each call, so a changed port takes effect with the next
    // chat.
    return vlm_chat(model, prompt, png, timeout_s, vlm_base_url());
}

} // namespace pelmio::local_http
