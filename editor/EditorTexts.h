#pragma once

// The texts the editor writes into its widgets each frame, as pure functions of what it
// polled, so that every number format can be checked without an editor; and the save
// dialog's answer to a failed save.

#include <juce_core/juce_core.h>

#include "engine/EngineParams.h"
#include "processor/SafeFileWrite.h"

namespace EditorTexts
{
// "55.0 HZ", "440 HZ", "1.50 KHZ", "10.0 KHZ".
juce::String frequency (float hz);

// "C3" for 60, "A#-2" for 10: sharps, upper case, octave = note / 12 - 2; empty outside 0..127.
juce::String noteName (int note);

// The response screen's header: frequency, keyboard part, density and feedback
// ("110 HZ  x6  FB +85", "220 HZ  KBD A1  x6  FB -40").
juce::String screenTitle (const kv::CombParams& r, bool keytrack, int currentNote);

// "COMB 2 (OFF)  SPECIMEN #00042".
juce::String screenLeftLabel (int comb, bool on, int genome);

// "MUTATION: GRIT  THIN", or empty when no mutation is set.
juce::String mutationStatus (const kv::CombParams& r);

// One bit per mutation word that mutationStatus would show, in its order.
unsigned mutationFlags (const kv::CombParams& r);

// "GEN 0007  SEED 4711".
juce::String presetSubText (int generationCount, int genome);

// The LFO screen's read-out: "1/16 D" when synced, "1.00 HZ" when free.
juce::String lfoLabel (bool synced, int division, int noteType, float rateHz);

// The FREQ knob's texts while it turns: the nearest note with a tuning mark for the tag
// ("=A3", "+A3"), and the note with its cents for the value line ("A3 +39 ct").
struct FrequencyReadout
{
    juce::String tagText, lineText;
};
FrequencyReadout frequencyReadout (double hz);

// The save dialog's message after a failed save of the typed name: what went wrong and what
// to do, the system's reason in brackets where it tells more.
juce::String saveFailure (const SafeFileWrite::Result& result, const juce::String& typed);
} // namespace EditorTexts
