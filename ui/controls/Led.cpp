/*
 * Sizes and paints a single lamp. The lamp's box sets the lens size, and the component grows by
 * `room` on every side to hold the halo.
 */
#include "ui/controls/Led.h"

#include "ui/look/CombLook.h"

#include <cmath>

namespace kvui
{
Led::Led (juce::Colour colourToUse)
    : colour (colourToUse)
{
    // Clicks fall through to whatever lies under the lamp.
    setInterceptsMouseClicks (false, false);
}

namespace
{
constexpr float lensPerHeight = 0.42f;
} // namespace

void Led::setLampBounds (juce::Rectangle<int> lamp)
{
    // Measured at the origin, so the room depends only on the lamp's size and not on where it
    // sits.
    const auto box = lamp.toFloat().withZeroOrigin();
    room = ledRoom (box, box.getCentre(), lensPerHeight * box.getHeight());
    setBounds (lamp.expanded (room));
}

void Led::setLevel (float newLevel)
{
    // Changes of 0.01 or less are ignored.
    if (std::abs (level - newLevel) > 0.01f)
    {
        level = newLevel;
        repaint();
    }
}

void Led::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().reduced (room).toFloat();
    drawLed (g, box.getCentre(), lensPerHeight * box.getHeight(), colour, level);
}
} // namespace kvui
