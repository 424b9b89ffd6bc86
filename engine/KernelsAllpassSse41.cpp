// The disperser's allpass chain for the x86-64-v2 baseline: four lanes (SSE4.1). Runs on every
// processor the build supports.

// The lane types and the allpass chain are compiled only in the kernel files (their headers
// check for this).
#define KV_KERNEL_FILE

#if defined(__GNUC__) && ! defined(__SSE4_1__)
#error "The engine needs SSE4.1: build for x86-64-v2 (-march=x86-64-v2)"
#endif

#include "engine/AllpassChain.h"
#include "engine/LanesSse41.h"
#include "engine/VectorKernels.h"

namespace kv
{

void allpassStagesSse41 (Disperser& disperser, float* io, int n, bool followInput)
{
    allpassStages<Sse41Lanes> (disperser, io, n, followInput);
}

} // namespace kv
