#pragma once

// Counts heap allocations made through the replaced global operator new
// (tests/engine/AllocationCounter.cpp, linked once into kv_tests).
//
//   kvtest::AllocationScope scope;      // starts counting at 0
//   ... code that must not allocate ...
//   EXPECT_EQ(scope.allocations(), 0);

#include <atomic>
#include <cstddef>

namespace kvtest
{

// Total number of calls to any global operator new / new[] since program start.
std::size_t allocationCount() noexcept;

class AllocationScope
{
public:
    AllocationScope() noexcept
        : start (allocationCount())
    {
    }
    std::size_t allocations() const noexcept { return allocationCount() - start; }

private:
    std::size_t start;
};

} // namespace kvtest
