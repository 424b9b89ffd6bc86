#pragma once

// What a comb's settings make of its voices: each voice's tuning, frequency, voicing gain and
// tilted feedback, the drift's depth and speed, and the loop filter's coefficients. The comb
// stage plays this design and the response screen draws it, both from these functions, so the
// picture cannot drift from the sound. The stage keeps each result while its inputs stay equal
// and so calls the per-voice steps; the screen takes the whole design at once (voiceDesign).
// No allocation, no state.

#include "engine/EngineParams.h"

#include <cstdint>

namespace kv
{

// Voices of one comb; the first `density` of them sound.
inline constexpr int kCombVoices = 16;

// ln 1000: three decades of frequency (20 Hz to 20 kHz) and a decay of 60 dB. The float is
// the voicing's, the double the tail's.
inline constexpr double kLn1000 = 6.9077554;
inline constexpr float kLn1000f = 6.9077554f;

// A record with every non-finite field replaced by the factory default (a voicing level by 1)
// and the density held to 1..16; finite values pass unchanged. Enough for the screen's model.
CombParams finiteCombParams (const CombParams&);

// finiteCombParams, and every field clamped into its parameter's range: what the stage plays,
// so that a faulty producer cannot drive the loops to NaN or out of bounds.
CombParams sanitisedCombParams (const CombParams&);

// The per-voice random tables of a genome: detune, stereo position, drift rate and drift phase.
void buildVoiceTables (int32_t genome, float* detune, float* pan, float* driftRate, float* driftPhase);

// Voice `voice`'s frequency as a multiple of the comb's, from the spread and the voice's
// detune draw: unison, harmonic series, or stretched bells.
float voiceTuning (int voice, float spread, float detune);

// The voice's frequency in Hz from its tuning, held to 20 Hz .. 0.45 x sampleRate (a NaN
// reads as 20 Hz).
double voiceFrequency (float tuning, float freq, double sampleRate);

// How many periods a voice's loop delay holds: the stretch, at least 1. The stage takes the
// delay as stretch x sampleRate / frequency, the screen's model as stretch x (sampleRate /
// frequency); each keeps its own order, which can differ in a double's last bit.
double loopStretch (float stretch);

// The voicing level at a frequency, interpolated from the 48 levels: level k belongs to
// 20 x 1000^(k / 47) Hz. Safe for any input (a NaN frequency reads level 0's point).
float voicingLevelAt (const float* voicing, float frequency);

// The voice's amplitude gain from the voicing at its frequency: level 0 is -42 dB, a level
// below 0.02 silences it.
float voicingGain (const float* voicing, float frequency);

// The voice's loop gain: the comb's feedback, tilted across the sounding voices (positive
// tilt gives the low voices more) and held below 0.995 where tilted.
float tiltedFeedback (int voice, float feedback, float tilt, int32_t density);

// The drift: the delay moves by up to this fraction, at this multiple of each voice's rate.
double driftDepth (float drift);
double driftSpeed (float drift);

// The loop's filters: damping one-pole, Thin one-pole (used as one minus a low-pass) and
// the Disperse allpass, each coefficient rounded to float once.
struct LoopFilter
{
    float lowPass = 1.0f;
    float highPass = 0.0f;
    float allpass = 0.0f;
    bool useHighPass = false;
    bool useAllpass = false;
};

LoopFilter loopFilter (const CombParams&, double sampleRate);

// A comb's whole design for one record (as finiteCombParams or sanitisedCombParams gives it)
// at a usable sample rate.
struct VoiceDesign
{
    int count = 0; // sounding voices: the density
    double frequency[kCombVoices] {}; // Hz
    float gain[kCombVoices] {}; // voicing gain
    float feedback[kCombVoices] {}; // loop gain, tilt included
    float driftRate[kCombVoices] {};
    float driftPhase[kCombVoices] {}; // radians at the start
    double stretch = 1.0; // loopStretch
    double driftDepth = 0.0;
    double driftSpeed = 0.0;
    LoopFilter loop;
};

VoiceDesign voiceDesign (const CombParams&, double sampleRate);

} // namespace kv
