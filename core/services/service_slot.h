#pragma once
// The slot a feature's service is installed in. The core declares what its
// commands need of a feature; the feature's module, the one implementation of
// its rules, installs itself at start-up (and a test installs it the same
// way). While none is installed, asking for the service refuses with the
// Japanese sentence the slot was given, so a command leaves the drawing as it was.
#include <memory>
#include <string>
#include <utility>

#include "core/base/user_error.h"

namespace pelmio {

template <class Service>
class ServiceSlot {
public:
    explicit ServiceSlot(std::string missing) : missing_(std::move(missing)) {}
    /// The installed service; UserError with the slot's sentence while none is.
    Service& get() const {
        if (service_) return *service_;
        throw UserError(missing_);
    }
    /// The installed service, or null.
    Service* if_installed() const noexcept { return service_.get(); }
    /// Installs the service; null uninstalls it.
    void install(std::shared_ptr<Service> service) noexcept { service_ = std::move(service); }

private:
    std::shared_ptr<Service> service_;
    std::string missing_;
};

} // namespace pelmio
