#pragma once

// The two hot loops of the engine as vector kernels, one set per instruction set: the voice
// loop of kv::CombStage and the allpass stages of kv::Disperser. The stage and the disperser
// do their set-up and control work themselves and hand the kernels only what runs per
// sample. Each set is compiled from the same lane-width-generic source (VoiceLoop.h,
// AllpassChain.h) for its own instruction set, in its own file.

#include "engine/VectorPath.h"

#include <cstdint>

namespace kv
{

class CombStage;
class Disperser;

// Per-sample values of a comb stage, read by its voices and by its output.
struct VoiceSample
{
    // The stage's smoothed settings, side by side: they follow their targets together.
    enum Smoothed : int
    {
        fb,
        mix,
        inScale,
        coupling,
        drive,
        disperse,
        bend,
        duck,
        numSmoothed
    };
    alignas (16) float smoothed[numSmoothed];
    float mono, envelope, bendMul, phC, phS, gritGain, gritBoost;
    bool useDisperse, useGrit;
};

// One sub-block of the voice loop.
struct VoiceBlock
{
    int n = 0; // 1..kMaxBlock
    const VoiceSample* samples = nullptr; // n of them
    float coefGain = 0.0f, delayCoef = 0.0f, maxDelay = 0.0f, lpCoef = 0.0f, hpCoef = 0.0f, crushLevels = 0.0f;
    float tailFallCoef = 0.0f, tailRiseCoef = 0.0f;
    int32_t crushHold = 1;
    bool useShift = false, useThin = false, useCrush = false;
    bool anyDiffuse = false; // some sample has Diffuse on: voices see each other
    bool sharedControl = false; // every sample's bendMul and useDisperse are the first's
    float (*sums)[4] = nullptr; // out, per sample: the voices' left, right, centre
        // (and a 0), each summed in voice order
};

struct VectorKernels
{
    // Runs every voice of the stage through the sub-block, reading and updating its voices.
    void (*voices) (CombStage& stage, const VoiceBlock& block);
    // Runs stages [0, activeStages) of the disperser over n interleaved pairs io[2t], io[2t + 1],
    // in place, as they stand (coefficients and weights are not touched). With followInput the
    // disperser's envelope also follows the n input pairs (Disperser::followEnvelope).
    void (*allpassStages) (Disperser& disperser, float* io, int n, bool followInput);
};

// Defined by KernelsSse41.cpp, KernelsAvx2.cpp and KernelsAvx512.cpp.
extern const VectorKernels kSse41Kernels;
extern const VectorKernels kAvx2Kernels;
extern const VectorKernels kAvx512Kernels;

// VectorKernels::allpassStages for each path, defined by KernelsAllpassSse41.cpp,
// KernelsAllpassAvx2.cpp and KernelsAllpassAvx512.cpp: apart from the voice loop, so that the
// compiler weighs the inlining of each on its own.
void allpassStagesSse41 (Disperser& disperser, float* io, int n, bool followInput);
void allpassStagesAvx2 (Disperser& disperser, float* io, int n, bool followInput);
void allpassStagesAvx512 (Disperser& disperser, float* io, int n, bool followInput);

// The set for a path; the caller has made sure the processor has it (usableVectorPath).
inline const VectorKernels& vectorKernels (VectorPath path)
{
    switch (path)
    {
        case VectorPath::avx512:
            return kAvx512Kernels;
        case VectorPath::avx2:
            return kAvx2Kernels;
        default:
            return kSse41Kernels;
    }
}

} // namespace kv
