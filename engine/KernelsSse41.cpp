// The engine's vector kernels for the x86-64-v2 baseline: four lanes (SSE4.1). Runs on every
// processor the build supports.

// The lane types and the voice loop are compiled only here (their headers check for this); the
// allpass chain in KernelsAllpassSse41.cpp.
#define KV_KERNEL_FILE

#if defined(__GNUC__) && ! defined(__SSE4_1__)
#error "The engine needs SSE4.1: build for x86-64-v2 (-march=x86-64-v2)"
#endif

#include "engine/LanesSse41.h"
#include "engine/VectorKernels.h"
#include "engine/VoiceLoop.h"

namespace kv
{

const VectorKernels kSse41Kernels = { voiceLoop<Sse41Lanes>, allpassStagesSse41 };

} // namespace kv
