#pragma once

#include <juce_core/juce_core.h>

// The texts a host and the knobs show for a parameter value: units, the comb's words for
// its spread, and the decimals each range needs. The maximum length is ignored.
juce::String percentText (float value, int maximumLength);
juce::String signedPercentText (float value, int maximumLength);
juce::String decibelText (float value, int maximumLength);
juce::String freqText (float value, int maximumLength);
juce::String dispFreqText (float value, int maximumLength);
juce::String densityText (int value, int maximumLength);
juce::String spreadText (float value, int maximumLength);
juce::String lfoRateText (float value, int maximumLength);
juce::String envTimeText (float value, int maximumLength);
juce::String stretchText (float value, int maximumLength);
juce::String shiftText (float value, int maximumLength);

// Typed text back to a value in the parameter's own units. A text written like the
// parameter's value text ("2.50 kHz", "+85 %", "HARM 50 %", "1.00 s", "x4.0") reads as that
// value; anything else reads as the framework reads it: the leading number, in the
// parameter's own units (the caller clamps it into range).
float valueFromFreqText (const juce::String& text); // freq, dispFreq
float valueFromPercentText (const juce::String& text); // percentText, signedPercentText
float valueFromDecibelText (const juce::String& text);
float valueFromSpreadText (const juce::String& text);
float valueFromLfoRateText (const juce::String& text);
float valueFromEnvTimeText (const juce::String& text);
float valueFromStretchText (const juce::String& text);
float valueFromShiftText (const juce::String& text);

// The logarithmic travel of the disperser frequency knob: equal frequency ratios take
// equal travel.
float dispFreqFrom0to1 (float start, float end, float normalised);
float dispFreqTo0to1 (float start, float end, float value);
