/*
 * Draws a column of three numbered keys, each with an LED at the right edge of its row, and turns
 * presses into comb selection or on/off toggles. zoneAt is the one hit test that both mouseDown
 * and tooltipAt use, so a click and the tooltip always agree on what lies under the pointer.
 * pressed is set on mouse down and cleared on mouse up, and paint draws that key sunk; selected
 * and enabled are only read here.
 */
#include "ui/CombPanel.h"

#include "ui/CombLook.h"
#include "ui/Resources.h"

namespace kvui
{
namespace
{
constexpr float keyWidth = 42.0f, keyHeight = 32.0f;
const juce::Colour digitColour { 0xeb1d1e19u };

bool within (float v, float low, float high)
{
    return v >= low && v < high;
}
} // namespace

float CombPanel::keyTop (int row) const
{
    // Each key is centred in a third of the height: with height 120, rh is 40, and row 1's key top
    // is 40 + (40 - 32) / 2 = 44.
    const float rh = (float) getHeight() / 3.0f;
    return (float) row * rh + (rh - keyHeight) / 2.0f;
}

CombPanel::Zone CombPanel::zoneAt (juce::Point<float> p) const
{
    const auto w = (float) getWidth();

    // LEDs are tested first, so where an LED band and a key band overlap on a narrow panel, the
    // LED wins. The LED band runs from 28 px inside the right edge to 2 px past it.
    for (int i = 0; i < 3; ++i)
        if (within (p.x, w - 28.0f, w + 2.0f) && within (p.y, keyTop (i) + 1.0f, keyTop (i) + 31.0f))
            return { Zone::led, i };

    // The key band is 2 px larger than the 42 x 32 key on every side, so a press just outside its
    // drawn edge still counts.
    for (int i = 0; i < 3; ++i)
        if (within (p.x, -2.0f, 44.0f) && within (p.y, keyTop (i) - 2.0f, keyTop (i) + 34.0f))
            return { Zone::key, i };

    // Outside every band the default Zone comes back; mouseDown and tooltipAt act only on the led
    // and key kinds.
    return {};
}

void CombPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto zone = zoneAt (e.position);

    if (zone.kind == Zone::led)
    {
        if (onToggle != nullptr)
            onToggle (zone.index);
    }
    else if (zone.kind == Zone::key)
    {
        // The key stays drawn sunk until mouseUp clears pressed; onSelect is then told which comb
        // was chosen.
        pressed = zone.index;
        repaint();

        if (onSelect != nullptr)
            onSelect (zone.index);
    }
}

void CombPanel::mouseUp (const juce::MouseEvent&)
{
    if (pressed >= 0)
    {
        pressed = -1;
        repaint();
    }
}

void CombPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    g.setFont (font (14.0f, true));

    for (int i = 0; i < 3; ++i)
    {
        const float y = keyTop (i);
        const bool down = pressed == i;

        drawKey (g, { 0.0f, y, keyWidth, keyHeight }, selected == i, down, true, false);

        // The digit sinks with the key.
        g.setColour (digitColour);
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (5.0f, y + 5.0f + (down ? 0.0f : -1.0f), 32.0f, 22.0f),
                    juce::Justification::centred, false);

        // The LED sits 13 px left of the right edge at the key's vertical middle (keyTop + 16,
        // half of the 32 px key). It is fully lit when the comb is enabled and dark otherwise.
        drawLed (g, { w - 13.0f, y + 16.0f }, 11.0f, phosphor, enabled[i] ? 1.0f : 0.0f);
    }
}

juce::String CombPanel::tooltipAt (juce::Point<float> p) const
{
    const auto zone = zoneAt (p);
    const juce::String digit (zone.index + 1);

    if (zone.kind == Zone::led)
        return enabled[zone.index] ? "Comb " + digit + " is ON: click to switch it off (bypassed)."
                                   : "Comb " + digit + " is OFF: click to switch it on.";

    if (zone.kind == Zone::key)
        return "Show comb " + digit + " on the panel (knobs, LFO, GENERATE). The three combs run one after the other: 1 > 2 > 3.";

    return {};
}

// The framework asks for the tooltip without a position, so the mouse position relative to this
// panel is passed to tooltipAt.
juce::String CombPanel::getTooltip()
{
    return tooltipAt (getMouseXYRelative().toFloat());
}
} // namespace kvui
