#pragma once
// How hard a batch run may use the machine: the threads its pages convert on
// and whether the child lowers its own priority, from the logical CPUs and
// the installed memory, so that the window and other programs stay usable.
#include <optional>
#include <string>

namespace pelmio::batch_conversion {

struct CpuBudget {
    /// Threads for the run; none means no limit.
    std::optional<int> threads;
    /// "normal" or "low".
    std::string priority = "normal";
    /// Japanese, written to the run log after "[環境] ".
    std::string reason;
};

/// Installed physical memory in GiB, or none when the system does not tell.
std::optional<double> detect_ram_gb();

/// The budget for `cpu_count` logical CPUs (the system's when none, 2 when
/// that is unknown) and `ram_gb` GiB (unknown when none).
CpuBudget decide_cpu_budget(std::optional<int> cpu_count = std::nullopt, std::optional<double> ram_gb = std::nullopt);

/// Pages a run converts side by side: the budget's threads, all CPUs when
/// it sets none, and never more than the CPUs (at least 1).
int run_thread_count(const CpuBudget& budget, int cpu_count);

} // namespace pelmio::batch_conversion
