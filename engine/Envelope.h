#pragma once

// The modulation envelope's model, shared by the audio path that runs it and the screen that
// draws it, so the picture cannot drift from what is heard. Times are in milliseconds and
// levels 0..1. Header-only, no allocation.

#include <algorithm>
#include <cmath>

namespace kv::envelope
{

// The stage codes, as published to the editor.
enum Stage : int
{
    idle = 0,
    attack = 1,
    decay = 2,
    sustain = 3,
    release = 4
};

// Decay and release are exponentials that close 99 % of their distance in their time
// (e^-4.6 is about 0.01).
inline constexpr double fall = -4.6;
inline constexpr float fallF = (float) fall;

// The share of a decay or release still to go once fraction f (0..1) of its time has passed,
// and its inverse: the fraction of the time at which that share is left.
inline float remainingAt (float f)
{
    return std::exp (fallF * f);
}
inline float timeFractionOf (float remaining)
{
    return std::log (remaining) / fallF;
}

// The four settings of one envelope.
struct Times
{
    float attackMs, decayMs, sustain, releaseMs;
};

// Advances level and stage by dtMs. The attack rises linearly to 1, then the decay falls to
// the sustain level, held until the release falls to 0; moving between stages on notes is
// the caller's.
inline void advance (float& level, int& stage, double dtMs, const Times& t)
{
    switch (stage)
    {
        case attack:
            level += (float) (dtMs / std::max ((double) t.attackMs, 0.5));
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = decay;
            }
            break;
        case decay:
            level =
                t.sustain + (level - t.sustain) * (float) std::exp (fall * dtMs / std::max ((double) t.decayMs, 1.0));
            if (std::abs (level - t.sustain) < 0.001f)
            {
                level = t.sustain;
                stage = sustain;
            }
            break;
        case sustain:
            level = t.sustain;
            break;
        case release:
            level *= (float) std::exp (fall * dtMs / std::max ((double) t.releaseMs, 1.0));
            if (level < 0.0005f)
            {
                level = 0.0f;
                stage = idle;
            }
            break;
        default:
            level = 0.0f;
            break;
    }
}

} // namespace kv::envelope
