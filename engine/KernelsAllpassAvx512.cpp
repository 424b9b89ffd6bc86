// The disperser's allpass chain built for AVX-512 (F, BW, DQ, VL): sixteen lanes. Only called
// when the processor has all four (VectorPath.h).
//
// Everything the chain uses from other headers is included first, for the baseline; only the
// chain itself is compiled for AVX-512, so that no inline function shared with the rest of the
// program can be built here with instructions an older processor lacks. The instruction set
// includes fused multiply-add; the engine is compiled without floating-point contraction
// (engine/CMakeLists.txt), so none is used and the results stay those of the other paths.

// The lane types and the allpass chain are compiled only in the kernel files (their headers
// check for this).
#define KV_KERNEL_FILE

// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register,
// which its own check for uninitialised use misreads (fixed in GCC 13). The same source is
// compiled with the check on for the other paths.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "engine/Disperser.h"
#include "engine/TargetRegion.h"
#include "engine/VectorKernels.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>

KV_TARGET_BEGIN ("avx512f,avx512bw,avx512dq,avx512vl")

#include "engine/AllpassChain.h"
#include "engine/LanesAvx2.h"
#include "engine/LanesAvx512.h"
#include "engine/LanesSse41.h"

namespace kv
{

void allpassStagesAvx512 (Disperser& disperser, float* io, int n, bool followInput)
{
    allpassStages<Avx512Lanes> (disperser, io, n, followInput);
}

} // namespace kv

KV_TARGET_END
