// The disperser's allpass chain built for AVX2: eight lanes. Only called when the processor has
// AVX2 (VectorPath.h).
//
// Everything the chain uses from other headers is included first, for the baseline; only the
// chain itself is compiled for AVX2, so that no inline function shared with the rest of the
// program can be built here with instructions an older processor lacks.

// The lane types and the allpass chain are compiled only in the kernel files (their headers
// check for this).
#define KV_KERNEL_FILE

#include "engine/Disperser.h"
#include "engine/TargetRegion.h"
#include "engine/VectorKernels.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>

KV_TARGET_BEGIN ("avx2")

#include "engine/AllpassChain.h"
#include "engine/LanesAvx2.h"
#include "engine/LanesSse41.h"

namespace kv
{

void allpassStagesAvx2 (Disperser& disperser, float* io, int n, bool followInput)
{
    allpassStages<Avx2Lanes> (disperser, io, n, followInput);
}

} // namespace kv

KV_TARGET_END
