#pragma once

namespace kv
{

inline constexpr int kNumLfoDivisions = 8;

// Length of one LFO cycle in quarter notes for a division index (0 = "1/32" .. 7 = "4 BARS",
// clamped) and a note type (0 straight, 1 dotted, 2 triplet, anything else straight).
// Called on the audio thread: constant data only.
double lfoDivisionBeats (int division, int noteType) noexcept;

} // namespace kv
