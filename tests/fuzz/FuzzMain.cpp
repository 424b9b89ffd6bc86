// The libFuzzer entry point of one target, chosen at compile time by KELVANE_FUZZ_TARGET.
#include "tests/fuzz/FuzzTargets.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const auto run = []
    {
        for (const auto& t : fuzz::targets())
            if (std::strcmp (t.name, KELVANE_FUZZ_TARGET) == 0)
                return t.run;
        return static_cast<void (*) (const std::uint8_t*, size_t)> (nullptr);
    }();
    run (data, size);
    return 0;
}
