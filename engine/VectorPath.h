#pragma once

// The instruction sets the engine's voice loop and allpass chains are built for. Every path
// runs the same lane-width-generic kernels and gives the same samples, bit for bit; a wider
// path only does more voices or stages per instruction. The engine picks the widest path
// the processor has when it is prepared; the binary itself needs only x86-64-v2.

#include <cstdint>

namespace kv
{

enum class VectorPath : int32_t
{
    sse41 = 0, // four lanes: the x86-64-v2 baseline
    avx2 = 1, // eight lanes
    avx512 = 2, // sixteen lanes (AVX-512 F, BW, DQ and VL)
};

inline constexpr int kNumVectorPaths = 3;

// The widest path this processor (and its operating system) runs. Checked once.
VectorPath widestVectorPath();

// The path to use when `wanted` is asked for: `wanted` itself, or the widest one below it
// when the processor lacks it, so a forced path can never reach a missing instruction.
VectorPath usableVectorPath (VectorPath wanted);

bool vectorPathSupported (VectorPath path);

// "sse4.1", "avx2", "avx512".
const char* vectorPathName (VectorPath path);

} // namespace kv
