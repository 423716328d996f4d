#pragma once
// The client of the local vision-model server (Ollama on this machine): where
// it is, which installed model reads pictures, one picture and one question
// per chat, and handwritten dimension values read crop by crop. Drawing
// images never leave the machine: every request goes through `open_local`,
// which accepts loopback addresses only and rides on the blocking loopback
// client of platform/ (no proxy, no redirect followed). Everything here is
// optional: without a server or a fitting model the callers go on from
// geometry and OCR alone. No window toolkit.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/loopback_http.h"

namespace pelmio::local_http {

inline constexpr int DEFAULT_OLLAMA_PORT = 11434;

/// The models preferred when installed, best first.
inline const std::vector<std::string> VLM_PRIORITY = {
    "gemma4:12b", "gemma3:27b", "gemma3:12b", "qwen3.5:9b", "qwen3.5:4b", "qwen2.5vl:7b", "llama3.2-vision:11b",
};
/// Model families the server cannot load.
inline const std::vector<std::string> VLM_UNSUPPORTED_ARCHS = {"mllama"};
/// Host names that count as this machine, compared exactly (lower case, IPv6 without brackets).
inline const std::vector<std::string> LOCAL_HOSTS = {"localhost", "::1", "127.0.0.1"};

/// The question sent with each dimension crop.
inline constexpr const char* VLM_PROMPT =
    "This is a handwritten dimension number from an old blueprint. What number is written? Reply with digits only "
    "(ignore commas/periods). If unreadable reply ?";

/// Time-outs in seconds.
inline constexpr double TAGS_TIMEOUT_S = 2.5;
inline constexpr double SHOW_TIMEOUT_S = 3.0;
inline constexpr double DIM_CROP_TIMEOUT_S = 75.0;

/// Settings keys beside the environment variables (the variable wins when set and not blank).
inline constexpr const char* SETTING_OLLAMA_HOST = "vlm/ollama_host";  ///< like OLLAMA_HOST: only its port is used
inline constexpr const char* SETTING_VLM = "vlm/model";                ///< like PELMIO_VLM: "auto", "off" or a model name

/// Where the server and the model choice come from.
struct VlmConfig {
    std::string ollama_host;  ///< OLLAMA_HOST, else the setting; empty: the default port
    std::string vlm;          ///< PELMIO_VLM, else the setting; empty means "auto"
};

/// Looks a name up: an environment variable or a settings key; nothing when absent.
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;
/// The configuration from the two sources, the environment winning.
VlmConfig vlm_config(const Lookup& environment, const Lookup& settings);
/// The configuration of this process: its environment, then the settings store.
VlmConfig vlm_config();

/// The server address: "http://127.0.0.1:<port>", the port taken from
/// `ollama_host` (11434 when it has none or cannot be parsed); its host is ignored.
std::string vlm_base_url(const VlmConfig& config);
std::string vlm_base_url();

/// The server could not load the model. Its message is the model name, ": "
/// and the first 160 characters of the server's text. The model is then
/// remembered as unloadable for the rest of the process.
class VlmLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The process-wide memory of models the server failed to load; each call is one locked step.
bool vlm_is_unloadable(const std::string& model);
void vlm_mark_unloadable(const std::string& model);

/// A model's details as the server reports them.
struct VlmDetails {
    std::vector<std::string> capabilities;  ///< such as "vision", "embedding"
    std::string family;                     ///< `details.family`
};

/// POST /api/show; nothing on any failure.
std::optional<VlmDetails> vlm_show(const std::string& model, const std::string& base_url,
                                   double timeout_s = SHOW_TIMEOUT_S);
/// Whether the model can be offered: not unloadable, not of an unsupported
/// family, not embedding-only, and with vision when `require_vision`. A model
/// whose details cannot be read is usable exactly when vision is not required.
bool vlm_model_usable(const std::string& model, const std::string& base_url, bool require_vision);

/// The model to use: nothing for "off" (without contacting the server), when
/// the server does not answer or when no model fits; a named model only when
/// installed and not unloadable; for "auto" (or empty) the first usable model
/// of VLM_PRIORITY, else the smallest other installed model with vision.
/// No server: one log line says what to set.
std::optional<std::string> vlm_pick_model(const VlmConfig& config);
std::optional<std::string> vlm_pick_model();

/// One chat with one PNG picture and the prompt, temperature 0, first with
/// `think` false and once more without it when the server answers 400. The
/// trimmed answer (possibly empty), or nothing on any failure. Throws
/// VlmLoadError when the server answers 5xx with "error loading model".
std::optional<std::string> vlm_chat(const std::string& model, const std::string& prompt,
                                    const std::vector<std::uint8_t>& png, double timeout_s,
                                    const std::string& base_url);
std::optional<std::string> vlm_chat(const std::string& model, const std::string& prompt,
                                    const std::vector<std::uint8_t>& png, double timeout_s);

/// A label box in page pixels: x, y, width, height.
using LabelBox = std::array<int, 4>;

/// Asked before each crop with (crops sent so far, most crops); true stops the reading.
using CropProgress = std::function<bool(int done, int total)>;

struct DimValues {
    std::map<LabelBox, double> values;  ///< box → value in millimetres (100 to 50000)
    int sent = 0;                       ///< crops asked
    /// The progress callback asked to stop: the redraw ends its run
    /// (RedrawCancelled); the values read before stay valid.
    bool cancelled = false;
};

/// Reads handwritten dimension values, one crop per request, at most
/// `most_crops` requests, in the order of `boxes`. Boxes lower than 8·f
/// pixels (f = dpi / 300) are skipped without counting. A load error or
/// three failed requests in a row end the reading. The values are proposals:
/// the caller checks each against the geometry.
DimValues vlm_read_dim_values(const cv::Mat& picture, const std::vector<LabelBox>& boxes, double dpi,
                              const std::string& model, int most_crops = 6, const CropProgress& progress = {},
                              const std::string& base_url = {});

/// A request to the local server. The URL names scheme, host, port and path.
struct LocalRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

/// Whether the URL is http(s) to a host of LOCAL_HOSTS, with a parsable port
/// and without user name or password.
bool is_local_url(const std::string& url);
/// The URL trimmed and without a trailing "/"; throws UserError with
/// "Ollama の接続先は同じマシン (localhost) のみ許可されます: " and the URL otherwise.
std::string require_local_url(const std::string& url);

/// Sends the request to this machine and reads the whole answer; any status
/// comes back as it is (a 3xx is not followed). `timeout_s` bounds the whole
/// request, connecting and reading included. Throws UserError when the URL
/// is not local and platform::HttpError when the request fails.
platform::HttpResponse open_local(const LocalRequest& request, double timeout_s);
platform::HttpResponse open_local(const std::string& url, double timeout_s);

} // namespace pelmio::local_http
