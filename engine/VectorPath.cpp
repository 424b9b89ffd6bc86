/*
 * Finds the widest SIMD instruction path this processor supports, keeps it for every later call,
 * and lowers any requested path to that ceiling. Requests are compared by the enum's numeric order
 * (sse41 0, avx2 1, avx512 2), so a higher value always means a wider path.
 */
#include "engine/VectorPath.h"

#include <algorithm>

namespace kv
{

namespace
{

VectorPath detectWidest()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    // The compiler's CPU checks include the operating system's consent (XGETBV) to save the
    // wider registers, not just the instruction bits.
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512dq")
        && __builtin_cpu_supports ("avx512vl"))
        return VectorPath::avx512;
    if (__builtin_cpu_supports ("avx2"))
        return VectorPath::avx2;
#endif
    // The floor, also for builds that are not GCC-compatible or not x86.
    return VectorPath::sse41;
}

} // namespace

VectorPath widestVectorPath()
{
    // A function-local static is initialised once, safely across threads, so the processor is
    // probed on the first call only.
    static const VectorPath widest = detectWidest();
    return widest;
}

VectorPath usableVectorPath (VectorPath wanted)
{
    // The clamp maps an out-of-range enum value into 0..2 first; e.g. avx512 (2) on an avx2
    // machine gives min (2, 1) = 1, avx2.
    const auto w = std::clamp (static_cast<int32_t> (wanted), 0, kNumVectorPaths - 1);
    return static_cast<VectorPath> (std::min (w, static_cast<int32_t> (widestVectorPath())));
}

bool vectorPathSupported (VectorPath path)
{
    // True only when no lowering happened.
    return usableVectorPath (path) == path;
}

const char* vectorPathName (VectorPath path)
{
    switch (path)
    {
        case VectorPath::avx2:
            return "avx2";
        case VectorPath::avx512:
            return "avx512";
        // Takes sse41 and any out-of-range value.
        default:
            return "sse4.1";
    }
}

} // namespace kv
