/*
 * Maps an LFO division index and a note type to a cycle length in quarter notes.
 */
#include "engine/LfoDivisions.h"

namespace kv
{

double lfoDivisionBeats (int division, int noteType) noexcept
{
    static constexpr double beats[kNumLfoDivisions] = { 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };
    // Out-of-range divisions clamp to 0 or 7; division 3 as a triplet gives 2/3 of a beat.
    const int index = division < 0 ? 0 : (division > kNumLfoDivisions - 1 ? kNumLfoDivisions - 1 : division);
    const double b = beats[index];
    if (noteType == 1)
        return b * 1.5;
    if (noteType == 2)
        return b * 2.0 / 3.0;
    return b;
}

} // namespace kv
