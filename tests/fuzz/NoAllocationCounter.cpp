// Sanitizer builds: the sanitizer's runtime owns the global operator new, so allocations are
// not counted there (the counting tests pass trivially; the default build checks them).
#include "../engine/AllocationCounter.h"

namespace kvtest
{
std::size_t allocationCount() noexcept
{
    return 0;
}
} // namespace kvtest
