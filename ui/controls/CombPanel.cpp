/*
 * Places, paints and hit-tests the comb selector. Every geometry helper (keyTop, lampCentre,
 * zoneAt) works in panel coordinates taken from panelSize, which excludes the `room` margin, so
 * mouse positions and painting are first shifted by panelOrigin. A click on a key marks it
 * `pressed` until mouseUp and calls onSelect. A click on a lamp only calls onToggle. The lit key
 * and lamps change only through setState or the public fields.
 */
#include "ui/controls/CombPanel.h"

#include "ui/look/CombLook.h"
#include "ui/look/Resources.h"

namespace kvui
{
namespace
{
constexpr float keyWidth = 42.0f, keyHeight = 32.0f, lampSize = 11.0f;
const juce::Colour digitColour { 0xeb1d1e19u };

// Half-open test: `high` itself lies outside.
bool within (float v, float low, float high)
{
    return v >= low && v < high;
}
} // namespace

void CombPanel::setPanelBounds (juce::Rectangle<int> panel)
{
    // The lamps' places follow from the panel's size: place it bare first.
    room = 0;
    setBounds (panel);

    int needed = 0;
    const auto box = panel.toFloat().withZeroOrigin();
    // The margin is the largest any of the three lamps asks for, so every halo fits on every side.
    for (int i = 0; i < 3; ++i)
        needed = juce::jmax (needed, ledRoom (box, lampCentre (i), lampSize));
    room = needed;
    // Grown by `room` on all sides, so getPanelBounds, which reduces by `room`, returns `panel`
    // unchanged.
    setBounds (panel.expanded (room));
}

juce::Point<float> CombPanel::panelSize() const
{
    // For example, a 140 x 120 component with room 10 gives a 120 x 100 panel.
    return { (float) (getWidth() - 2 * room), (float) (getHeight() - 2 * room) };
}

float CombPanel::keyTop (int row) const
{
    const float rh = panelSize().y / 3.0f;
    // For example, a panel 120 high gives rows of 40, and row 1's key top is 40 + (40 - 32) / 2 =
    // 44.
    return (float) row * rh + (rh - keyHeight) / 2.0f;
}

juce::Point<float> CombPanel::lampCentre (int row) const
{
    // 16 is half a key's height, so the lamp centre sits level with the middle of its key.
    return { panelSize().x - 13.0f, keyTop (row) + 16.0f };
}

CombPanel::Zone CombPanel::zoneAt (juce::Point<float> p) const
{
    const auto w = panelSize().x;

    // A lamp's zone runs from 28 in from the right edge to 2 past it, within its key's height
    // inset by 1.
    for (int i = 0; i < 3; ++i)
        if (within (p.x, w - 28.0f, w + 2.0f) && within (p.y, keyTop (i) + 1.0f, keyTop (i) + 31.0f))
            return { Zone::led, i };

    // A key's zone reaches 2 beyond the 42 x 32 key on the left, top and bottom, and 2 past its
    // right edge.
    for (int i = 0; i < 3; ++i)
        if (within (p.x, -2.0f, 44.0f) && within (p.y, keyTop (i) - 2.0f, keyTop (i) + 34.0f))
            return { Zone::key, i };

    return {};
}

void CombPanel::setState (int selectedKey, const bool (&lamps)[3])
{
    // Nothing changed, so there is no repaint.
    if (selected == selectedKey && enabled[0] == lamps[0] && enabled[1] == lamps[1] && enabled[2] == lamps[2])
        return;
    selected = selectedKey;
    for (int k = 0; k < 3; ++k)
        enabled[k] = lamps[k];
    repaint();
}

void CombPanel::mouseDown (const juce::MouseEvent& e)
{
    // The event position is in component coordinates; removing the margin gives panel coordinates
    // for zoneAt.
    const auto zone = zoneAt (e.position - panelOrigin());

    if (zone.kind == Zone::led)
    {
        if (onToggle != nullptr)
            onToggle (zone.index);
    }
    else if (zone.kind == Zone::key)
    {
        // The key draws as held down until mouseUp clears this, whatever onSelect does.
        pressed = zone.index;
        repaint();

        if (onSelect != nullptr)
            onSelect (zone.index);
    }
}

void CombPanel::mouseUp (const juce::MouseEvent&)
{
    // Repaints only if a key was actually held.
    if (pressed >= 0)
    {
        pressed = -1;
        repaint();
    }
}

void CombPanel::paint (juce::Graphics& g)
{
    // From here on, drawing uses panel coordinates; lamp halos may spill into the margin.
    g.setOrigin (panelOrigin().toInt());
    g.setFont (font (14.0f, true));

    for (int i = 0; i < 3; ++i)
    {
        const float y = keyTop (i);
        const bool down = pressed == i;

        drawKey (g, { 0.0f, y, keyWidth, keyHeight }, selected == i, down, true, false);

        // The digit sinks with the key.
        g.setColour (digitColour);
        // A raised key lifts its digit by one unit; a pressed key leaves it at y + 5.
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (5.0f, y + 5.0f + (down ? 0.0f : -1.0f), 32.0f, 22.0f),
                    juce::Justification::centred, false);

        // Each lamp is fully lit or fully dark.
        drawLed (g, lampCentre (i), lampSize, phosphor, enabled[i] ? 1.0f : 0.0f);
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
        return "Show comb " + digit
            + " on the panel (knobs, LFO, GENERATE). The three combs run one after the other: 1 > 2 > 3.";

    return {};
}

juce::String CombPanel::getTooltip()
{
    // Converted to panel coordinates the same way mouseDown does.
    return tooltipAt (getMouseXYRelative().toFloat() - panelOrigin());
}
} // namespace kvui
