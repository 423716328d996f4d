/*
 * Measures the machine, chooses a translation model that it can run, and talks to a local Ollama
 * server to list or download models. The measurement is cached behind a mutex, and tests or
 * callers can replace it with a probe. The choice rests on the order of the catalog, from the
 * smallest model to the largest. Every request address passes the loopback guard first. Listing
 * and status checks turn failures into empty or false answers, whereas a download reports them by
 * throwing.
 */
#include "verbamill/model_picker.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/loopback_http.h"
#include "verbamill/loopback.h"

namespace pelmio::verbamill {
namespace {

// Searched as substrings of a lower-cased tag, so every entry here must be lower case.
const char* const NON_TRANSLATION_HINTS[] = {"bge",  "embed", "minilm",    "e5-",       "gte-",    "nomic",
                                             "coder", "code-", "starcoder", "codellama", "sqlcoder"};

// The parameter is unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold for non-ASCII bytes.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

#ifdef Q_OS_WIN
/// A registry number as the adapter drivers store it: a 64-bit or 32-bit
/// value, or bytes read as a little-endian integer.
double registry_bytes(const QVariant& value) {
    if (!value.isValid()) return 0.0;
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        unsigned long long n = 0;
        // Starts at the last of at most eight bytes and shifts down to the first, so the lowest
        // byte ends up lowest: 00 00 00 80 gives 2147483648, which is 2 GiB. An empty array skips
        // the loop and gives 0.
        for (qsizetype i = std::min<qsizetype>(bytes.size(), 8) - 1; i >= 0; --i)
            n = (n << 8) | static_cast<unsigned char>(bytes[i]);
        return static_cast<double>(n);
    }
    return value.toDouble();
}

/// The display adapters' registry keys: the one with the most memory (its
/// 64-bit size, which other queries stop at 4 GiB); an equal size keeps the first.
void read_largest_gpu(HardwareProfile& profile) {
    const QString root = QStringLiteral(
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\");
    double best = 0.0;
    for (int i = 0; i < 16; ++i) {
        // The subkeys are named with four padded digits, so this tries "0000" to "0015".
        const QSettings key(root + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QSettings::NativeFormat);
        if (key.childKeys().isEmpty()) continue;  // a key that does not open
        double size = registry_bytes(key.value(QStringLiteral("HardwareInformation.qwMemorySize")));
        // The older value is read only when the 64-bit one is missing or zero.
        if (size <= 0) size = registry_bytes(key.value(QStringLiteral("HardwareInformation.MemorySize")));
        // Starting from 0 with a strict comparison means an adapter without a known size never
        // supplies the name.
        if (size > best) {
            best = size;
            profile.gpu_name = key.value(QStringLiteral("DriverDesc")).toString().toStdString();
        }
    }
    // Bytes to GiB. With no adapter found this is 0, which summary() shows as having no GPU.
    profile.vram_gb = best / 1073741824.0;
}

HardwareProfile measure_machine() {
    HardwareProfile profile;
    MEMORYSTATUSEX status{};
    // Windows requires the structure's size to be set before the call, which fails without it;
    // ram_gb would then keep its default.
    status.dwLength = sizeof(status);
    if (GlobalMemoryStatusEx(&status)) profile.ram_gb = static_cast<double>(status.ullTotalPhys) / 1073741824.0;
    read_largest_gpu(profile);
    const QSettings cpu(QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"),
                        QSettings::NativeFormat);
    profile.cpu_name = cpu.value(QStringLiteral("ProcessorNameString")).toString().trimmed().toStdString();
    if (profile.cpu_name.empty()) profile.cpu_name = qEnvironmentVariable("PROCESSOR_IDENTIFIER").trimmed().toStdString();
    // The standard allows this to be 0 when the count is unknown.
    profile.cpu_cores = static_cast<int>(std::thread::hardware_concurrency());
    return profile;
}
#else
/// The first value of "<key> : value" lines in a /proc file.
std::string proc_value(const char* path, const std::string& key) {
    // A file that cannot be opened gives no lines and so an empty value, the same as a missing
    // key.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && trimmed(line.substr(0, colon)) == key) return trimmed(line.substr(colon + 1));
    }
    return {};
}

/// Memory and processor as Linux reports them; there is no graphics adapter
/// reading here, so models are judged for the processor.
HardwareProfile measure_machine() {
    HardwareProfile profile;
    const std::string total = proc_value("/proc/meminfo", "MemTotal");  // "32594396 kB"
    try {
        // stod stops at the blank before "kB", so the unit needs no parsing. 32594396 kB comes to
        // about 31.1 GiB.
        if (!total.empty()) profile.ram_gb = std::stod(total) * 1024.0 / 1073741824.0;
    } catch (const std::exception& error) {
        profile.ram_gb = 0.0;  // an unreadable figure counts as unmeasured
        (void)error;
    }
    profile.cpu_name = proc_value("/proc/cpuinfo", "model name");
    profile.cpu_cores = static_cast<int>(std::thread::hardware_concurrency());
    return profile;
}
#endif

// Guards both variables below, which must change together: a measurement is valid only for the
// probe that was set when it was taken.
std::mutex probe_mutex;
HardwareProbe probe_override;
std::optional<HardwareProfile> measured;

LoopbackAddress guarded(const std::string& base_url) { return require_localhost(base_url); }

// Builds the part every request shares. The path prefix of the address goes in front, so a server
// behind "/prefix" is asked for "/prefix/api/tags".
platform::HttpRequest request_to(const LoopbackAddress& address, const std::string& path, double timeout) {
    platform::HttpRequest http;
    http.host = address.host;
    http.port = address.port;
    http.path = address.prefix + path;
    // Seconds to whole milliseconds: 2.5 becomes 2500. The lower bound keeps a tiny or negative
    // timeout at 1 ms, and the upper one keeps the cast within int.
    http.timeout_ms = static_cast<int>(std::clamp(timeout * 1000.0, 1.0, 2.0e9));
    return http;
}

// Server fields may be absent or of another type; both count as 0 instead of throwing.
double number_or_zero(const nlohmann::json& line, const char* key) {
    const auto it = line.find(key);
    return it != line.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string valid_prefix(const std::string& body, std::size_t chars) {
    // Bytes that are not UTF-8 become U+FFFD, so the message box shows text.
    const QString text = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
    // The limit counts UTF-16 units, not bytes.
    return text.left(static_cast<qsizetype>(chars)).toStdString();
}

} // namespace

std::string HardwareProfile::summary() const {
    // Rounds to the nearest whole number, so 15.6 is shown as 16.
    const auto whole = [](double v) { return std::to_string(static_cast<long long>(std::llround(v))); };
    const std::string adapter = vram_gb > 0 ? gpu_name + " " + whole(vram_gb) + "GB" : "GPUなし（CPU推論）";
    return "メモリ " + whole(ram_gb) + "GB ／ " + adapter + " ／ CPU " + std::to_string(cpu_cores) + "スレッド";
}

// The order is part of the logic: recommend_model() walks it from the end and best_installed()
// uses the position as a rank, so a new model belongs at its place by strength. The vector is
// built once and never changed, which keeps pointers and references to its elements valid.
const std::vector<ModelSpec>& model_catalog() {
    static const std::vector<ModelSpec> catalog = {
        {"qwen3:1.7b", "minimal", "最小", 1.36, 6.0, 3.0, true, "簡易（短文・定型文向け）",
         "非力なPCでも動く最終手段。長文や契約文には向かない。"},
        {"qwen3:4b", "light", "軽量", 2.5, 8.0, 5.0, true, "標準的", "8GBメモリのノートPCでも実用。CT2より大幅に上。"},
        {"qwen3.5:9b", "standard", "標準", 6.59, 16.0, 8.0, true, "良好（実測 83%）",
         "品質と速度のバランス型。一般的な業務PCの推奨。"},
        {"gemma4:12b", "high", "高品質", 7.56, 24.0, 12.0, true, "最良（実測 92%）",
         "本ベンチの最高スコア。GPU 12GB以上なら快適。"},
        {"qwen3:30b", "max", "最高品質", 18.56, 64.0, 24.0, false, "最高（大規模モデル）",
         "GPU 24GB以上向け。CPUのみでは実用速度が出ない。"},
    };
    return catalog;
}

// Rounds down, so 100 appears only when everything has arrived: 999 of 1000 gives 99. An unknown
// total of 0 or less gives 0 and avoids the division.
int PullProgress::percent() const {
    if (total <= 0) return 0;
    return static_cast<int>(std::clamp(std::floor(completed * 100.0 / total), 0.0, 100.0));
}

void set_hardware_probe(HardwareProbe probe) {
    std::lock_guard lock(probe_mutex);
    probe_override = std::move(probe);
    // Dropping the cached figures makes the next detect_hardware() use the new probe.
    measured.reset();
}

// Returns the cached profile unless a refresh is asked for. The probe is copied under the lock and
// called without it, so a slow probe does not block other callers and may itself call into this
// module.
HardwareProfile detect_hardware(bool refresh) {
    HardwareProbe probe;
    {
        std::lock_guard lock(probe_mutex);
        if (measured && !refresh) return *measured;
        probe = probe_override;
    }
    // Measured outside the lock: two threads may measure twice and keep one result.
    const HardwareProfile profile = probe ? probe() : measure_machine();
    std::lock_guard lock(probe_mutex);
    measured = profile;
    return profile;
}

// Compares the whole tag, case included. The pointer leads into the static catalog; an unlisted
// tag gives null.
const ModelSpec* spec_for(const std::string& tag) {
    for (const ModelSpec& spec : model_catalog())
        if (tag == spec.name) return &spec;
    return nullptr;
}

bool fits_on_gpu(const ModelSpec& spec, const HardwareProfile& profile) { return profile.vram_gb >= spec.fast_vram_gb; }

// A model that fits in graphics memory needs only half its usual main memory. qwen3.5:9b runs with
// 8 GB of video memory and 8 GB of RAM, but without such a card it needs 16 GB of RAM. A model not
// meant for the processor is refused when the card is too small.
bool runnable(const ModelSpec& spec, const HardwareProfile& profile) {
    if (fits_on_gpu(spec, profile)) return profile.ram_gb >= spec.min_ram_gb / 2.0;
    return spec.cpu_feasible && profile.ram_gb >= spec.min_ram_gb;
}

// Takes the strongest model that can run: with 16 GB of RAM and no GPU the two largest fail and
// qwen3.5:9b is chosen. When nothing qualifies, the smallest is returned anyway, so callers always
// get a model.
const ModelSpec& recommend_model(const std::optional<HardwareProfile>& profile) {
    const HardwareProfile p = profile ? *profile : detect_hardware();
    const std::vector<ModelSpec>& catalog = model_catalog();
    for (auto it = catalog.rbegin(); it != catalog.rend(); ++it)
        if (runnable(*it, p)) return *it;
    return catalog.front();
}

// Filters out embedding and code models by name alone: "qwen2.5-coder:7b" contains "coder" and is
// rejected. A tag with no hint in it counts as a translation model.
bool is_translation_model(const std::string& tag) {
    const std::string folded = lower(tag);
    return std::none_of(std::begin(NON_TRANSLATION_HINTS), std::end(NON_TRANSLATION_HINTS),
                        [&](const char* hint) { return folded.find(hint) != std::string::npos; });
}

// Prefers the highest-ranked catalog model that this machine can run. Tags outside the catalog
// matter only in the fallback at the end.
std::optional<std::string> best_installed(const std::vector<std::string>& installed,
                                          const std::optional<HardwareProfile>& profile) {
    std::vector<std::string> kept;
    std::copy_if(installed.begin(), installed.end(), std::back_inserter(kept), is_translation_model);
    // Returning before the hardware is looked at spares a measurement that could not change the
    // answer.
    if (kept.empty()) return std::nullopt;
    const HardwareProfile p = profile ? *profile : detect_hardware();
    const std::vector<ModelSpec>& catalog = model_catalog();
    std::optional<std::string> best;
    std::ptrdiff_t best_rank = -1;
    for (const std::string& tag : kept) {
        const ModelSpec* spec = spec_for(tag);
        if (!spec || !runnable(*spec, p)) continue;
        // The pointer difference is the position in the catalog. It is valid because spec_for()
        // returns elements of this same vector.
        const std::ptrdiff_t rank = spec - catalog.data();
        // The rank starts at -1, so the first candidate wins on rank and *best is read only once
        // it holds a value.
        if (rank > best_rank || (rank == best_rank && tag > *best)) {
            best_rank = rank;
            best = tag;
        }
    }
    if (best) return best;
    // Nothing listed can run here, so the alphabetically first tag is taken. That keeps the choice
    // independent of the order in which the server lists its models.
    return *std::min_element(kept.begin(), kept.end());
}

// An empty list can mean that no model is installed, that the server is unreachable, that the
// address was refused or that the answer was unusable; callers cannot tell these apart.
std::vector<std::string> installed_model_names(const std::string& base_url, double timeout) {
    std::vector<std::string> names;
    try {
        platform::HttpRequest http = request_to(guarded(base_url), "/api/tags", timeout);
        http.headers = {{"Accept", "application/json"}};
        const platform::HttpResponse response = platform::http_request(http);
        if (response.status / 100 != 2) return names;
        const nlohmann::json answer = nlohmann::json::parse(response.body);
        const auto models = answer.find("models");
        if (models == answer.end() || !models->is_array()) return names;
        for (const nlohmann::json& m : *models)
            if (m.is_object() && m.contains("name") && m["name"].is_string() && !m["name"].get<std::string>().empty())
                names.push_back(m["name"].get<std::string>());
    } catch (const std::exception& error) {  // guard, connection, HTTP or JSON: the server has nothing for us
        (void)error;
        // Names gathered before the failure are dropped, so a partial list is never returned.
        names.clear();
    }
    return names;
}

bool is_running(const std::string& base_url, double timeout) {
    try {
        platform::HttpRequest http = request_to(guarded(base_url), "/api/tags", timeout);
        http.headers = {{"Accept", "application/json"}};
        const platform::HttpResponse response = platform::http_request(http);
        // Any HTTP status will do, even an error: the question is only whether something answers.
        return response.status > 0;
    } catch (const std::exception& error) {  // any failure means not running
        (void)error;
        return false;
    }
}

// The caller's preferred model wins whenever it is installed, without a check of the hardware or
// the name filter. Only otherwise is the best installed one worked out.
std::optional<std::string> pick_translation_model(const std::optional<std::string>& preferred,
                                                  const std::string& base_url, double timeout) {
    const std::vector<std::string> installed = installed_model_names(base_url, timeout);
    if (installed.empty()) return std::nullopt;
    if (preferred && std::find(installed.begin(), installed.end(), *preferred) != installed.end()) return preferred;
    return best_installed(installed);
}

// The search path comes first, then the usual Windows install folders: per user, then
// machine-wide. An unset variable skips its folder, so on other systems the answer normally comes
// from the search path alone.
std::optional<std::string> ollama_executable() {
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("ollama"));
    if (!on_path.isEmpty()) return on_path.toStdString();
    const auto in = [](const char* variable, const char* folder) -> std::optional<std::string> {
        const QString root = qEnvironmentVariable(variable);
        if (root.isEmpty()) return std::nullopt;
        const QString candidate = QDir(root).filePath(QString::fromUtf8(folder) + QStringLiteral("/ollama.exe"));
        if (QFileInfo(candidate).isFile()) return candidate.toStdString();
        return std::nullopt;
    };
    if (auto found = in("LOCALAPPDATA", "Programs/Ollama")) return found;
    return in("ProgramFiles", "Ollama");
}

// Asks the server to download a model and reports each step of its answer through `progress`.
// Returning normally means no error was reported; cancellation, connection trouble, an HTTP error
// and an error inside the stream all throw.
void pull_model(const std::string& tag, const std::string& base_url,
                const std::function<void(const PullProgress&)>& progress, const std::function<bool()>& cancelled,
                double timeout) {
    const LoopbackAddress address = guarded(base_url);
    platform::HttpRequest http = request_to(address, "/api/pull", timeout);
    http.method = "POST";
    http.headers = {{"Content-Type", "application/json"}, {"Accept", "application/x-ndjson"}};
    http.body = nlohmann::json{{"model", tag}, {"stream", true}}.dump();
    // A download's progress stream runs to thousands of lines.
    http.max_body = 256u * 1024u * 1024u;
    // The transport gets the same callback that is polled between lines below, and both ways of
    // stopping end in the same message.
    http.cancelled = cancelled;
    platform::HttpResponse response;
    try {
        response = platform::http_request(http);
    } catch (const platform::HttpError& error) {
        if (error.kind() == platform::HttpError::Kind::Cancelled) throw std::runtime_error("導入を中止しました。");
        throw std::runtime_error("Ollama に接続できません（" + address.base + "）。起動しているか確認してください: " +
                                 error.what());
    }
    // The body is cut to 200 characters to keep the message readable.
    if (response.status / 100 != 2)
        throw std::runtime_error("Ollama API エラー " + std::to_string(response.status) + ": " +
                                 valid_prefix(response.body, 200));
    std::istringstream lines(response.body);
    std::string raw;
    while (std::getline(lines, raw)) {
        if (cancelled && cancelled()) throw std::runtime_error("導入を中止しました。");
        // Decoding never yields more UTF-16 units than there were bytes, so the full byte count as
        // limit cuts nothing and only invalid bytes are replaced.
        const std::string line = trimmed(valid_prefix(raw, raw.size()));
        if (line.empty()) continue;
        // With exceptions off, a line that is not JSON yields a discarded value and is skipped, so
        // one bad line does not end the download.
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.is_object()) continue;
        // The HTTP status is sent before the download runs, so a later failure can only appear as
        // an "error" field inside a successful response.
        if (const auto error = event.find("error"); error != event.end() && error->is_string() && !error->get<std::string>().empty())
            throw std::runtime_error("Ollama がエラーを返しました: " + error->get<std::string>());
        if (progress) {
            PullProgress step;
            if (const auto status = event.find("status"); status != event.end() && status->is_string())
                step.status = status->get<std::string>();
            // Steps without byte counts leave both figures at 0, which percent() reports as 0.
            step.completed = number_or_zero(event, "completed");
            step.total = number_or_zero(event, "total");
            progress(step);
        }
    }
}

} // namespace pelmio::verbamill
