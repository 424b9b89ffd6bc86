#pragma once

// The brand logo, recoloured: drawn once into a 256 x 256 cache per colour and then
// fitted into any area.

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvui
{
void drawLogo (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour);
} // namespace kvui
