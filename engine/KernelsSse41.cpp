// The engine's vector kernels for the x86-64-v2 baseline: four lanes (SSE4.1). Runs on every
// processor the build supports.

// The lane types, the voice loop and the allpass chain are compiled only here (their headers
// check for this).
#define KV_KERNEL_FILE

#if defined(__GNUC__) && ! defined(__SSE4_1__)
#error "The engine needs SSE4.1: build for x86-64-v2 (-march=x86-64-v2)"
#endif

#include "engine/AllpassChain.h"
#include "engine/LanesSse41.h"
#include "engine/VectorKernels.h"
#include "engine/VoiceLoop.h"

namespace kv
{

const VectorKernels kSse41Kernels = { voiceLoop<Sse41Lanes>, allpassStages<Sse41Lanes> };

} // namespace kv
