/*
 * Settles which port the vision-model server is reached on and which model is wanted. Each value
 * goes through the same precedence, environment before settings store, and the two-argument form
 * takes the sources as functions, so the rule works without the real process environment. The
 * address is then built from the port alone.
 */
#include <QString>
#include <QUrl>

#include "core/base/settings.h"
#include "core/base/trim.h"
#include "modules/pdf/local_http/local_http.h"

namespace pelmio::local_http {
namespace {

/// The variable's value when it is set and not blank, else the setting's, else empty.
std::string first_given(const Lookup& environment, const Lookup& settings, const std::string& variable,
                        const std::string& key) {
    // A blank variable counts as unset and falls through to the setting. An empty function is
    // skipped, since calling one would throw std::bad_function_call.
    if (environment)
        if (const std::optional<std::string> value = environment(variable); value && !trim_white_space(*value).empty())
            return trim_white_space(*value);
    if (settings)
        if (const std::optional<std::string> value = settings(key)) return trim_white_space(*value);
    return {};
}

} // namespace

VlmConfig vlm_config(const Lookup& environment, const Lookup& settings) {
    VlmConfig config;
    config.ollama_host = first_given(environment, settings, "OLLAMA_HOST", SETTING_OLLAMA_HOST);
    config.vlm = first_given(environment, settings, "PELMIO_VLM", SETTING_VLM);
    return config;
}

VlmConfig vlm_config() {
    const Lookup environment = [](const std::string& name) -> std::optional<std::string> {
        if (!qEnvironmentVariableIsSet(name.c_str())) return std::nullopt;
        return qEnvironmentVariable(name.c_str()).toStdString();
    };
    const Lookup settings = [](const std::string& key) -> std::optional<std::string> {
        const QVariant value = setting_value(QString::fromStdString(key));
        if (!value.isValid()) return std::nullopt;
        return value.toString().toStdString();
    };
    return vlm_config(environment, settings);
}

std::string vlm_base_url(const VlmConfig& config) {
    int port = DEFAULT_OLLAMA_PORT;
    std::string text = trim_white_space(config.ollama_host);
    if (!text.empty()) {
        // Without a scheme, QUrl would take "localhost:8080" for scheme "localhost" and path
        // "8080", and the port would be lost.
        if (text.find("://") == std::string::npos) text = "http://" + text;
        // Only the port counts: the server is always this machine, whatever host is named.
        const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
        if (url.isValid() && url.port() > 0 && url.port() <= 65535) port = url.port();
    }
    return "http://127.0.0.1:" + std::to_string(port);
}

std::string vlm_base_url() { return vlm_base_url(vlm_config()); }

} // namespace pelmio::local_http
