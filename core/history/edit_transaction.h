#pragma once
// An edit of a drawing in several steps that must all stand or all go: each
// step that changed something says how to take it back, and unless
// `commit()` ran, leaving the scope takes the steps back newest first. A
// failing take-back is logged and the older ones still run, so a clean-up
// that throws never hides the error that started the rollback.
#include <functional>
#include <string>
#include <vector>

namespace pelmio {

class EditTransaction {
public:
    /// `tag` heads the log lines of take-backs that fail.
    explicit EditTransaction(std::string tag = "commands") : tag_(std::move(tag)) {}
    ~EditTransaction() { rollback(); }
    EditTransaction(const EditTransaction&) = delete;
    EditTransaction& operator=(const EditTransaction&) = delete;

    /// Registers how to take back a step that was done; `what` names the
    /// step in the log when taking it back fails.
    void on_rollback(std::string what, std::function<void()> take_back);
    /// The edit stands: nothing registered so far is taken back.
    void commit() noexcept { steps_.clear(); }
    /// Takes back every registered step now, newest first.
    void rollback() noexcept;

private:
    struct Step {
        std::string what;
        std::function<void()> take_back;
    };
    std::string tag_;
    std::vector<Step> steps_;
};

} // namespace pelmio
