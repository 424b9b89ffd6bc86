#pragma once

#include <cstdint>

namespace kv
{

inline constexpr int kVoicingPoints = 48;

// One comb's effective settings for one sub-block, modulation already applied.
// Default-constructed it describes a comb in its factory state.
struct CombParams
{
    float freq = 110.0f;
    float feedback = 0.85f;
    float damping = 0.3f;
    int32_t density = 6;
    float spread = 0.5f;
    float stereo = 0.5f;
    float drift = 0.1f;
    float mix = 0.5f;
    int32_t genome = 1;
    float stretch = 1.0f;
    float coupling = 0.0f;
    float drive = 0.0f;
    float disperse = 0.0f;
    float loopHp = 0.0f;
    float bend = 0.0f;
    float shift = 0.0f;
    float crush = 0.0f;
    float duck = 0.0f;
    float tilt = 0.0f;
    // Only choose smoothing speeds, so an envelope sweep is followed within a few ms.
    bool envOnKnobs = false;
    bool envOnFreq = false;
    float voicing[kVoicingPoints] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                      1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
};

struct DisperserParams
{
    float amount = 0.0f;
    float freq = 1500.0f;
    float spread = 0.4f;
    float zap = 0.0f;
    bool post = false;
};

// Everything the engine needs for one sub-block; built on the stack by the caller.
struct EngineParams
{
    CombParams comb[3];
    bool on[3] = { true, false, false };
    float outputDb = 0.0f;
    int32_t clipMode = 0;
    bool autogain = false;
    DisperserParams disp[3];
    float tailSeconds = 0.0f;
};

} // namespace kv
