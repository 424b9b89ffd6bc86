#pragma once

// The magnitude response that the response screen draws: a linear model of one comb
// stage evaluated in the frequency domain. Every sounding voice is a feedback comb whose
// loop holds its delay, the damping low-pass, the optional loop high-pass (Thin) and the
// optional first-order allpass (Disperse); the voices' power gains are summed, weighted
// by the voicing, relative to the peak of the unweighted sum. Tuning, random tables,
// voicing gains and loop filters are the comb stage's own design (engine/VoiceDesign.h),
// so the peaks drawn are where the stage rings. Pure arithmetic: no allocation beyond
// sizing the output once.

#include "engine/EngineParams.h"
#include "engine/VoiceDesign.h"

#include <vector>

namespace kvui
{
// Points of a curve: point t lies at 20 x 1000^(t / 639) Hz, 20 Hz to 20 kHz.
inline constexpr int responsePoints = 640;
inline constexpr int responseVoicesMax = kv::kCombVoices;

// The frequency of point t in Hz (t outside 0..639 is clamped).
double responseFrequency (int t);

// The voicing level at a frequency, as the stage weighs a voice.
using kv::voicingLevelAt;

// The model's voices for one record at one moment.
struct ResponseVoices
{
    int count = 0; // sounding voices: the record's density, 1..16
    double delay[responseVoicesMax] {}; // loop delay in samples, drift included
    float feedback[responseVoicesMax] {}; // loop gain, tilt included
    float weight[responseVoicesMax] {}; // power weight from the voicing (gain squared)
};

// The loop filter coefficients, each rounded to float once as the stage rounds them.
using ResponseLoopFilter = kv::LoopFilter;

// A record reads as kv::finiteCombParams gives it (finite values unchanged, not held to
// their ranges), a rate as kv::usableSampleRate.
ResponseVoices responseVoices (const kv::CombParams&, double sampleRate, double timeSeconds);
ResponseLoopFilter responseLoopFilter (const kv::CombParams&, double sampleRate);

// Fills `out` (resized to 640) with the levels in dB, 0 at the loudest point of the
// unweighted bank. The result depends only on the arguments; with drift 0 the time has
// no effect. A non-finite time reads as 0.
void responseCurve (const kv::CombParams&, double sampleRate, double timeSeconds, std::vector<float>& out);
} // namespace kvui
