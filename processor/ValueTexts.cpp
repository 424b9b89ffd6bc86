/*
 * Formats parameter values as the texts a host and the knobs show, and reads typed texts back into
 * values in each parameter's own units. Each formatter picks its decimals or words by where the
 * value falls in its range. Each parser first tries the exact form its formatter writes: a number
 * plus a unit through withUnit and strictNumber, or a keyword. It then falls back to
 * defaultReading, which takes the leading number as the framework would. The disperser pair maps a
 * 0..1 knob position to a frequency exponentially and back logarithmically.
 */
#include "processor/ValueTexts.h"
#include "processor/NumberText.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
// Nearest integer, an exact half to the even neighbour (the framework's rounding).
juce::String roundedInt (float v)
{
    return juce::String (juce::roundToInt ((double) v));
}
juce::String fixed (float v, int decimals)
{
    return juce::String ((double) v, decimals);
}

// Strict number: the whole text must be the number, and it must be finite.
std::optional<float> strictNumber (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return {};
    // strtod needs a terminated byte string, so the trimmed text is converted first.
    const auto utf8 = t.toStdString();
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    // The checks reject input where no character was consumed and any trailing text, so "2.5x"
    // fails at the 'x'. They also reject strtod's readings of "inf" or "nan".
    if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (v))
        return {};
    return (float) v;
}

// The framework's own reading: the leading number, in the parameter's units. A reading that
// is not finite never reaches a parameter: infinities become the largest float (clamped by
// the range), anything else 0.
float defaultReading (const juce::String& text)
{
    const double v = NumberText::leading (text);
    if (std::isnan (v))
        return 0.0f;
    if (std::isinf (v))
        return v > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    return (float) v;
}

// "<number> <unit>" for one of the given units (letter case ignored, the space optional).
std::optional<float> withUnit (const juce::String& text, std::initializer_list<std::pair<const char*, float>> units)
{
    const auto t = text.trim();
    // A unit whose removal leaves no strict number is passed over and the next unit is tried. So
    // "100 ms" never reads as seconds, and "2.5 kHz" never reads as "2.5 k" Hz. strictNumber
    // trims, which makes the space before the unit optional.
    for (auto [unit, scale] : units)
        if (t.endsWithIgnoreCase (unit))
            if (auto v = strictNumber (t.dropLastCharacters ((int) std::strlen (unit))))
                return *v * scale;
    return {};
}

// withUnit, else the framework's reading.
float unitOrDefaultReading (const juce::String& text, std::initializer_list<std::pair<const char*, float>> units)
{
    if (auto v = withUnit (text, units))
        return *v;
    return defaultReading (text);
}
} // namespace

juce::String percentText (float value, int)
{
    // 0.25 gives "25 %". Rounding happens after scaling, so 0.004 shows "0 %".
    return roundedInt (value * 100.0f) + " %";
}

juce::String signedPercentText (float value, int)
{
    // Zero gets no sign, and a negative value brings its own minus from the number.
    return (value > 0.0f ? "+" : "") + roundedInt (value * 100.0f) + " %";
}

juce::String decibelText (float value, int)
{
    // A small positive value such as 0.03 shows as "0.0 dB" and carries no plus.
    return (value > 0.05f ? "+" : "") + fixed (value, 1) + " dB";
}

juce::String freqText (float value, int)
{
    // 55.3 gives "55.3 Hz", 440 gives "440 Hz" and 2500 gives "2.50 kHz". Values of 9995 and above
    // drop to one decimal.
    if (value < 100.0f)
        return fixed (value, 1) + " Hz";
    if (value < 1000.0f)
        return roundedInt (value) + " Hz";
    // The top of the range reads "10.0 kHz", never "10.00 kHz".
    return fixed (value / 1000.0f, value < 9995.0f ? 2 : 1) + " kHz";
}

juce::String dispFreqText (float value, int)
{
    if (value < 1000.0f)
        return roundedInt (value) + " Hz";
    return fixed (value / 1000.0f, 1) + " kHz";
}

juce::String densityText (int value, int)
{
    // The value here is a plain count, and only 1 takes the singular word.
    return juce::String (value) + (value == 1 ? " comb" : " combs");
}

juce::String spreadText (float value, int)
{
    // Both halves map to 0..100 %: 0.25 gives "HARM 50 %" and 0.75 gives "INHARM 50 %". Values
    // within 0.04 of the middle show only the word "HARMONIC".
    if (value < 0.08f)
        return "UNISON";
    if (std::abs (value - 0.5f) < 0.04f)
        return "HARMONIC";
    if (value < 0.5f)
        return "HARM " + roundedInt (value * 200.0f) + " %";
    return "INHARM " + roundedInt ((value - 0.5f) * 200.0f) + " %";
}

juce::String lfoRateText (float value, int)
{
    return fixed (value, value < 1.0f ? 2 : 1) + " Hz";
}

juce::String envTimeText (float value, int)
{
    if (value < 10.0f)
        return fixed (value, 1) + " ms";
    if (value < 1000.0f)
        return roundedInt (value) + " ms";
    return fixed (value / 1000.0f, 2) + " s";
}

juce::String stretchText (float value, int)
{
    return "x" + fixed (value, 1);
}

juce::String shiftText (float value, int)
{
    // |value| x value keeps the sign and squares the size, so 0.5 gives "+7.50 Hz" and -0.5 gives
    // "-7.50 Hz".
    return (value > 0.0f ? "+" : "") + fixed (std::abs (value) * value * 30.0f, 2) + " Hz";
}

float valueFromFreqText (const juce::String& text)
{
    // "2.50 kHz" reads as 2.5 x 1000 = 2500. A bare "440" fails withUnit and falls back to the
    // leading number, 440.
    return unitOrDefaultReading (text, { { "kHz", 1000.0f }, { "Hz", 1.0f } });
}

float valueFromPercentText (const juce::String& text)
{
    return unitOrDefaultReading (text, { { "%", 0.01f } });
}

float valueFromDecibelText (const juce::String& text)
{
    return unitOrDefaultReading (text, { { "dB", 1.0f } });
}

float valueFromSpreadText (const juce::String& text)
{
    const auto t = text.trim();
    if (t.equalsIgnoreCase ("UNISON"))
        return 0.0f;
    if (t.equalsIgnoreCase ("HARMONIC"))
        return 0.5f;
    // "INHARM 50 %" strips its six letters, reads 50 and gives 0.5 + 50 / 200 = 0.75. "HARM 50 %"
    // gives 0.25, which inverts spreadText.
    if (t.startsWithIgnoreCase ("INHARM"))
        if (auto v = withUnit (t.substring (6), { { "%", 1.0f } }))
            return 0.5f + *v / 200.0f;
    if (t.startsWithIgnoreCase ("HARM"))
        if (auto v = withUnit (t.substring (4), { { "%", 1.0f } }))
            return *v / 200.0f;
    return defaultReading (text);
}

float valueFromLfoRateText (const juce::String& text)
{
    return unitOrDefaultReading (text, { { "Hz", 1.0f } });
}

float valueFromEnvTimeText (const juce::String& text)
{
    // "1.00 s" does not end with "ms", so it reads through "s" as 1000 ms.
    return unitOrDefaultReading (text, { { "ms", 1.0f }, { "s", 1000.0f } });
}

float valueFromStretchText (const juce::String& text)
{
    const auto t = text.trim();
    if (t.startsWithIgnoreCase ("x"))
        if (auto v = strictNumber (t.substring (1)))
            return *v;
    return defaultReading (text);
}

float valueFromShiftText (const juce::String& text)
{
    // The text shows the shift in Hz, 30 x value x |value|.
    if (auto hz = withUnit (text, { { "Hz", 1.0f } }))
        return std::copysign (std::sqrt (std::abs (*hz) / 30.0f), *hz);
    return defaultReading (text);
}

float dispFreqFrom0to1 (float start, float end, float normalised)
{
    // 0 gives start, 1 gives end, and 0.5 gives their geometric mean. From 20 to 20000, 0.5 gives
    // about 632. Start and end must be positive for the logs below to be finite.
    return start * std::pow (end / start, normalised);
}

float dispFreqTo0to1 (float start, float end, float value)
{
    // Inverts dispFreqFrom0to1: the log of value / start over the log of the whole span. A value
    // outside start..end lands outside 0..1.
    return std::log (value / start) / std::log (end / start);
}
