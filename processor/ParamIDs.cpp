/*
 * Builds per-comb ids from base ids and keeps the LFO division names, made once on first use.
 */
#include "processor/ParamIDs.h"

namespace ParamIDs
{

juce::String comb (const juce::String& base, int comb)
{
    if (comb == 0)
        return base;
    // Comb index 1 turns "mix" into "mix_2".
    return base + "_" + juce::String (comb + 1);
}

} // namespace ParamIDs

namespace kv
{

const juce::StringArray& lfoDivisionNames()
{
    static const juce::StringArray names { "1/32", "1/16", "1/8", "1/4", "1/2", "1 BAR", "2 BARS", "4 BARS" };
    return names;
}

} // namespace kv
