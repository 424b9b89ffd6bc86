#include "ui/Led.h"

#include "ui/CombLook.h"

namespace kvui
{
Led::Led (juce::Colour colourToUse) : colour (colourToUse)
{
    // Clicks fall through to whatever lies under the lamp.
    setInterceptsMouseClicks (false, false);
}

void Led::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    drawLed (g, { w * 0.5f, h * 0.5f }, 0.42f * h, colour, level);
}
} // namespace kvui
