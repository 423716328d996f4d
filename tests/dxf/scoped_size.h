#pragma once
// A process-wide size of the library (a stretch, a piece) set for the span
// of a test and restored after.
#include <cstddef>

namespace pelmio::dxf::test {

/// `Set` sets the size and returns the one set before.
template <std::size_t (*Set)(std::size_t)>
class ScopedSize {
public:
    explicit ScopedSize(std::size_t size) : _before(Set(size)) {}
    ~ScopedSize() { Set(_before); }
    ScopedSize(const ScopedSize&) = delete;
    ScopedSize& operator=(const ScopedSize&) = delete;

private:
    std::size_t _before;
};

} // namespace pelmio::dxf::test
