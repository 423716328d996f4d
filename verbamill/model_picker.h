#pragma once
// Which model of the local Ollama server translates: chosen from the models
// installed there and from what this computer can run, so that no model tag
// is fixed in the product. Talks to the server only over the loopback
// interface and starts no program; a download happens only when asked for.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmio::verbamill {

inline constexpr const char* DEFAULT_BASE_URL = "http://127.0.0.1:11434";
inline constexpr const char* OLLAMA_DOWNLOAD_URL = "https://ollama.com/download";

struct HardwareProfile {
    /// Physical memory in GiB; 0 when it cannot be measured.
    double ram_gb = 0.0;
    /// Dedicated memory of the largest graphics adapter in GiB; 0 without one.
    double vram_gb = 0.0;
    std::string gpu_name;
    int cpu_cores = 0;
    std::string cpu_name;

    /// "メモリ 16GB ／ GPUなし（CPU推論） ／ CPU 8スレッド".
    std::string summary() const;
};

struct ModelSpec {
    const char* name;
    const char* tier;
    const char* tier_label;
    double download_gb;
    double min_ram_gb;
    double fast_vram_gb;
    bool cpu_feasible;
    const char* quality;
    const char* note;
};

/// The catalogue in rising tier order; the position is the tier's rank.
const std::vector<ModelSpec>& model_catalog();

struct PullProgress {
    std::string status;
    double completed = 0;
    double total = 0;
    /// 0 to 100; 0 while the total is unknown.
    int percent() const;
};

/// Where the computer's measurements come from; tests put in their own.
using HardwareProbe = std::function<HardwareProfile()>;
/// Replaces the probe (null puts back the real one) and forgets the measured profile.
void set_hardware_probe(HardwareProbe probe);

/// Measured once per process unless `refresh`.
HardwareProfile detect_hardware(bool refresh = false);
const ModelSpec* spec_for(const std::string& tag);
bool fits_on_gpu(const ModelSpec& spec, const HardwareProfile& profile);
bool runnable(const ModelSpec& spec, const HardwareProfile& profile);
/// The highest runnable tier; the smallest model when none is runnable.
const ModelSpec& recommend_model(const std::optional<HardwareProfile>& profile = std::nullopt);
/// False for embedding and code models.
bool is_translation_model(const std::string& tag);
/// The best installed translation model, or none.
std::optional<std::string> best_installed(const std::vector<std::string>& installed,
                                          const std::optional<HardwareProfile>& profile = std::nullopt);
/// The preferred tag when installed, else the best installed; none when the server has nothing or is silent.
std::optional<std::string> pick_translation_model(const std::optional<std::string>& preferred = std::nullopt,
                                                  const std::string& base_url = DEFAULT_BASE_URL,
                                                  double timeout = 3.0);
/// The server's program when installed; it is never run.
std::optional<std::string> ollama_executable();
/// The installed tags in the server's order; empty on any failure.
std::vector<std::string> installed_model_names(const std::string& base_url = DEFAULT_BASE_URL, double timeout = 3.0);
bool is_running(const std::string& base_url = DEFAULT_BASE_URL, double timeout = 2.0);
/// Downloads a model through the server; throws std::runtime_error with the
/// Japanese failure ("導入を中止しました。" when cancelled) and the guard's
/// std::invalid_argument for an address off the loopback interface.
void pull_model(const std::string& tag, const std::string& base_url = DEFAULT_BASE_URL,
                const std::function<void(const PullProgress&)>& progress = {},
                const std::function<bool()>& cancelled = {}, double timeout = 60.0);

} // namespace pelmio::verbamill
