#pragma once

// kv::Disperser: a fan of up to 48 second-order allpass stages that smears a stereo
// signal in time without changing its spectrum. The amount sets how many stages run
// (the last one partially), the spread how wide the fan is and how sharp each stage,
// the zap lets the input envelope sweep the fan upward by up to four octaves.

#include "engine/EngineParams.h"
#include "engine/VectorPath.h"

#include <cmath>
#include <cstdint>
#include <smmintrin.h>

namespace kv
{

class Disperser
{
public:
    static constexpr int kMaxStages = 48;
    // Integrator states smaller than this are flushed so that a dying tail never goes denormal.
    static constexpr float kStateFloor = 1e-15f;

    // One state-variable allpass stage: coefficients and its two integrator states.
    struct Section
    {
        float a1 = 0.0f;
        float a2 = 0.0f;
        float a3 = 0.0f;
        float k = 1.0f;
        float s1 = 0.0f;
        float s2 = 0.0f;
    };

    Disperser() = default;

    // Sets the rate-dependent constants, then clear(). The block path runs on the widest
    // vector path the processor has, or on `path` (or the widest below it that the processor
    // has) when one is given; all give the same samples.
    void prepare (double sampleRate);
    void prepare (double sampleRate, VectorPath path);

    // Zeroes the allpass and envelope states and jumps the amount to the settings' amount.
    // Coefficients are recomputed by the next process call.
    void clear();

    // Copies the settings; a changed (clamped) amount starts a linear 30 ms ramp.
    void setParams (const DisperserParams& params);

    // The engine runs the disperser only while this holds.
    bool isRunning() const { return amountValue > 0.0f || amountTarget > 0.0f; }

    // One sample pair, in place.
    void process (float& l, float& r);

    // numSamples pairs in place; the same result, bit for bit, as calling process() for
    // each pair in turn, computed stage by stage with the two channels and neighbouring
    // stages running side by side. Allocates nothing.
    void processBlock (float* l, float* r, int numSamples);

    // 10^(-4.2 x amount / 20): the make-down gain at an amount.
    static float makeDownGain (float amount);

    // One step of the input envelope (coef: envCoef) for an input pair. The rise/fall choice is
    // a select, not a branch: the input decides it.
    static float followEnvelope (float envelope, float l, float r, const float (&coef)[2])
    {
        const float e = (std::fabs (l) + std::fabs (r)) * 0.5f;
        const float c = _mm_cvtss_f32 (_mm_blendv_ps (_mm_set_ss (coef[1]), _mm_set_ss (coef[0]),
                                                      _mm_cmpgt_ss (_mm_set_ss (e), _mm_set_ss (envelope))));
        return e + (envelope - e) * c;
    }

    // ---- State (plain and public: nothing here has an invariant a caller could break). ----
    double sampleRate = 48000.0;
    DisperserParams settings;
    Section left[kMaxStages];
    Section right[kMaxStages];
    float weights[kMaxStages] = {};
    // The coefficients once more, as the vector kernels load them: stage i's left channel in
    // lane 2i, its right in 2i + 1 (k doubled, the weight in both). Written with the sections'.
    struct LaneCoefficients
    {
        alignas (64) float a1[2 * kMaxStages] = {};
        alignas (64) float a2[2 * kMaxStages] = {};
        alignas (64) float a3[2 * kMaxStages] = {};
        alignas (64) float k2[2 * kMaxStages] = {};
        alignas (64) float w[2 * kMaxStages] = {};
    };
    LaneCoefficients lanes;
    float envelope = 0.0f;
    float envCoef[2] = { 0.0f, 0.0f }; // [0] rising input (1 ms), [1] falling (90 ms)
    float amountValue = 0.0f;
    float amountTarget = 0.0f;
    float amountStep = 0.0f;
    float gain = 1.0f;
    float cacheStages = -1.0f; // -1: cache invalid
    float cacheOctaves = 0.0f;
    float cacheSharpness = 0.0f;
    float cacheCentre = 0.0f;
    int32_t rampLength = 64;
    int32_t rampCount = 0;
    int32_t refreshCount = 0;
    int32_t activeStages = 0;
    VectorPath vectorPath = VectorPath::sse41; // set by prepare

private:
    // The members control() moves every sample, copied out for a block: a local copy stays in
    // registers, where the members would be reloaded after every store to the caller's buffers.
    struct Moving
    {
        float amountValue;
        float gain;
        float envelope;
        int32_t rampCount;
        int32_t refreshCount;
    };
    Moving moving() const { return { amountValue, gain, envelope, rampCount, refreshCount }; }
    void setMoving (const Moving& m);

    // Amount ramp, envelope and (every 16 samples) the coefficient refresh for one input
    // pair. beforeChange() runs just before the coefficients or the stage count change.
    template <class BeforeChange>
    void control (Moving& m, float l, float r, BeforeChange&& beforeChange);

    void computeCoefficients (float a, float octaves, float sharpness, float centre);

    // What a refresh computes from the settings, the amount and the envelope.
    struct Refresh
    {
        float a, octaves, sharpness, centre;
    };
    Refresh refreshAt (float amount, float env) const;
    bool isCached (const Refresh& f) const;

    // True when no refresh within the n input pairs can change the coefficients or the stage
    // count and no ramp runs: the envelope then feeds nothing there, so it may follow the input
    // inside the stages' pipeline.
    bool steadyOver (const float* l, const float* r, int n) const;

    // Runs stages [0, activeStages) over interleaved pairs io[2t], io[2t + 1], in place; the
    // envelope follows the input pairs on the way if asked.
    void runStages (float* io, int numSamples, bool followInput);

    // 2^((i / 47 - 0.5) x octaves) for the octaves it was computed for (a pure cache).
    float fanRatio[kMaxStages] = {};
    float fanOctaves = -1.0f;
};

} // namespace kv
