#pragma once

// kv::CombEngine: the whole sound path. Measures the input, runs the three comb stages in
// series (each wrapped by a disperser before and after it), fades combs in and out when
// they are switched, applies output level, automatic gain and clipper, and closes a tail
// gate that silences and clears everything once the input has been quiet for the tail time.
// Audio thread only; processBlock allocates nothing and takes no lock.

#include "engine/CombStage.h"
#include "engine/Disperser.h"
#include "engine/Dsp.h"
#include "engine/EngineParams.h"

#include <array>
#include <cstdint>

namespace kv
{

class CombEngine
{
public:
    static constexpr int kNumCombs = 3;

    CombEngine() = default;
    ~CombEngine() = default;
    CombEngine (const CombEngine&) = delete;
    CombEngine& operator= (const CombEngine&) = delete;

    // Sizes the delay lines (allocates) and sets every rate-dependent coefficient. The combs'
    // voices and the dispersers start from silence, and the next block starts the output
    // level and the comb fades at their settings; the engine's followers, counters, gate and
    // clip state keep their values.
    // The combs and dispersers run on the widest vector path the processor has, or on `path`
    // (or the widest below it that the processor has) when one is given, as tests and
    // benchmarks do to try each; all paths give the same samples.
    void prepare (double sampleRate);
    void prepare (double sampleRate, VectorPath path);

    // Host reset: zeroes the delay lines, clears every filter, follower and the gate.
    void reset();

    // Restarts every comb and disperser from silence (delay memory is not touched).
    void wakeAll();

    // One block in place. channels[0] is the left (or only) channel; channels[1] is the
    // right channel or null for mono, in which case only channels[0] is written.
    // Any length: runs as consecutive sub-blocks of at most 64 samples (kMaxBlock) with the
    // same settings; 0 (or less) does nothing.
    void processBlock (float* const* channels, int numSamples, const EngineParams& params);

    // Clipper curve of a mode (0 OFF, 1 SOFT, 2 MID, 3 HARD) for one sample.
    static float clip (int32_t mode, float x);

    // Largest input magnitude taken as it is; a non-finite sample is taken as 0.
    static constexpr float kInputLimit = 1.0e6f;

    // ---- State (public so that tests can look inside). ----
    double sampleRate = 48000.0;
    CombStage stages[kNumCombs];
    float onGain[kNumCombs] = { 0.0f, 0.0f, 0.0f };
    bool needsWake[kNumCombs] = { false, false, false };
    float coefSlow = 0.001f; // 35 ms, output level
    float coefOnOff = 0.001f; // 20 ms, comb on/off fades
    float outputGain = 1.0f;
    float levelDb = 0.0f; // the output level setting levelTarget was computed for
    float levelTarget = 1.0f; // its gain (the power computed only when the setting changes)
    int32_t clipCurrent = 0;
    int32_t clipPrevious = 0;
    float clipFade = 1.0f;
    float clipFadeStep = 0.001f;
    std::array<Disperser, kNumCombs> pre;
    std::array<Disperser, kNumCombs> post;
    float coefSecond = 0.0001f; // 1 s
    float coef50ms = 0.001f;
    float coefAutoGain = 0.0001f; // 250 ms
    float inPowerSlow = 0.0f;
    float outPowerSlow = 0.0f;
    float inPowerFast = 0.0f;
    float autoGainTarget = 1.0f;
    float autoGain = 1.0f;
    float peak = 0.0f;
    float peakDecay = 0.999f;
    int32_t quietCount = 0;
    int32_t quietLimit = 9600;
    int32_t silenceCount = 0;
    float gate = 1.0f;
    float gateStep = 0.0004f;
    bool gated = false;
    bool firstBlock = true;
    VectorPath vectorPath = VectorPath::sse41; // set by prepare

private:
    // The work buffers of one sub-block: the signal through the chain and the input's mean
    // squares.
    struct SubBlock
    {
        float left[kMaxBlock];
        float right[kMaxBlock];
        float inMs[kMaxBlock];
    };
    struct GateStep
    {
        float target; // 1 open, 0 closed
        bool shut; // stays shut for the whole sub-block: silence out
    };

    void processSubBlock (float* outL, float* outR, int n, const EngineParams& params);
    void routeDispersers (const EngineParams& p);
    void takeInput (const float* inL, const float* inR, int n, SubBlock& b);
    GateStep tailGate (float tailSeconds);
    void runChain (const EngineParams& p, SubBlock& b, int n, float tailSeconds);
    void followInput (const SubBlock& b, int n);
    void followAutoGain (const SubBlock& b, int n, bool on);
    void writeOutput (const SubBlock& b, float* outL, float* outR, int n, float outTarget, int32_t clipMode,
                      float gateTarget);
};

} // namespace kv
