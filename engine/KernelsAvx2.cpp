// The engine's vector kernels built for AVX2: eight lanes. Only called when the processor
// has AVX2 (VectorPath.h).
//
// Everything the kernels use from other headers is included first, for the baseline; only
// the kernel code itself is compiled for AVX2, so that no inline function shared with the
// rest of the program can be built here with instructions an older processor lacks.

// The lane types and the voice loop are compiled only here (their headers check for this); the
// allpass chain in KernelsAllpassAvx2.cpp.
#define KV_KERNEL_FILE

#include "engine/CombStage.h"
#include "engine/Disperser.h"
#include "engine/Dsp.h"
#include "engine/TargetRegion.h"
#include "engine/VectorKernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

KV_TARGET_BEGIN ("avx2")

#include "engine/LanesAvx2.h"
#include "engine/LanesSse41.h"
#include "engine/VoiceLoop.h"

namespace kv
{

const VectorKernels kAvx2Kernels = { voiceLoop<Avx2Lanes>, allpassStagesAvx2 };

} // namespace kv

KV_TARGET_END
