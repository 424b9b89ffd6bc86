/*
 * Turns a comb's parameter record into the values its voices play. Two sanitising passes repair
 * the record: one table of member pointers drives both the non-finite replacement and the range
 * clamp, with density and voicing handled beside it. Per voice, the genome's random tables feed
 * the tuning, which gives the frequency, and the frequency picks the voicing gain, while feedback
 * is tilted by position. voiceDesign runs these steps for each sounding voice, then derives the
 * shared stretch, drift and loop-filter values.
 */
#include "engine/VoiceDesign.h"

#include "engine/Dsp.h"

#include <algorithm>
#include <cmath>
#include <smmintrin.h>

namespace kv
{

// The voicing's float and the tail's double must be the same constant once rounded.
static_assert (static_cast<float> (kLn1000) == kLn1000f, "one constant, two precisions");

namespace
{

// The top of the band, as a fraction of the rate: no voice and no damping corner above it.
constexpr double topOfBand = 0.45;

// Every float field but the voicing, with its parameter's range.
struct FieldRange
{
    float CombParams::*field;
    float lo, hi;
};

// A float field missing from this table is neither replaced when non-finite nor clamped.
constexpr FieldRange fieldRanges[] = {
    { &CombParams::freq, 20.0f, 20000.0f }, { &CombParams::feedback, -0.99f, 0.99f },
    { &CombParams::damping, 0.0f, 1.0f },   { &CombParams::spread, 0.0f, 1.0f },
    { &CombParams::stereo, 0.0f, 1.0f },    { &CombParams::drift, 0.0f, 1.0f },
    { &CombParams::mix, 0.0f, 1.0f },       { &CombParams::stretch, 1.0f, 32.0f },
    { &CombParams::coupling, 0.0f, 0.7f },  { &CombParams::drive, 0.0f, 1.0f },
    { &CombParams::disperse, -0.9f, 0.9f }, { &CombParams::loopHp, 0.0f, 1.0f },
    { &CombParams::bend, -1.0f, 1.0f },     { &CombParams::shift, -1.0f, 1.0f },
    { &CombParams::crush, 0.0f, 1.0f },     { &CombParams::duck, 0.0f, 1.0f },
    { &CombParams::tilt, -1.0f, 1.0f },
};

// The voicing points four to a vector: the engine sanitises them every sub-block, and the
// compiler keeps the scalar loops' bit test and clamp one point at a time.
static_assert (kVoicingPoints % 4 == 0, "whole vectors of voicing points");

// A non-finite point reads as `fallback`, as isFiniteBits decides it.
void finiteVoicing (float* voicing, float fallback)
{
    const __m128 substitute = _mm_set1_ps (fallback);
    for (int k = 0; k < kVoicingPoints; k += 4)
    {
        const __m128 v = _mm_loadu_ps (voicing + k);
        // Lanes flagged by nonFiniteLanes take the fallback, the others keep their value.
        _mm_storeu_ps (voicing + k, _mm_blendv_ps (v, substitute, nonFiniteLanes (v)));
    }
}

// Each point as clampf (v, lo, hi) gives it.
void clampVoicing (float* voicing, float lo, float hi)
{
    const __m128 low = _mm_set1_ps (lo);
    const __m128 high = _mm_set1_ps (hi);
    for (int k = 0; k < kVoicingPoints; k += 4)
        _mm_storeu_ps (voicing + k, _mm_min_ps (high, _mm_max_ps (low, _mm_loadu_ps (voicing + k))));
}

} // namespace

CombParams finiteCombParams (const CombParams& in)
{
    // A default-constructed record supplies the replacement values; it is built once.
    static const CombParams defaults;
    CombParams p = in;
    for (const auto& r : fieldRanges)
        if (! isFiniteBits (p.*r.field))
            p.*r.field = defaults.*r.field;
    // Held even in the finite-only pass, so a zero or negative density becomes 1.
    p.density = std::clamp<int32_t> (p.density, 1, kCombVoices);
    finiteVoicing (p.voicing, 1.0f);
    return p;
}

CombParams sanitisedCombParams (const CombParams& in)
{
    // Non-finite fields are replaced first, so each clamp acts on a finite value.
    CombParams p = finiteCombParams (in);
    for (const auto& r : fieldRanges)
        p.*r.field = clampf (p.*r.field, r.lo, r.hi);
    clampVoicing (p.voicing, 0.0f, 1.0f);
    return p;
}

void buildVoiceTables (int32_t genome, float* detune, float* pan, float* driftRate, float* driftPhase)
{
    // Four draws per voice, always in this order; changing the order or count shifts every later
    // voice's values.
    Xorshift32 rng (genomeSeed (genome));
    for (int i = 0; i < kCombVoices; ++i)
    {
        detune[i] = rng.nextUnit() - 0.5f;
        const float u2 = rng.nextUnit();
        // Odd voices mirror the voice before them, e.g. u2 = 0.4 gives -0.61 and then +0.61; u2 is
        // drawn for odd voices too, so the draw order stays fixed.
        pan[i] = (i % 2 == 0) ? -(0.35f + 0.65f * u2) : -pan[i - 1];
        driftRate[i] = 0.05f + 0.4f * rng.nextUnit();
        driftPhase[i] = kTwoPiF * rng.nextUnit();
    }
}

float voiceTuning (int voice, float spread, float detune)
{
    const float m = static_cast<float> (voice + 1);
    float ratio, detuneAmt;
    // Spread 0 gives ratio 1 (unison) and 0.5 gives m (harmonics); e.g. voice 2 (m = 3) at spread
    // 0.25 gives 3^0.5 ≈ 1.73.
    if (spread <= 0.5f)
    {
        ratio = std::pow (m, 2.0f * spread);
        detuneAmt = detune * 0.003f;
    }
    else
    {
        const float h = (spread - 0.5f) * 2.0f;
        // At spread 1 (h = 1), voice 2 gives 3 x 3^0.18 ≈ 3.66, with detune scaled by 0.9.
        ratio = m * std::pow (m, 0.18f * h);
        detuneAmt = detune * h * 0.9f;
    }
    return (1.0f + detuneAmt) * ratio;
}

double voiceFrequency (float tuning, float freq, double sampleRate)
{
    const double f = static_cast<double> (tuning) * static_cast<double> (freq);
    // Written so that a NaN (a zero frequency times an endless ratio) reads as 20 Hz.
    return f >= 20.0 ? std::min (f, topOfBand * sampleRate) : 20.0;
}

double loopStretch (float stretch)
{
    return static_cast<double> (std::max (stretch, 1.0f));
}

float voicingLevelAt (const float* voicing, float frequency)
{
    // Log position over 20 Hz..20 kHz: 632 Hz gives ln 31.6 / ln 1000 ≈ 0.5, so x = 23.5
    // interpolates halfway between points 23 and 24.
    const float pos = frequency < 20.0f ? 0.0f : std::log (frequency / 20.0f) / kLn1000f;
    const float x = pos > 1.0f ? 47.0f : (pos > 0.0f ? 47.0f * pos : 0.0f); // NaN reads as 0
    // Capped at 46 so k + 1 stays within the 48 points; x = 47 then reads point 47 exactly.
    const int k = std::min (static_cast<int> (x), 46);
    return voicing[k] + (voicing[k + 1] - voicing[k]) * (x - static_cast<float> (k));
}

float voicingGain (const float* voicing, float frequency)
{
    const float level = voicingLevelAt (voicing, frequency);
    // Level 1 gives 1; level 0.5 gives -21 dB, about 0.089.
    return level < 0.02f ? 0.0f
                         : static_cast<float> (std::pow (10.0, static_cast<double> ((1.0f - level) * -42.0f / 20.0f)));
}

float tiltedFeedback (int voice, float feedback, float tilt, int32_t density)
{
    // Such voices keep the feedback unclamped.
    if (density < 2 || tilt == 0.0f)
        return feedback;
    // E.g. density 5, tilt 1: voice 0 gives 1.25, held to 1.2, and voice 4 gives 0.75; feedback
    // 0.9 x 1.2 = 1.08 is then held to 0.995.
    const float t = clampf (
        1.0f + (static_cast<float> (voice) / static_cast<float> (density - 1) - 0.5f) * tilt * -0.5f, 0.3f, 1.2f);
    return clampf (feedback * t, -0.995f, 0.995f);
}

double driftDepth (float drift)
{
    // Quadratic: drift 0.5 gives 0.00625, full drift 0.025.
    return static_cast<double> (drift * drift) * 0.025;
}

double driftSpeed (float drift)
{
    return static_cast<double> (drift) * 2.2 + 0.3;
}

LoopFilter loopFilter (const CombParams& p, double sampleRate)
{
    const double sr = sampleRate;
    LoopFilter lf;
    // Damping 0 gives 20 kHz and damping 1 gives 400 Hz.
    const double cutoff = std::min (20000.0 * std::pow (0.02, static_cast<double> (p.damping)), topOfBand * sr);
    // One-pole coefficient 1 - e^(-2π fc / sr): 400 Hz at 48 kHz gives about 0.051.
    lf.lowPass = static_cast<float> (1.0 - std::exp (-kTwoPi * cutoff / sr));
    // loopHp 0..1 spans 20 Hz..2 kHz.
    const double hpCutoff = 20.0 * std::pow (100.0, static_cast<double> (p.loopHp));
    lf.highPass = static_cast<float> (1.0 - std::exp (-kTwoPi * hpCutoff / sr));
    lf.allpass = p.disperse;
    // Both coefficients are computed regardless of the flags.
    lf.useHighPass = p.loopHp > kOffBelow;
    lf.useAllpass = std::fabs (p.disperse) > kOffBelow;
    return lf;
}

VoiceDesign voiceDesign (const CombParams& p, double sampleRate)
{
    VoiceDesign d;
    float detune[kCombVoices], pan[kCombVoices];
    // Tables cover all sixteen voices whatever the density, so a voice's draws do not depend on
    // how many sound.
    buildVoiceTables (p.genome, detune, pan, d.driftRate, d.driftPhase);

    // Held to the arrays' size for any record.
    d.count = std::clamp<int32_t> (p.density, 0, kCombVoices);
    for (int i = 0; i < d.count; ++i)
    {
        d.frequency[i] = voiceFrequency (voiceTuning (i, p.spread, detune[i]), p.freq, sampleRate);
        d.gain[i] = voicingGain (p.voicing, static_cast<float> (d.frequency[i]));
        d.feedback[i] = tiltedFeedback (i, p.feedback, p.tilt, p.density);
    }
    d.stretch = loopStretch (p.stretch);
    d.driftDepth = driftDepth (p.drift);
    d.driftSpeed = driftSpeed (p.drift);
    d.loop = loopFilter (p, sampleRate);
    return d;
}

} // namespace kv
