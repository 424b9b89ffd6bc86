/*
 * Picks the widest pixel-loop target the processor supports, once, and lets tests override it
 * through an atomic that active reads.
 */
#include "ui/look/PixelLoops.h"

#include <atomic>

namespace kvui::pixels
{
namespace
{
Target widest()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    // AVX-512 counts only when all three feature sets are present; other processors or compilers
    // get avx2 or the baseline.
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw")
        && __builtin_cpu_supports ("avx512vbmi"))
        return Target::avx512;
    if (__builtin_cpu_supports ("avx2"))
        return Target::avx2;
#endif
    return Target::baseline;
}

std::atomic<Target>& chosen()
{
    static std::atomic<Target> target { widest() };
    return target;
}
} // namespace

bool runs (Target t)
{
    return (int) t <= (int) widest();
}

Target active()
{
    return chosen().load (std::memory_order_relaxed);
}

void use (Target t)
{
    chosen().store (runs (t) ? t : widest(), std::memory_order_relaxed);
}
} // namespace kvui::pixels
