/*
 * Makes a lamp component larger than the lamp box by the margin ledRoom returns, so the glow has
 * room. paint then shrinks back by the same margin to find the lens.
 */
#include "ui/Led.h"

#include "ui/CombLook.h"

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
// Lens size as a share of the lamp's height: a 20 px lamp gets 8.4.
constexpr float lensPerHeight = 0.42f;
} // namespace

void Led::setLampBounds (juce::Rectangle<int> lamp)
{
    const auto box = lamp.toFloat().withZeroOrigin();
    room = ledRoom (box, box.getCentre(), lensPerHeight * box.getHeight());
    setBounds (lamp.expanded (room));
}

void Led::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().reduced (room).toFloat();
    drawLed (g, box.getCentre(), lensPerHeight * box.getHeight(), colour, level);
}
} // namespace kvui
