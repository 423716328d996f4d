#include "modules/pdf/batch_conversion/cpu_budget.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/available_memory.h"

namespace pelmio::batch_conversion {
namespace {

constexpr double GIB = 1073741824.0;
/// Below this much installed memory a run keeps to two threads.
constexpr double LOW_RAM_GB = 4.0;

} // namespace

std::optional<double> detect_ram_gb() {
    const std::optional<std::uint64_t> bytes = platform::installed_memory_bytes();
    if (!bytes || *bytes == 0) return std::nullopt;
    return static_cast<double>(*bytes) / GIB;
}

CpuBudget decide_cpu_budget(std::optional<int> cpu_count, std::optional<double> ram_gb) {
    int n = cpu_count ? *cpu_count : static_cast<int>(std::thread::hardware_concurrency());
    if (!cpu_count && n <= 0) n = 2;
    n = std::max(n, 1);
    const std::string logical = "論理" + std::to_string(n) + "スレッド";
    CpuBudget budget;
    if (n >= 8) {
        budget.reason = logical + ": 余力十分のため制限なし・通常優先度";
    } else if (n >= 4) {
        budget.threads = n - 1;
        budget.reason = logical + ": 1コア空け(" + std::to_string(n - 1) + ")・通常優先度";
    } else {
        budget.priority = "low";
        budget.reason = logical + ": 本数維持・低優先度でGUIに譲る";
    }
    if (ram_gb && *ram_gb < LOW_RAM_GB) {
        // Never more threads than CPUs: two pages on one CPU only fight
        // over it while both are held in the little memory there is.
        budget.threads = std::min(budget.threads ? std::min(*budget.threads, 2) : 2, n);
        budget.priority = "low";
        char gb[32];
        std::snprintf(gb, sizeof(gb), "%.1f", *ram_gb);
        budget.reason = logical + " / RAM " + gb + "GB: 低メモリのため" + std::to_string(*budget.threads) +
                        "スレッドに制限・低優先度";
    }
    return budget;
}

int run_thread_count(const CpuBudget& budget, int cpu_count) {
    const int cpus = std::max(cpu_count, 1);
    return std::clamp(budget.threads.value_or(cpus), 1, cpus);
}

} // namespace pelmio::batch_conversion
