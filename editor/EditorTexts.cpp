/*
 * Pure formatting functions that turn parameter values, polled state and save results into the
 * texts the editor shows. Small helpers in an unnamed namespace handle rounding, signs, fixed
 * decimals and zero padding, and the public functions combine them. mutationStatus builds its
 * words from mutationFlags, so the flags and the shown words keep the same order.
 */
#include "editor/EditorTexts.h"

#include "processor/ParamIDs.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdio>
#include <iterator>

namespace EditorTexts
{
namespace
{
// Nearest integer, an exact half to the even neighbour.
int nearest (double v)
{
    return juce::roundToInt (v);
}

juce::String signedInt (int n)
{
    // Positive numbers get an explicit "+", negatives keep their own "-", and zero shows as "0".
    return (n > 0 ? "+" : "") + juce::String (n);
}

// Fixed decimals, rounded from the float's exact value (ties to the even digit).
juce::String fixed (float v, int decimals)
{
    return juce::String ((double) v, decimals);
}

juce::String zeroPadded (int n, int digits)
{
    // Pads the magnitude and then prefixes the sign: zeroPadded (-42, 5) gives "-00042".
    auto s = juce::String (std::abs (n)).paddedLeft ('0', digits);
    return n < 0 ? "-" + s : s;
}
} // namespace

juce::String frequency (float f)
{
    if (f < 100.0f)
        return fixed (f, 1) + " HZ";
    if (f < 1000.0f)
        return juce::String (nearest (f)) + " HZ";
    // 1500 Hz gives "1.50 KHZ". From 9995 Hz on it drops to one decimal, because two decimals
    // would round up to "10.00".
    return fixed (f / 1000.0f, f < 9995.0f ? 2 : 1) + " KHZ";
}

juce::String noteName (int note)
{
    // The range check keeps the array index and the octave computation within bounds.
    if (note < 0 || note > 127)
        return {};
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // 60 gives names[0] "C" and octave 60 / 12 - 2 = 3, so "C3".
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}

juce::String screenTitle (const kv::CombParams& r, bool keytrack, int currentNote)
{
    juce::String kbd;
    if (keytrack)
        kbd = "  KBD " + (currentNote < 0 ? juce::String ("--") : noteName (currentNote));
    return frequency (r.freq) + kbd + "  x" + juce::String (r.density) + "  FB "
        + signedInt (nearest (r.feedback * 100.0f));
}

juce::String screenLeftLabel (int comb, bool on, int genome)
{
    // Combs are shown 1-based: comb 0 is "COMB 1".
    return "COMB " + juce::String (comb + 1) + (on ? "" : " (OFF)") + "  SPECIMEN #" + zeroPadded (genome, 5);
}

unsigned mutationFlags (const kv::CombParams& r)
{
    // Each entry is a mutation that has moved off its neutral value. Disperse and tilt count in
    // either direction, and stretch needs to exceed 1.05.
    const bool shown[] = { r.stretch > 1.05f, r.coupling > 0.02f, r.drive > 0.02f, std::abs (r.disperse) > 0.02f,
                           r.loopHp > 0.02f,  r.crush > 0.02f,    r.duck > 0.02f,  std::abs (r.tilt) > 0.02f };
    unsigned flags = 0;
    for (size_t i = 0; i < std::size (shown); ++i)
        flags |= shown[i] ? 1u << i : 0u;
    return flags;
}

juce::String mutationStatus (const kv::CombParams& r)
{
    const unsigned flags = mutationFlags (r);
    if (flags == 0)
        return {};

    juce::StringArray words;
    if ((flags & 1u) != 0)
    {
        // One decimal below 10; from 10 on the shortest form with up to six significant digits.
        char shortest[32];
        // A stretch of 2.34 shows as "ECHO x2.3", while 12.5 goes through "%g" and shows as "ECHO
        // x12.5".
        std::snprintf (shortest, sizeof (shortest), "%g", (double) r.stretch);
        words.add ("ECHO x" + (r.stretch < 10.0f ? fixed (r.stretch, 1) : juce::String (shortest)));
    }
    const char* names[] = { "DIFFUSE", "GRIT", "DISPERSE", "THIN", "RUST", "BLOOM", "TILT" };
    for (size_t i = 0; i < std::size (names); ++i)
        if ((flags & (2u << i)) != 0)
            words.add (names[i]);

    return "MUTATION: " + words.joinIntoString ("  ");
}

juce::String presetSubText (int generationCount, int genome)
{
    // Only the generation count is padded; the seed is shown as it is.
    return "GEN " + zeroPadded (generationCount, 4) + "  SEED " + juce::String (genome);
}

juce::String lfoLabel (bool synced, int division, int noteType, float rateHz)
{
    if (! synced)
        return fixed (rateHz, 2) + " HZ";
    const auto& names = kv::lfoDivisionNames();
    // A division outside the name list gives an empty name, leaving just the " D" or " T" suffix.
    const auto name = juce::isPositiveAndBelow (division, names.size()) ? names[division] : juce::String();
    return name + (noteType == 1 ? " D" : noteType == 2 ? " T" : "");
}

FrequencyReadout frequencyReadout (double hz)
{
    // Inputs of 1 Hz or less are treated as 1 Hz, so log2 stays finite.
    const double ratio = hz > 1.0 ? hz / 440.0 : 1.0 / 440.0;
    const double note = 12.0 * std::log2 (ratio) + 69.0;
    const int n = nearest (note);
    const auto name =
        juce::isPositiveAndBelow (n, 128) ? juce::MidiMessage::getMidiNoteName (n, true, true, 3) : juce::String();
    // 450 Hz gives note 69.389, so n = 69 and cents = 39, producing tag "+A3" and line "A3 +39
    // ct".
    const int cents = nearest ((note - n) * 100.0);
    // Anything within ±5 cents counts as in tune and gets the "=" mark.
    const auto mark = std::abs (cents) < 6 ? "=" : cents > 0 ? "+" : "-";

    FrequencyReadout r;
    r.tagText = mark + name;
    r.lineText = cents == 0 ? name : name + (cents > 0 ? " +" : " ") + juce::String (cents) + " ct";
    return r;
}

juce::String saveFailure (const SafeFileWrite::Result& result, const juce::String& typed)
{
    using Outcome = SafeFileWrite::Outcome;
    const auto quoted = "\"" + typed + "\"";
    // The system's reason is added only for the unwritable-folder and generic failures.
    const auto reason = result.reason.isEmpty() ? juce::String() : " (" + result.reason + ")";
    switch (result.outcome)
    {
        case Outcome::saved:
            return {};
        case Outcome::refusedName:
            return "Not saved: " + quoted + " cannot be used as a name. Type another name:";
        case Outcome::diskFull:
            return "Not saved: the disk is full; nothing was changed. Free some space and save again:";
        case Outcome::folderNotWritable:
            return "Not saved: the folder cannot be written" + reason + "; nothing was changed.";
        case Outcome::fileWriteProtected:
            return "Not saved: " + quoted + " is write-protected and stays as it was. Type another name:";
        case Outcome::failed:
            // Falls through to the generic message below, as does any outcome the switch does not
            // name.
            break;
    }
    return "Not saved: the file could not be written" + reason + "; nothing was changed.";
}
} // namespace EditorTexts
