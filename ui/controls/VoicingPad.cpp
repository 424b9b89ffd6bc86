/*
 * Maps mouse strokes over the response screen's plot onto the pad's levels. mouseDown fetches the
 * current levels through getLevels and fires onBegin. Each event then runs paintAt, which turns
 * the point into a fractional bin and a level and fills every bin between it and the previous
 * point. mouseUp fires onEnd. A double-click resets every level to full and reports it as one
 * begin, change, end sequence.
 */
#include "ui/controls/VoicingPad.h"

#include "ui/screens/CrtScreen.h"

#include <cmath>

namespace kvui
{
namespace
{
constexpr float lastBinIndex = (float) (VoicingPad::numLevels - 1);
// The 0 dB line, measured up from the bottom of the screen's plot.
constexpr float fullLevelFraction = -CrtScreen::bottomDb / (CrtScreen::topDb - CrtScreen::bottomDb);
// A pointer lower than 3% of the 0 dB height counts as silence rather than a tiny level.
constexpr float silentBelow = 0.03f;
} // namespace

VoicingPad::VoicingPad()
{
    levels.fill (1.0f);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

juce::Rectangle<float> VoicingPad::plotArea() const
{
    return CrtScreen::plotArea ((float) getWidth(), (float) getHeight());
}

void VoicingPad::mouseDown (const juce::MouseEvent& e)
{
    // Without a plot there is nowhere to draw: the stroke is ignored as a whole.
    stroking = ! plotArea().isEmpty();
    if (! stroking)
        return;

    if (getLevels != nullptr)
        levels = getLevels();

    if (onBegin != nullptr)
        onBegin();

    paintAt (e.position, true);
}

void VoicingPad::mouseDrag (const juce::MouseEvent& e)
{
    if (stroking)
        paintAt (e.position, false);
}

void VoicingPad::mouseUp (const juce::MouseEvent&)
{
    if (! stroking)
        return;

    stroking = false;

    if (onEnd != nullptr)
        onEnd();
}

void VoicingPad::mouseDoubleClick (const juce::MouseEvent&)
{
    levels.fill (1.0f);

    if (onBegin != nullptr)
        onBegin();
    if (onChange != nullptr)
        onChange (levels);
    if (onEnd != nullptr)
        onEnd();
}

void VoicingPad::paintAt (juce::Point<float> p, bool start)
{
    const auto plot = plotArea();

    if (plot.isEmpty() || ! std::isfinite (p.x) || ! std::isfinite (p.y))
        return;

    const float xn = (p.x - plot.getX()) / plot.getWidth();
    // Points beyond either side of the plot pin to the first or last bin; with 48 levels, xn 0.5
    // gives bin 23.5.
    const float bin = xn < 0.0f ? 0.0f : xn > 1.0f ? lastBinIndex : lastBinIndex * xn;

    // Height above the bottom edge, as a share of the 0 dB line's height; points above that line
    // clamp to 1.
    float level = (plot.getBottom() - p.y) / (plot.getHeight() * fullLevelFraction);
    level = level < silentBelow ? 0.0f : juce::jmin (level, 1.0f);

    const float fromBin = start ? bin : lastBin;
    const float fromLevel = start ? level : lastLevel;

    // Rounding the span's ends picks the bins the segment touches; a move from bin 3.4 to 6.6
    // writes bins 3 to 7.
    const int first = (int) std::round (juce::jmin (bin, fromBin));
    const int last = (int) std::round (juce::jmax (bin, fromBin));

    // A straight line from the previous position, so a fast stroke leaves no gaps.
    for (int i = first; i <= last; ++i)
    {
        // A stroke that has not moved sideways sets its one bin directly, avoiding a division by a
        // near-zero span.
        if (std::abs (bin - fromBin) < 0.0001f)
        {
            levels[(size_t) i] = juce::jlimit (0.0f, 1.0f, level);
        }
        else
        {
            // t is clamped because the rounded end bins can lie just outside the segment.
            const float t = juce::jlimit (0.0f, 1.0f, ((float) i - fromBin) / (bin - fromBin));
            levels[(size_t) i] = juce::jlimit (0.0f, 1.0f, fromLevel + t * (level - fromLevel));
        }
    }

    lastBin = bin;
    lastLevel = level;

    if (onChange != nullptr)
        onChange (levels);
}
} // namespace kvui
