#pragma once

#include <juce_core/juce_core.h>

#include "engine/LfoDivisions.h"

// Parameter ids and the fixed id tables. Per-comb ids are the base id for comb 1 and
// the base id + "_2" / "_3" for combs 2 and 3; "UI" properties follow the same rule.
namespace ParamIDs
{

inline constexpr int numCombs = 3;

// The nine modulation targets: the eight main comb knobs and the global output.
inline constexpr const char* lfoTargets[] = { "freq",   "feedback", "damping", "density", "spread",
                                              "stereo", "drift",    "mix",     "output" };
inline constexpr const char* dispParams[] = { "dispAmount", "dispFreq", "dispSpread", "dispZap", "dispPost" };
inline constexpr const char* mutations[] = { "stretch", "coupling", "drive", "disperse", "loopHp",
                                             "bend",    "shift",    "crush", "duck",     "tilt" };
// The envelope's four settings, in the order attack, decay, sustain, release.
inline constexpr const char* envelope[] = { "envAttack", "envDecay", "envSustain", "envRelease" };
// The eight main, lockable knobs of a comb.
inline constexpr const char* knobs[] = { "freq", "feedback", "damping", "density", "spread", "stereo", "drift", "mix" };

inline constexpr int numLfoTargets = (int) std::size (lfoTargets);
inline constexpr int numKnobs = (int) std::size (knobs);

// The per-comb form of a base id or "UI" property name; comb is 0, 1 or 2.
// Allocates: message thread only.
juce::String comb (const juce::String& base, int comb);

} // namespace ParamIDs

namespace kv
{
// The eight LFO note divisions, "1/32" to "4 BARS" (the choices of lfoDiv).
const juce::StringArray& lfoDivisionNames();
} // namespace kv
