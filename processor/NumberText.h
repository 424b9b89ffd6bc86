#pragma once

#include <juce_core/juce_core.h>

// Numbers in texts that come from outside (a saved state, preset and comb-unit files, typed
// values). The framework's readers overflow an int on an exponent of ten digits or more
// ("1e9999999999") and on the integer -2147483648; these give the framework's reading without
// either.
namespace NumberText
{

// The leading number as the framework reads it (blanks skipped, an optional sign, digits
// with an optional point, an optional exponent; 0 when there is none), with an exponent of
// more than four digits limited to 9999 first, which gives the same infinity or zero.
double leading (const juce::String& text);

// The text itself when the framework can read it as a number, an integer or a flag without
// overflowing; otherwise the same value written so that it can.
juce::String safe (const juce::String& text);

} // namespace NumberText
