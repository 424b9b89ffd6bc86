#pragma once

// The magnitude response that the response screen draws: a linear model of one comb
// stage evaluated in the frequency domain. Every sounding voice is a feedback comb whose
// loop holds its delay, the damping low-pass, the optional loop high-pass (Thin) and the
// optional first-order allpass (Disperse); the voices' power gains are summed, weighted
// by the voicing, relative to the peak of the unweighted sum. Tuning, random tables,
// voicing gains and loop filters are the comb stage's own, so the peaks drawn are where
// the stage rings. Pure arithmetic: no allocation beyond sizing the output once.

#include "engine/EngineParams.h"

#include <vector>

namespace kvui
{
// Points of a curve: point t lies at 20 x 1000^(t / 639) Hz, 20 Hz to 20 kHz.
inline constexpr int responsePoints = 640;
inline constexpr int responseVoicesMax = 16;

// The frequency of point t in Hz (t outside 0..639 is clamped).
double responseFrequency (int t);

// The voicing level at a frequency, interpolated from the 48 levels as the stage
// weighs a voice: level k belongs to 20 x 1000^(k / 47) Hz. Safe for any input
// (a NaN frequency reads level 0's point).
float voicingLevelAt (const float* voicing, float frequency);

// The model's voices for one record at one moment.
struct ResponseVoices
{
    int count = 0; // sounding voices: the record's density, 1..16
    double delay[responseVoicesMax] {}; // loop delay in samples, drift included
    float feedback[responseVoicesMax] {}; // loop gain, tilt included
    float weight[responseVoicesMax] {}; // power weight from the voicing (gain squared)
};

// The loop filter coefficients, each rounded to float once as the stage rounds them.
struct ResponseLoopFilter
{
    float lowPass = 1.0f; // damping one-pole coefficient
    float highPass = 0.0f; // Thin one-pole coefficient (used as one minus a low-pass)
    float allpass = 0.0f; // Disperse coefficient
    bool useHighPass = false;
    bool useAllpass = false;
};

// A record the stage would accept: non-finite fields take the factory defaults (voicing
// levels 1) and the density is held to 1..16, as the stage itself reads a record.
// Values that are finite pass unchanged.
kv::CombParams readableCombParams (const kv::CombParams&);

// A rate the model can run at: anything not positive and finite reads as 48000.
double readableSampleRate (double sampleRate);

ResponseVoices responseVoices (const kv::CombParams&, double sampleRate, double timeSeconds);
ResponseLoopFilter responseLoopFilter (const kv::CombParams&, double sampleRate);

// Fills `out` (resized to 640) with the levels in dB, 0 at the loudest point of the
// unweighted bank. The result depends only on the arguments; with drift 0 the time has
// no effect. A non-finite time reads as 0.
void responseCurve (const kv::CombParams&, double sampleRate, double timeSeconds, std::vector<float>& out);
} // namespace kvui
